// A fault of the player's own in the middle of the show: the terminal,
// taken over in a child on a pseudo-terminal, is given back before the fault
// ends the child, also where the fault left no stack to run a handler on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "player/terminal.h"
#include "vterm_screen.h"

namespace {

constexpr int Columns = 90, Rows = 30;

// Never equal to a depth reached: the recursion ends only when the stack does.
volatile int NoDepth = -1;

int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == NoDepth) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

void OverflowTheStack() { Recurse(0); }

void WriteThroughNull() {
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

void Abort() { abort(); }

struct CrashCase {
  const char* name;
  void (*crash)();
  int signal;
};

class Crash : public ::testing::TestWithParam<CrashCase> {};

// Takes the terminal behind `slave` as the player does, hides the cursor and
// draws, then faults.
[[noreturn]] void RunChild(int slave, void (*crash)()) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  std::string error;
  if (!terminal::Acquire(0, 1, error)) _exit(3);
  terminal::SetRestore("");
  terminal::Write("\x1B[?25l\x1B[3;5Hshow");
  crash();
  _exit(4);
}

TEST_P(Crash, GivesTheTerminalBackAndEndsByTheFault) {
  const CrashCase& c = GetParam();
  int master, slave;
  winsize size{Rows, Columns, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios before;
  tcgetattr(slave, &before);
  pid_t child = fork();
  if (child == 0) RunChild(slave, c.crash);
  fcntl(master, F_SETFL, O_NONBLOCK);

  VtermScreen screen(Columns, Rows, UserColourValues, UserBackground);
  int status = 0;
  bool exited = false;
  for (int waited_ms = 0; waited_ms < 30000 && !exited; waited_ms += 10) {
    exited = waitpid(child, &status, WNOHANG) == child;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) screen.Feed(std::string_view(buffer, n));
    pollfd p{master, POLLIN, 0};
    if (!exited) poll(&p, 1, 10);
  }
  ASSERT_TRUE(exited) << "the child did not end";

  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);
  // What the show drew is erased, the window in its default colours.
  EXPECT_EQ(screen.Text(2, 4, 4), "    ");
  EXPECT_TRUE(screen.Background(2, 4).is_default);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorRow(), 0);
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(Faults, Crash,
                         ::testing::Values(CrashCase{"stack_overflow", OverflowTheStack, SIGSEGV},
                                           CrashCase{"write_through_null", WriteThroughNull, SIGSEGV},
                                           CrashCase{"abort", Abort, SIGABRT}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

}  // namespace
