// End to end in tmux: `drip` typed at a shell prompt in a pane, keys sent as a
// user would, the pane and the terminal mode read back afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "intro/intro.h"
#include "show_text.h"

namespace {

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    char dir[] = "/tmp/drip-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    socket_ = "drip-test-" + std::to_string(getpid());
    std::ofstream conf(dir_ + "/tmux.conf");
    // A user's palette, so that the show can ask for it and give it back.
    const char* colours[16] = {"#101010", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd",
                               "#00cdcd", "#e5e5e5", "#7f7f7f", "#ff0000", "#00ff00", "#ffff00",
                               "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"};
    for (int i = 0; i < 16; ++i) conf << "set -g pane-colours[" << i << "] '" << colours[i] << "'\n";
    // Without the status line the pane has all 30 rows, which the row numbers in the tests count
    // on.
    conf << "set -g window-style 'bg=#202020'\nset -g status off\n";
    conf.close();
    Tm("-f " + Quote(dir_ + "/tmux.conf") + " new-session -d -x 100 -y 30 -s show " +
       Quote("HOME=" + dir_ + " bash --norc --noprofile -i"));
    // The clear comes before the printf, so that "melt me" stands on row 0 and the prompt on row
    // 1.
    Shell("PS1='$ '; cd " + Quote(dir_) + "; stty -g > before; clear; printf 'melt me\\n'");
    ASSERT_TRUE(WaitFor([](const std::vector<std::string>& pane) { return pane[0] == "melt me"; }));
  }

  void TearDown() override {
    // Still empty when SetUp skipped or could not make its folder: there is no server to kill and
    // nothing to delete.
    if (socket_.empty()) return;
    Tm("kill-server");
    Capture("rm -rf " + Quote(dir_));
  }

  // TMUX unset as well: from inside a user's tmux, a command without it could reach the user's server.
  std::string Tm(const std::string& args) {
    return Capture("env -u TMUX -u TMUX_PANE tmux -L " + socket_ + " " + args + " 2>&1");
  }
  void Shell(const std::string& line) { Tm("send-keys -t show -l " + Quote(line) + " \\; send-keys -t show Enter"); }
  void Keys(const std::string& keys) { Tm("send-keys -t show -l " + Quote(keys)); }

  std::vector<std::string> Pane() {
    std::istringstream in(Tm("capture-pane -p -t show"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(RightTrimmed(line));
    // Thirty entries whatever tmux printed, so that tests may index any row even when the capture
    // failed.
    lines.resize(30);
    return lines;
  }

  // Polls the pane until `done`; false after a limit far beyond what the show takes.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done) {
    for (int i = 0; i < 600; ++i) {
      if (done(Pane())) return true;
      usleep(50000);
    }
    return false;
  }

  static bool ArtworkInPlace(const std::vector<std::string>& pane) {
    // Row 2 must match whole, row 21 by its first 40 bytes alone, since the second credit line
    // comes to stand at that row's right end. So this can hold before and after the credits
    // appear.
    return pane[2] == RightTrimmed("  " + ArtRow(0)) && pane[21].rfind(RightTrimmed("  " + ArtRow(19)).substr(0, 40), 0) == 0;
  }

  static bool HandedBack(const std::vector<std::string>& pane) {
    // The size is tested first because size() - 16 would wrap around on a shorter row.
    return pane[20].size() > 16 && pane[20].substr(pane[20].size() - 16) == Credit(CreditLine1);
  }

  void ExpectArtworkAndCredits(const std::vector<std::string>& pane) {
    EXPECT_EQ(pane[3], RightTrimmed("  " + ArtRow(1)));
    EXPECT_EQ(pane[20].substr(pane[20].size() - 16), Credit(CreditLine1));
    EXPECT_EQ(pane[21].substr(pane[21].size() - 16), Credit(CreditLine2));
  }

  std::string File(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The process running in the pane's shell.
  pid_t ShowPid() {
    std::string shell = RightTrimmed(Tm("display -p -t show '#{pane_pid}'"));
    // The kernel lists the shell's direct children here, and the first is taken. With no child the
    // read fails and leaves 0, which callers must rule out before they call kill.
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }

  std::string Cursor() { return RightTrimmed(Tm("display -p -t show '#{cursor_x},#{cursor_y},#{cursor_flag}'")); }

  std::string dir_, socket_;
};

TEST_F(Tmux, ThePaneMeltsAndEndsWithTheArtworkAndAPrompt) {
  Shell(std::string(DRIP_PATH) + " --colour=palette; echo EXIT=$?; stty -g > after");
  ASSERT_TRUE(WaitFor(ArtworkInPlace));
  Keys("xy");
  ASSERT_TRUE(WaitFor([](const std::vector<std::string>& pane) { return pane[22] == "EXIT=0"; }));
  std::vector<std::string> pane = Pane();
  ExpectArtworkAndCredits(pane);
  // The second key went to the shell, which shows it at its new prompt.
  EXPECT_EQ(pane[23], "$ y");
  EXPECT_EQ(Cursor(), "3,23,1");
  // The shell creates `after` before stty fills it, and EXIT= is printed earlier still, so only a
  // file with content is ready to compare.
  ASSERT_TRUE(WaitFor([&](const std::vector<std::string>&) { return !File("after").empty(); }));
  EXPECT_EQ(File("after"), File("before"));
  EXPECT_FALSE(File("before").empty());
}

TEST_F(Tmux, TheMeltWorksOnWhatThePaneShowed) {
  Shell(std::string(DRIP_PATH) + " --colour=palette");
  // While the drips run the pane's own text is still there, drawn by the show in drip colours.
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    // Row 0 alone, with -e keeping the colour escapes that the loop below strips: "\x1B[31mmelt"
    // leaves "melt".
    std::string top = Tm("capture-pane -p -e -t show -S 0 -E 0");
    std::string text;
    for (size_t p = 0; p < top.size(); ++p) {
      if (top[p] == '\x1B') {
        while (p < top.size() && !(top[p] >= 'A' && top[p] <= 'z' && top[p] != '[')) ++p;
        continue;
      }
      text += top[p];
    }
    // Both are needed: the shell's own printf left the same text there, but without an escape.
    seen = top.find("\x1B[") != std::string::npos && RightTrimmed(text) == "melt me";
    if (ArtworkInPlace(Pane())) break;
  }
  EXPECT_TRUE(seen);
  ASSERT_TRUE(WaitFor(ArtworkInPlace));
  Keys("q");
  ASSERT_TRUE(WaitFor(HandedBack));
}

