// The terminal code on its own in a pseudo-terminal: a fault in the middle of
// the show gives the terminal back as a signal would and says why on stderr.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "host/clock.h"
#include "player/terminal.h"
#include "pty_run.h"

namespace {

struct FaultCase {
  const char* name;
  int rows;
  std::string read_ahead;  // keys the show read ahead for the shell
  bool can_push;           // whether they may go back into the input
  std::string typed;       // typed after them, before the fault
  std::string shell_reads;
  int message_row;  // where the message stands at the end
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The user's colours, as SetRestore is given them.
std::string UserColours() {
  std::string out;
  for (int i = 0; i < 16; ++i) out += "\x1B]4;" + std::to_string(i) + ";" + UserColourValues[i] + "\a";
  return out + "\x1B]11;" + UserBackground + "\a";
}

// Waits until `bytes` typed bytes are queued on standard input.
bool WaitTyped(size_t bytes) {
  const int64_t start_ns = MonotonicNs();
  while (MonotonicNs() - start_ns < 30000000000) {
    int queued = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= bytes) return true;
    usleep(1000);
  }
  return false;
}

// The show in the middle of a frame: its own colours, the cursor hidden, a
// pen of its own; then the fault.
int ShowThatFaults(const FaultCase& c) {
  std::string error;
  if (!terminal::Acquire(STDIN_FILENO, STDOUT_FILENO, error)) return 90;
  terminal::SetRestore(UserColours());
  terminal::Write("\x1B]4;1;rgb:0000/ffff/0000\a\x1B]11;rgb:ffff/0000/0000\a\x1B[?25l\x1B[10;10H\x1B[31;44mshow");
  terminal::SetReadAhead(c.read_ahead, c.can_push, false);
  if (!WaitTyped(c.typed.size())) return 91;
  terminal::ReleaseAfterFault("the show stopped before its end");
  return 1;
}

class ReleaseAfterFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReleaseAfterFault, RestoresAsASignalWouldAndSaysWhyInTheErasedWindow) {
  const FaultCase& c = GetParam();
  if (c.can_push && !CanGiveInputBack()) GTEST_SKIP() << "the kernel refuses TIOCSTI here";
  PtyRun run(InChild([&c] { return ShowThatFaults(c); }), 100, c.rows);
  if (!c.typed.empty()) {
    // Typed once the show has the terminal in its mode, as keys during the show are.
    ASSERT_TRUE(run.Until([](VtermScreen& s) { return s.Text(9, 9, 4) == "show"; }));
    run.Type(c.typed);
  }
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 1);
  VtermScreen& s = run.Screen();
  ExpectPaletteRestored(s);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_TRUE(run.ModeAsBefore());
  // What the show drew in its colours is gone, the window in the default ones.
  EXPECT_EQ(s.Text(9, 9, 4), "    ");
  EXPECT_TRUE(s.Background(9, 9).is_default);
  const std::string message = "drip: the show stopped before its end";
  EXPECT_EQ(s.Text(c.message_row, 0, static_cast<int>(message.size()) + 1), message + " ");
  // Written with the pen reset, at the start of a line of its own.
  EXPECT_TRUE(s.Foreground(c.message_row, 0).is_default);
  EXPECT_TRUE(s.Background(c.message_row, 0).is_default);
  EXPECT_EQ(s.CursorRow(), c.message_row + 1);
  EXPECT_EQ(s.CursorColumn(), 0);
  EXPECT_EQ(run.Queued(), c.shell_reads);
}

INSTANTIATE_TEST_SUITE_P(
    Fault, ReleaseAfterFault,
    ::testing::Values(
        // At the top of the erased window, whatever its size.
        FaultCase{"tall_window", 30, "", false, "", "", 0},
        FaultCase{"window_of_25_rows", 25, "", false, "", "", 0},
        // The keys read ahead go back in front of those typed since.
        FaultCase{"keys_read_ahead_go_back", 30, "ls", true, " -l\n", "ls -l\n", 0},
        // Where they cannot go back, nothing typed after them reaches the shell.
        FaultCase{"keys_that_cannot_go_back_are_dropped", 30, "ls", false, " -l\n", "", 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
