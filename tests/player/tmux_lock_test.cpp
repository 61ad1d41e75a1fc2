// `drip --screensaver` as tmux's lock-command: a real tmux server, a real
// client attached in a pseudo-terminal (the test is that terminal, through
// libvterm), locked with lock-client or by lock-after-time. tmux runs the
// lock command in the client's own terminal, cleared, with the client's
// environment, so that is where the show plays, melting the client's pane.
// The server is the default one of a folder of the test's own (TMUX_TMPDIR),
// as a user's is, since the client's environment names no other.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "intro/intro.h"
#include "pty_run.h"
#include "show_text.h"
#include "vterm_screen.h"

namespace {

constexpr int Columns = 100, Rows = 30;

// What the client's terminal shows.
bool ArtworkShown(VtermScreen& s) { return ArtworkInPlace(s); }
bool CreditsShown(VtermScreen& s) { return s.Text(20, 64, 16) == Credit(CreditLine1); }
// The cycling: the artwork in place and no credits yet.
bool Cycling(VtermScreen& s) { return ArtworkShown(s) && !CreditsShown(s); }
bool PaneShown(VtermScreen& s) { return s.Text(0, 0, 7) == "melt me"; }

class TmuxLock : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    char dir[] = "/tmp/drip-tmux-lock-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::ofstream conf(dir_ + "/tmux.conf");
    // F12 is tmux's own: typed, it counts as the user's activity without reaching the pane.
    conf << "set -g status off\nbind -n F12 refresh-client\n";
    conf.close();
    Tm("-f " + Quote(dir_ + "/tmux.conf") + " new-session -d -x " + std::to_string(Columns) + " -y " +
       std::to_string(Rows) + " -s lock " + Quote("HOME=" + dir_ + " bash --norc --noprofile -i"));
    Tm("send-keys -t lock -l " + Quote("PS1='$ '; cd " + Quote(dir_) + "; clear; printf 'melt me\\n'") +
       " \\; send-keys -t lock Enter");
    // The client, in a terminal of its own; tmux's environment does not reach it.
    Answers answers;
    answers.env = {{"TMUX_TMPDIR", dir_}};
    answers.shell = "exec tmux attach -t lock";
    client_ = std::make_unique<PtyRun>(std::vector<std::string>{}, Columns, Rows, answers);
    ASSERT_TRUE(client_->Until([](VtermScreen& s) { return PaneShown(s) && s.Text(1, 0, 2) == "$ "; }));
    pane_before_ = Tm("capture-pane -p -e -t lock");
  }

  void TearDown() override {
    if (dir_.empty()) return;
    Tm("kill-server");
    client_.reset();
    Capture("rm -rf " + Quote(dir_));
  }

  std::string Tm(const std::string& args) {
    // TMUX unset: tmux takes $TMUX's server before TMUX_TMPDIR's, and run
    // from inside a user's tmux, that is the user's own.
    return Capture("env -u TMUX -u TMUX_PANE TMUX_TMPDIR=" + Quote(dir_) + " tmux " + args + " 2>&1");
  }

  // `drip ARGS` as the lock command, its exit code noted; then the client locked as the test says.
  void Lock(const std::string& args) {
    std::string command = std::string(DRIP_PATH) + " --screensaver" + args + "; echo $? > " + Quote(dir_ + "/rc");
    Tm("set -g lock-command " + Quote(command));
    if (std::string(GetParam()) == "lock-client") {
      std::string client = Tm("list-clients -F '#{client_name}'");
      ASSERT_FALSE(client.empty());
      client.pop_back();
      EXPECT_EQ(Tm("lock-client -t " + Quote(client)), "");
    } else {
      // The idle time counts from the user's last activity after it is set.
      Tm("set -g lock-after-time 1");
      client_->Type("\x1B[24~");
    }
  }

  std::string ExitCode() {
    std::ifstream in(dir_ + "/rc");
    std::string rc;
    std::getline(in, rc);
    return rc;
  }

  // After the unlock: the pane as it was, the key that unlocked it not in the
  // shell, and what is typed next reaching the shell alone.
  void ExpectPaneAsBefore() {
    ASSERT_TRUE(client_->Until([&](VtermScreen& s) { return PaneShown(s) && !ExitCode().empty(); }));
    EXPECT_EQ(ExitCode(), "0");
    EXPECT_EQ(Tm("capture-pane -p -e -t lock"), pane_before_);
    EXPECT_EQ(RightTrimmed(client_->Screen().Text(1, 0, Columns)), "$");
    client_->Type("echo typed\r");
    ASSERT_TRUE(client_->Until([](VtermScreen& s) { return s.Text(2, 0, 5) == "typed"; }));
    EXPECT_EQ(RightTrimmed(client_->Screen().Text(1, 0, Columns)), "$ echo typed");
    ExpectPaletteRestored(client_->Screen());
    EXPECT_TRUE(client_->Screen().CursorVisible());
  }

  std::string dir_, pane_before_;
  std::unique_ptr<PtyRun> client_;
};

INSTANTIATE_TEST_SUITE_P(Tmux, TmuxLock, ::testing::Values("lock-client", "lock-after-time"),
                         [](const auto& info) { return std::string(info.param == std::string("lock-client") ? "LockClient" : "LockAfterTime"); });

// The README's line: the show plays in the locked client, a key ends it with
// the closing and gives the client back.
TEST_P(TmuxLock, TheShowPlaysInTheLockedClientUntilAKey) {
  Lock("");
  // The show's first frames, its cursor hidden, draw the pane's text as they melt it.
  bool pane_melted = false;
  ASSERT_TRUE(client_->Until([&](VtermScreen& s) {
    pane_melted = pane_melted || (!s.CursorVisible() && s.Text(0, 0, 7) == "melt me" && s.Text(1, 0, 1) == "$");
    return Cycling(s);
  }));
  EXPECT_TRUE(pane_melted);
  client_->Type("k");
  ASSERT_TRUE(client_->Until(CreditsShown)) << "the closing";
  ExpectPaneAsBefore();
}

// Shows one after another: the second melts the screen the first one left,
// credits and all, and cycles again.
TEST_P(TmuxLock, ShowFollowsShowUntilAKey) {
  Lock(" --key-after 0.5");
  ASSERT_TRUE(client_->Until(Cycling));
  ASSERT_TRUE(client_->Until(CreditsShown));
  ASSERT_TRUE(client_->Until(Cycling)) << "a second show";
  client_->Type("k");
  ExpectPaneAsBefore();
}

}  // namespace
