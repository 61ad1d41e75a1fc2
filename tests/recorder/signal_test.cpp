// The real drip program recording while a signal arrives: a signal that ends
// it, sent or raised by a crash of its own, SIGKILL too, leaves neither the
// file nor a partial one; a signal it was started with ignored (nohup, a script's
// background job) changes nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/clock.h"
#include "tests/recorder/decode.h"

namespace {

enum class Start {
  Plain,       // the signal's default action in force when drip starts
  Ignored,     // started with the signal ignored
  Nohup,       // started through nohup
  Background,  // a background job of a shell script: SIGINT and SIGQUIT ignored
};

struct SignalCase {
  const char* name;
  int signal;  // 0: none sent by the test
  Start start;
  bool ends;  // the recording ends by the signal, rather than completing
};

const SignalCase Cases[] = {
    {"hup", SIGHUP, Start::Plain, true},
    {"int", SIGINT, Start::Plain, true},
    {"quit", SIGQUIT, Start::Plain, true},
    {"term", SIGTERM, Start::Plain, true},
    {"usr1", SIGUSR1, Start::Plain, true},
    {"usr2", SIGUSR2, Start::Plain, true},
    {"alrm", SIGALRM, Start::Plain, true},
    {"xcpu", SIGXCPU, Start::Plain, true},
    {"xfsz", SIGXFSZ, Start::Plain, true},
    {"vtalrm", SIGVTALRM, Start::Plain, true},
    {"pwr", SIGPWR, Start::Plain, true},
    {"pipe", SIGPIPE, Start::Plain, true},
    {"kill", SIGKILL, Start::Plain, true},
    // The crashes', sent with kill.
    {"segv", SIGSEGV, Start::Plain, true},
    {"bus", SIGBUS, Start::Plain, true},
    {"fpe", SIGFPE, Start::Plain, true},
    {"ill", SIGILL, Start::Plain, true},
    {"abrt", SIGABRT, Start::Plain, true},
    {"trap", SIGTRAP, Start::Plain, true},
    {"sys", SIGSYS, Start::Plain, true},
    {"hup_ignored_at_start", SIGHUP, Start::Ignored, false},
    {"term_ignored_at_start", SIGTERM, Start::Ignored, false},
    {"hup_under_nohup", SIGHUP, Start::Nohup, false},
    {"int_in_a_background_job", SIGINT, Start::Background, false},
    {"quit_in_a_background_job", SIGQUIT, Start::Background, false},
};

// A crash of drip's own while it records a video, in the video module's
// stand-in (tests/recorder/faulty_video_module.cpp).
struct FaultCase {
  const char* name;
  const char* fault;  // DRIP_TEST_FAULT
  int signal;         // what it raises
};

const FaultCase Faults[] = {
    {"stack_overflow", "overflow", SIGSEGV},
    {"null_pointer_write", "null", SIGSEGV},
    {"abort", "abort", SIGABRT},
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

double Now() { return MonotonicNs() / 1e9; }

// A folder for drip to record into, out/, and drip started there.
class RecordingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = ::testing::TempDir() + "recorder-signal-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base + "/";
    ASSERT_EQ(mkdir((dir_ + "out").c_str(), 0755), 0);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // What the recording's folder holds.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    DIR* d = opendir((dir_ + "out").c_str());
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
    return names;
  }
  // Whether the process has a file in out/ open: the recording, unnamed or not.
  bool Writing(pid_t pid) const {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* d = opendir(fds.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
      char target[4096];
      ssize_t n = readlink((fds + e->d_name).c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, n).rfind(dir_ + "out/", 0) == 0) found = true;
    }
    closedir(d);
    return found;
  }

  // Runs `args` in the folder with no signal blocked or ignored and no core
  // dumps, its output into the log; `prepare` runs in the child before it.
  pid_t Spawn(std::vector<std::string> args, const std::function<void()>& prepare) {
    pid_t pid = fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      prepare();
      if (chdir(dir_.c_str()) != 0) _exit(127);
      int log = open((dir_ + "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for the process to end, at most a minute; -1 when it did not.
  int Wait(pid_t pid) {
    for (double end = Now() + 60; Now() < end; usleep(2000)) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  std::string Log() const {
    std::ifstream in(dir_ + "stderr");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

class SignalTest : public RecordingFolder, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // Starts drip recording a long show into out/show.png, as the case starts it.
  pid_t Start(const SignalCase& c, const char* key_after) {
    std::string drip = DRIP_PATH, out = dir_ + "out/show.png", pid_file = dir_ + "pid";
    std::vector<std::string> args;
    if (c.start == Start::Nohup) args = {"nohup"};
    std::vector<std::string> record = {drip, "--record", out, "--seed", "5", "--key-after", key_after};
    if (c.start == Start::Background) {
      // dash and bash both start a script's background jobs with SIGINT and SIGQUIT ignored.
      args = {"sh", "-c", "\"$@\" & echo $! >'" + pid_file + "'; wait $!", "sh"};
    }
    args.insert(args.end(), record.begin(), record.end());
    return Spawn(args, [&] {
      if (c.start == Start::Ignored) signal(c.signal, SIG_IGN);
    });
  }

  // The process that records: the shell's background job, or the one started.
  pid_t Recorder(const SignalCase& c, pid_t started) {
    if (c.start != Start::Background) return started;
    for (double end = Now() + 30; Now() < end; usleep(1000)) {
      std::ifstream in(dir_ + "pid");
      pid_t pid = 0;
      if (in >> pid && pid > 0) return pid;
    }
    return started;
  }
};

// The state letter of a process in /proc: R running, S sleeping, T stopped...
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text(std::istreambuf_iterator<char>(in), {});
  size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

TEST_P(SignalTest, NoPartialFileAndIgnoredSignalsStayIgnored) {
  const SignalCase& c = GetParam();
  // A still of a show whose colours cycle for an hour: the file is open,
  // empty, from the start to the very end of the recording. The recorder is
  // stopped while it is, so that the signal comes while it records; if it
  // finishes before it can be stopped, it starts again.
  pid_t started = 0, recorder = 0;
  for (int attempt = 0; attempt < 10 && !recorder; ++attempt) {
    started = Start(c, "3600");
    ASSERT_GT(started, 0);
    pid_t pid = Recorder(c, started);
    bool seen = false;
    for (double end = Now() + 30; !seen && Now() < end; usleep(200)) seen = Writing(pid);
    ASSERT_TRUE(seen) << "drip opened no file to record into: " << Log();
    kill(pid, SIGSTOP);
    for (double end = Now() + 10; !strchr("TZ?", ProcessState(pid)) && Now() < end;) usleep(200);
    if (ProcessState(pid) == 'T' && Writing(pid)) {
      recorder = pid;
    } else {
      kill(pid, SIGCONT);
      ASSERT_NE(Wait(started), -1);
      std::string command = "rm -f '" + dir_ + "out/show.png'";
      ASSERT_EQ(system(command.c_str()), 0);
    }
  }
  ASSERT_NE(recorder, 0) << "the recording always ended before it could be stopped";
  ASSERT_EQ(kill(recorder, c.signal), 0);
  ASSERT_EQ(kill(recorder, SIGCONT), 0);
  int status = Wait(started);
  ASSERT_NE(status, -1) << "drip did not end";
  if (c.ends) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status << ": " << Log();
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(Files(), std::set<std::string>{});
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << Log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
    EXPECT_EQ(Files(), std::set<std::string>{"show.png"});
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPng(dir_ + "out/show.png", image, error)) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// `ulimit -f`: the kernel itself sends SIGXFSZ when the GIF outgrows the limit.
TEST_F(SignalTest, FileSizeLimitLeavesNoPartialFile) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string drip = DRIP_PATH, out = dir_ + "out/show.gif";
    execl(drip.c_str(), drip.c_str(), "--record", out.c_str(), "--seed", "5", "--key-after", "2",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = Wait(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(Files(), std::set<std::string>{});
}

// Where drip cannot name an unnamed file to link it in (no /proc, as in a
// chroot), it writes a hidden one beside the output: the video module is
// still found, the file is renamed in when complete, and a signal removes it.
class WithoutProc : public RecordingFolder {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root can hide /proc from drip (a mount namespace of its own)";
    RecordingFolder::SetUp();
  }
  pid_t Record(const char* key_after) {
    std::string drip = DRIP_PATH, out = dir_ + "out/show.webm";
    return Spawn({drip, "--record", out, "--seed", "5", "--key-after", key_after}, [] {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        _exit(126);
    });
  }
  bool HiddenFileThere() const {
    for (const std::string& name : Files())
      if (name.rfind(".show.webm.partial-", 0) == 0) return true;
    return false;
  }
};

TEST_F(WithoutProc, TheHiddenFileBecomesTheVideo) {
  int status = Wait(Record("0.3"));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
  EXPECT_EQ(Files(), std::set<std::string>{"show.webm"});
}

TEST_F(WithoutProc, ASignalRemovesTheHiddenFile) {
  pid_t pid = Record("60");
  bool seen = false;
  for (double end = Now() + 30; !seen && Now() < end; usleep(200)) seen = HiddenFileThere();
  ASSERT_TRUE(seen) << "no hidden file appeared: " << Log();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = Wait(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status << ": " << Log();
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Files(), std::set<std::string>{});
}

// A crash of drip's own while it records: the handler still removes the
// partial file, on a stack of its own when the stack has overflowed, and drip
// ends by the crash's signal.
class FaultTest : public RecordingFolder, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, NoPartialFileAndEndsByTheSignal) {
  const FaultCase& c = GetParam();
  std::string drip = FAULTY_DRIP_PATH, out = dir_ + "out/show.mp4";
  pid_t pid = Spawn({drip, "--record", out, "--seed", "5", "--key-after", "1"},
                    [&] { setenv("DRIP_TEST_FAULT", c.fault, 1); });
  ASSERT_GT(pid, 0);
  int status = Wait(pid);
  ASSERT_NE(status, -1) << "drip did not end";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << ": " << Log();
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_EQ(Files(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Crashes, FaultTest, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