TEST_F(Tmux, SigtermMidShowLeavesAUsableTerminal) {
  Shell(std::string(DRIP_PATH) + "; echo EXIT=$?; stty -g > after");
  ASSERT_TRUE(WaitFor(ArtworkInPlace));
  pid_t pid = ShowPid();
  // With pid 0, kill would signal the test's own process group.
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  // 143 is 128 + 15, a shell's status for SIGTERM. Whole lines are compared, so the typed command
  // with its EXIT=$? cannot match.
  ASSERT_TRUE(WaitFor([](const std::vector<std::string>& pane) {
    for (const std::string& line : pane)
      if (line == "EXIT=143") return true;
    return false;
  }));
  ASSERT_TRUE(WaitFor([&](const std::vector<std::string>&) { return !File("after").empty(); }));
  EXPECT_EQ(File("after"), File("before"));
  EXPECT_EQ(Cursor().substr(Cursor().size() - 1), "1") << "cursor visible";
  // The shell still reads and echoes what is typed.
  Shell("echo still here");
  EXPECT_TRUE(WaitFor([](const std::vector<std::string>& pane) {
    for (const std::string& line : pane)
      if (line == "still here") return true;
    return false;
  }));
}

TEST_F(Tmux, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  Shell(DRIP_PATH);
  ASSERT_TRUE(WaitFor(ArtworkInPlace));
  pid_t pid = ShowPid();
  ASSERT_GT(pid, 0);
  // SIGTSTP can be caught, unlike SIGSTOP, so the show can give the terminal back before it stops.
  kill(pid, SIGTSTP);
  ASSERT_TRUE(WaitFor([](const std::vector<std::string>& pane) {
    for (const std::string& line : pane)
      if (line.find("Stopped") != std::string::npos) return true;
    return false;
  }));
  // Without the clear, the artwork drawn before the stop could satisfy the wait after fg at once.
  Shell("stty -g > stopped; clear");
  ASSERT_TRUE(WaitFor([&](const std::vector<std::string>&) { return !File("stopped").empty(); }));
  EXPECT_EQ(File("stopped"), File("before"));
  Shell("fg");
  // Taken again: the show repaints over the cleared pane.
  ASSERT_TRUE(WaitFor(ArtworkInPlace));
  Keys("k");
  ASSERT_TRUE(WaitFor(HandedBack));
  Shell("echo EXIT=$?; stty -g > after");
  ASSERT_TRUE(WaitFor([&](const std::vector<std::string>&) { return !File("after").empty(); }));
  EXPECT_EQ(File("after"), File("before"));
  ExpectArtworkAndCredits(Pane());
}

}  // namespace
