// `drip --screensaver` as GNU screen's blankerprg: a real screen in a
// pseudo-terminal (the test is that terminal, through libvterm). screen runs
// the blanker in a pty of its own, passes its output straight to the user's
// terminal, and at the first key typed kills it with SIGHUP and throws the
// key away; so the show must ask the terminal nothing (an answer would be
// such a key) and must end on that signal with nothing left running.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "pty_run.h"
#include "show_text.h"
#include "vterm_screen.h"

namespace {

constexpr int Columns = 100, Rows = 30;

bool Cycling(VtermScreen& s) { return ArtworkInPlace(s); }
bool WindowShown(VtermScreen& s) {
  return s.Text(0, 0, 7) == "melt me" && RightTrimmed(s.Text(1, 0, Columns)) == "$";
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The drip processes whose environment names this screen session.
std::vector<pid_t> BlankersOf(const std::string& session) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  char drip[4096];
  ssize_t n = readlink(DRIP_PATH, drip, sizeof drip - 1);
  std::string drip_path = n > 0 ? std::string(drip, static_cast<size_t>(n)) : DRIP_PATH;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    char exe[4096];
    ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (length <= 0 || std::string(exe, static_cast<size_t>(length)) != drip_path) continue;
    std::string environment = Read("/proc/" + std::to_string(pid) + "/environ");
    if (environment.find("STY=") != std::string::npos && environment.find("." + session + '\0') != std::string::npos)
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

class ScreenBlanker : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (system("command -v screen > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "GNU screen is not installed (bash scripts/install-deps --tests installs it)";
    char dir[] = "/tmp/drip-screen-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(mkdir((dir_ + "/sockets").c_str(), 0700), 0);
    session_ = "drip-blanker-" + std::to_string(getpid());
    std::ofstream rc(dir_ + "/screenrc");
    rc << "startup_message off\nvbell off\nshell /bin/sh\n"
       << "blankerprg " << DRIP_PATH << " --screensaver\n";
    // By the idle time: one second after the last key, as a user sets it to minutes.
    if (Idle()) rc << "idle 1 blanker\n";
    rc.close();
    Answers answers;
    answers.env = {{"SCREENDIR", dir_ + "/sockets"}, {"HOME", dir_}};
    answers.shell = "exec screen -S " + session_ + " -c " + dir_ + "/screenrc";
    terminal_ = std::make_unique<PtyRun>(std::vector<std::string>{}, Columns, Rows, answers);
    terminal_->Type("PS1='$ '; clear; printf 'melt me\\n'\r");
    ASSERT_TRUE(terminal_->Until(WindowShown)) << Rows3(terminal_->Screen());
  }

  static std::string Rows3(VtermScreen& s) {
    return "[" + s.Text(0, 0, 40) + "]\n[" + s.Text(1, 0, 40) + "]\n[" + s.Text(2, 0, 40) + "]";
  }

  void TearDown() override {
    if (!terminal_) return;
    for (pid_t pid : BlankersOf(session_)) kill(pid, SIGKILL);
    Screen("quit");
    terminal_.reset();
    if (!dir_.empty()) {
      EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
  }

  bool Idle() const { return std::string(GetParam()) == "idle"; }

  void Screen(const std::string& command) {
    [[maybe_unused]] int status = system(("env -u STY SCREENDIR='" + dir_ + "/sockets' screen -S " + session_ + " -X " + command + " > /dev/null 2>&1").c_str());
  }

  std::string dir_, session_;
  std::unique_ptr<PtyRun> terminal_;
};

INSTANTIATE_TEST_SUITE_P(Screen, ScreenBlanker, ::testing::Values("blanker", "idle"));

TEST_P(ScreenBlanker, TheShowPlaysUntilAKeyThatReachesNothing) {
  if (!Idle()) Screen("blanker");
  // Nothing it asked the terminal came back as a key: the show goes on to its cycling.
  ASSERT_TRUE(terminal_->Until(Cycling));
  std::vector<pid_t> blankers = BlankersOf(session_);
  ASSERT_EQ(blankers.size(), 1u);
  terminal_->Type("k");
  // screen ends the blanker and draws the window again.
  ASSERT_TRUE(terminal_->Until([&](VtermScreen& s) { return WindowShown(s) && BlankersOf(session_).empty(); }));
  EXPECT_NE(kill(blankers[0], 0), 0) << "nothing left running";
  Screen("idle off");
  terminal_->Type("echo typed\r");
  ASSERT_TRUE(terminal_->Until([](VtermScreen& s) { return s.Text(2, 0, 5) == "typed"; }));
  EXPECT_EQ(RightTrimmed(terminal_->Screen().Text(1, 0, Columns)), "$ echo typed") << "the key went nowhere";
  EXPECT_TRUE(terminal_->Screen().CursorVisible());
}

}  // namespace
