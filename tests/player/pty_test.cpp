// The real `drip` in a pseudo-terminal: the test is the terminal, answering
// its queries as terminals do and showing its output through libvterm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <math.h>

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "host/clock.h"
#include "host/cp437.h"
#include "intro/intro.h"
#include "platform/model/machine.h"
#include "player/input.h"
#include "player/query.h"
#include "pty_run.h"
#include "show_text.h"
#include "vterm_screen.h"

namespace {

// `lines_after`: lines drip printed on stderr after the show.
void ExpectHandedBack(PtyRun& run, int lines_after = 0) {
  VtermScreen& s = run.Screen();
  EXPECT_EQ(s.Text(3, 2, 76), ArtRow(1));
  EXPECT_EQ(s.Text(20, 64, 16), Credit(CreditLine1));
  EXPECT_EQ(s.Text(21, 64, 16), Credit(CreditLine2));
  EXPECT_EQ(s.CursorRow(), 22 + lines_after);
  EXPECT_EQ(s.CursorColumn(), 0);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_TRUE(run.ModeAsBefore());
}

// `key` ends the cycling; the show closes, exits with 0 and hands the terminal back.
void EndWithKey(PtyRun& run, const std::string& key, int lines_after = 0) {
  run.Type(key);
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run, lines_after);
}

TEST(Pty, PlaysTakesOneKeyAndLeavesTheRestForTheShell) {
  PtyRun run({}, 100, 30, Answers{});
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  // The terminal's palette now holds the show's colours, not the user's.
  EXPECT_NE(run.Screen().PaletteValue(1), UserColourValues[1]);
  EndWithKey(run, "xy");
  ExpectPaletteRestored(run.Screen());
  EXPECT_EQ(run.Queued(), "y");
  EXPECT_EQ(StreamProblems({run.Output()}), "");
  // Synchronized output, ended as often as it was begun.
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t p = run.Output().find(what); p != std::string::npos; p = run.Output().find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_GT(count("\x1B[?2026h"), 0u);
  EXPECT_EQ(count("\x1B[?2026h"), count("\x1B[?2026l"));
  // Nothing is printed after the show: the last bytes only give the colours back.
  std::string tail = run.Output().substr(run.Output().rfind("\x1B[?25h"));
  EXPECT_EQ(tail.find_first_not_of("\x1B[?25h"), std::string::npos) << tail;
}

// The terminal gets the bytes as drip wrote them: output processing is off
// for the show (a CR LF stays CR LF) and back on after it.
TEST(Pty, OutputReachesTheTerminalAsWritten) {
  PtyRun run({}, 100, 30, Answers{});
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  EndWithKey(run, "x");
  EXPECT_NE(run.Output().find("\r\n"), std::string::npos);
  EXPECT_EQ(run.Output().find("\r\r\n"), std::string::npos);
}

TEST(Pty, AKeyTypedWhileTheTerminalAnsweredEndsTheCyclingByItself) {
  Answers answers;
  answers.two_digits = true;
  answers.typed_with_replies = "k";
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run);
  std::vector<std::string> reported;
  for (const std::string& value : UserColourValues) reported.push_back(TwoDigits(value));
  ExpectPaletteRestored(run.Screen(), reported);
  // Given back as #rrrrggggbbbb, which every terminal takes.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(run.Screen().PaletteValue(i).size(), 13u) << i;
}

// Half the palette answered in tmux's form: 24-bit colour by default, the
// palette where asked for, with the colours nobody reported reset after it.
struct ColourCase {
  const char* name;
  std::vector<std::string> args;
  bool synchronized;
  bool indexed;  // the show draws with palette indices
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class HalfAPalette : public ::testing::TestWithParam<ColourCase> {};

TEST_P(HalfAPalette, DrawsInTheModeItShouldAndGivesTheColoursBack) {
  const ColourCase& c = GetParam();
  Answers answers;
  answers.with_index = false;
  answers.answered_colours = 8;
  answers.synchronized = c.synchronized;
  PtyRun run(c.args, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  EXPECT_EQ(run.Screen().Foreground(3, 3).indexed, c.indexed);
  if (!c.indexed) {
    EXPECT_EQ(run.Screen().PaletteValue(1), UserColourValues[1]) << "truecolour leaves the palette alone";
  }
  EndWithKey(run, "q");
  ExpectPaletteRestored(run.Screen());
  // Colour 15 was never reported: reset to the terminal's own.
  EXPECT_EQ(run.Output().find("\x1B]104;15\a") != std::string::npos, c.indexed);
}

INSTANTIATE_TEST_SUITE_P(TmuxStyle, HalfAPalette,
                         ::testing::Values(ColourCase{"auto_gives_truecolour", {}, false, false},
                                           ColourCase{"forced_palette", {"--colour=palette"}, true, true}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// Every signal whose default action ends a program: the terminal is given
// back, then drip ends by that signal, as the shell expects.
class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, GivesTheTerminalBackThenEndsByItself) {
  int sig = GetParam();
  PtyRun run({}, 80, 25, Answers{});
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.Signal(sig);
  ASSERT_TRUE(run.Exit());
  ExpectRestoredAfterSignal(run, sig);
  std::string output = run.Output();
  EXPECT_EQ(StreamProblems({output}), "");
}

INSTANTIATE_TEST_SUITE_P(Default, EndingSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                           SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR, SIGPIPE, SIGRTMIN + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const char* name = sigabbrev_np(info.param);
                           return std::string(name ? name : "RT") + "_" + std::to_string(info.param);
                         });

TEST(Pty, ASignalIgnoredAtStartStaysIgnored) {
  Answers answers;
  answers.ignored_signal = SIGUSR1;
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.Signal(SIGUSR1);
  EndWithKey(run, "q");
}

TEST(Pty, ControlCInAShellLoopEndsTheLoop) {
  Answers answers;
  answers.shell = "for i in 1 2; do \"$DRIP\"; done; echo loop-done";
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.Type("\x03");
  ASSERT_TRUE(run.Exit());
  ExpectDiedBy(run.Status(), SIGINT);
  EXPECT_EQ(run.Output().find("loop-done"), std::string::npos);
  EXPECT_TRUE(run.ModeAsBefore());
}

// A terminal that stops reading (frozen, a paused client): a signal still ends
// drip while it does not read, and the restore is what it reads next.
struct StallCase {
  const char* name;
  int sig;
  std::string typed;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledTerminal : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledTerminal, ASignalEndsDripAndTheRestoreComesWhenItReadsAgain) {
  const StallCase& c = GetParam();
  PtyRun run({"--colour=truecolor"}, 200, 60, Answers{});
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.Stall();
  ASSERT_TRUE(run.WaitOutputFull());
  if (c.typed.empty()) run.Signal(c.sig);
  else run.Type(c.typed);
  ASSERT_TRUE(run.Exit()) << "drip waited for the terminal";
  run.ReadAgain();
  ExpectRestoredAfterSignal(run, c.sig);
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledTerminal,
                         ::testing::Values(StallCase{"sigterm", SIGTERM, ""}, StallCase{"control_c", SIGINT, "\x03"},
                                           StallCase{"sigusr1", SIGUSR1, ""}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

// A signal while keys read with the replies wait for the shell: they go back
// in front of what was typed since, or, where the kernel takes nothing back,
// nothing typed reaches the shell without its start.
struct SignalKeysCase {
  const char* name;
  bool refuse_give_back;
  std::string typed;  // after the typed " EARLY\n"; none: SIGTERM is sent
  int sig;
  std::string shell_reads;
};

void PrintTo(const SignalKeysCase& c, std::ostream* os) { *os << c.name; }

class SignalWithKeysReadAhead : public ::testing::TestWithParam<SignalKeysCase> {};

TEST_P(SignalWithKeysReadAhead, LeavesTheShellNoLineWithoutItsStart) {
  const SignalKeysCase& c = GetParam();
  if (!c.refuse_give_back && !CanGiveInputBack()) GTEST_SKIP() << "the kernel refuses TIOCSTI here";
  Answers answers;
  answers.refuse_give_back = c.refuse_give_back;
  answers.typed_with_replies = "zecho";
  PtyRun run({}, 80, 25, answers);
  // The melt has begun; the show takes its key, the z, only when the cycling
  // comes, so all that was typed is the shell's.
  ASSERT_TRUE(run.Until([](VtermScreen& s) { return !s.CursorVisible(); }));
  run.Type(" EARLY\n");
  ASSERT_TRUE(run.WaitTypedQueued(7));
  if (c.typed.empty()) run.Signal(c.sig);
  else run.Type(c.typed);
  ASSERT_TRUE(run.Exit());
  ExpectRestoredAfterSignal(run, c.sig);
  EXPECT_EQ(run.Queued(), c.shell_reads);
}

INSTANTIATE_TEST_SUITE_P(Ending, SignalWithKeysReadAhead,
                         ::testing::Values(SignalKeysCase{"given_back", false, "", SIGTERM, "zecho EARLY\n"},
                                           SignalKeysCase{"refused", true, "", SIGTERM, ""},
                                           // Ctrl-C drops what was typed ahead, as the terminal does.
                                           SignalKeysCase{"control_c", false, "\x03", SIGINT, ""}),
                         [](const ::testing::TestParamInfo<SignalKeysCase>& info) { return info.param.name; });

// Replies that come after drip stopped waiting for them, as late as the
// closing, with keys typed right after them: never keystrokes, and never left
// for the shell. The keys go back to the shell where the kernel takes them
// back; where it refuses, they are dropped and named.
struct LateCase {
  const char* name;
  bool refuse_give_back;
  std::string keys_after;
  std::string shell_reads;
  std::string note;  // what drip says on stderr after the show
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateReplies : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateReplies, NeverReachTheShell) {
  const LateCase& c = GetParam();
  if (!c.refuse_give_back && !c.keys_after.empty() && !CanGiveInputBack())
    GTEST_SKIP() << "the kernel refuses TIOCSTI here";
  Answers answers;
  answers.hold_replies = true;
  answers.refuse_give_back = c.refuse_give_back;
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until([](VtermScreen& s) { return !s.CursorVisible(); }));
  run.Type("z");
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.SendHeldReplies(c.keys_after);
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run, c.note.empty() ? 0 : 1);
  EXPECT_EQ(run.Queued(), c.shell_reads);
  size_t note = run.Output().find("drip: ");
  EXPECT_EQ(note == std::string::npos ? "" : run.Output().substr(note), c.note);
}

INSTANTIATE_TEST_SUITE_P(
    InTheClosing, LateReplies,
    ::testing::Values(LateCase{"alone", false, "", "", ""}, LateCase{"with_keys_after", false, "ls\n", "ls\n", ""},
                      LateCase{"refused_alone", true, "", "", ""},
                      LateCase{"refused_with_keys_after", true, "ls\n", "",
                               "drip: the system lets no keys go back to the shell; dropped: ls^J\r\n"}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

// A tmux server that takes the connection and never answers.
class SilentTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    char dir[] = "/tmp/drip-silent-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/socket";
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 8), 0);
  }
  void TearDown() override {
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  std::string dir_, path_;
  int listener_ = -1;
};

TEST_F(SilentTmux, TheShowMeltsABlankScreenAndSaysWhyAfterwards) {
  Answers answers;
  answers.env = {{"TMUX", path_ + ",1,0"}, {"TMUX_PANE", "%0"}};
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  EndWithKey(run, "q", 1);
  EXPECT_NE(run.Output().find("drip: tmux did not answer within 500 ms; the show melted a blank screen\r\n"),
            std::string::npos);
}

// Keys typed while drip starts, plays and closes reach the shell in the order typed.
struct OrderCase {
  const char* name;
  bool refuse_give_back;
  std::string typed_ahead, with_replies, after_replies;
  enum When { Melt, Closing } when;
  std::string typed_later;
  std::string shell_reads;
  std::string note;  // what drip says on stderr after the show
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class KeyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(KeyOrder, TheShellReadsWhatWasTypedInOrder) {
  const OrderCase& c = GetParam();
  if (!c.refuse_give_back && !CanGiveInputBack()) GTEST_SKIP() << "the kernel refuses TIOCSTI here";
  Answers answers;
  answers.refuse_give_back = c.refuse_give_back;
  answers.typed_ahead = c.typed_ahead;
  answers.typed_with_replies = c.with_replies;
  answers.typed_after_replies = c.after_replies;
  PtyRun run({}, 80, 25, answers);
  if (c.when == OrderCase::Melt) ASSERT_TRUE(run.Until([](VtermScreen& s) { return !s.CursorVisible(); }));
  else ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.Type(c.typed_later);
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run, c.note.empty() ? 0 : 1);
  EXPECT_EQ(run.Queued(), c.shell_reads);
  size_t note = run.Output().find("drip: ");
  EXPECT_EQ(note == std::string::npos ? "" : run.Output().substr(note), c.note);
}

const char* Dropped = "drip: the system lets no keys go back to the shell; dropped: echo EARLY^J\r\n";

INSTANTIATE_TEST_SUITE_P(
    Typed, KeyOrder,
    ::testing::Values(
        OrderCase{"with_the_replies", false, "", "zecho", "", OrderCase::Melt, " EARLY\n", "echo EARLY\n", ""},
        // Keys queued before drip started are the shell's: only a key typed later ends the cycling.
        OrderCase{"before_the_start", false, "echo EARLY\n", "", "", OrderCase::Melt, "z", "echo EARLY\n", ""},
        OrderCase{"before_the_start_and_during", false, "echo EAR", "", "", OrderCase::Melt, "zLY\n",
                  "echo EARLY\n", ""},
        OrderCase{"after_the_replies", false, "", "z", "echo", OrderCase::Melt, " EARLY\n", "echo EARLY\n", ""},
        OrderCase{"in_the_closing", false, "", "zecho", "", OrderCase::Closing, " EARLY\n", "echo EARLY\n", ""},
        OrderCase{"escape_then_letters", false, "", "", "", OrderCase::Melt, "\x1Bls\n", "ls\n", ""},
        // Where the kernel refuses to take keys back: nothing is read past keys typed
        // ahead, and a line that lost its start never reaches the shell.
        // Where they cannot go back, reading past them to the key drops them, with all typed after.
        OrderCase{"refused_before_the_start", true, "echo EARLY\n", "", "", OrderCase::Melt, "zls\n", "",
                  "drip: the system lets no keys go back to the shell; dropped: echo EARLY^Jls^J\r\n"},
        OrderCase{"refused_with_the_replies", true, "", "zecho", "", OrderCase::Melt, " EARLY\n", "", Dropped},
        OrderCase{"refused_during_the_show", true, "", "", "", OrderCase::Melt, "zecho EARLY\n", "echo EARLY\n",
                  ""}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(Pty, KeysTypedDuringTheMeltWaitForTheCycling) {
  PtyRun run({}, 80, 25, Answers{});
  ASSERT_TRUE(run.Until([](VtermScreen& s) { return !s.CursorVisible(); }));
  EndWithKey(run, "kz");
  EXPECT_EQ(run.Queued(), "z");
}

struct SourceCase {
  const char* name;
  std::vector<std::string> args;
  std::string piped;
  std::string row0;
};

class ScreenSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ScreenSources, GiveTheTextThatMelts) {
  const SourceCase& c = GetParam();
  Answers answers;
  answers.piped = c.piped;
  PtyRun run(c.args, 80, 25, answers);
  // The show's first frames draw that text before the drips black it out.
  ASSERT_TRUE(run.Until([&](VtermScreen& s) { return s.Text(0, 0, static_cast<int>(c.row0.size())) == c.row0; }));
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  EndWithKey(run, "q");
}

std::string ScreenFile() {
  static std::string path = [] {
    char name[] = "/tmp/drip-screen-XXXXXX";
    int fd = mkstemp(name);
    std::string art = "\x1B[1;33;44mfrom a file\x1B[0m\r\n";
    if (write(fd, art.data(), art.size()) < 0) return std::string();
    close(fd);
    static std::string made = name;
    atexit([] { unlink(made.c_str()); });
    return made;
  }();
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Given, ScreenSources,
    ::testing::Values(SourceCase{"pipe", {}, "piped text\nsecond line\n", "piped text"},
                      SourceCase{"file", {"--screen", ScreenFile()}, "", "from a file"},
                      SourceCase{"file_before_pipe", {"--screen", ScreenFile()}, "piped\n", "from a file"}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

std::string LeftArtRow(int k) {
  std::string s;
  for (int c = 0; c < ArtColumns; ++c) AppendUtf8(s, Cp437ToUnicode(LeftArt.cells[k][c].character));
  return s;
}

// A row of the artwork's left half stands on a row where it does not end up:
// the slide-in is under way.
bool SlideInUnderWay(const VtermScreen& s) {
  for (int r = 0; r < ScreenRows; ++r) {
    std::string text = s.Text(r, 2, ArtColumns);
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    bool art = false, in_place = false;
    for (int k = 0; k < ArtRows; ++k) {
      if (LeftArtRow(k) != text) continue;
      art = true;
      in_place = in_place || r == 2 + k;
    }
    if (art && !in_place) return true;
  }
  return false;
}

// The frames the terminal shows from byte `from` of the output on, each
// synchronized update as a whole: how many, and how many of them show the
// slide-in under way.
void CountFrames(const std::string& output, size_t from, int columns, int rows, int& frames, int& sliding) {
  VtermScreen replay(columns, rows, UserColourValues, UserBackground);
  const std::string end = "\x1B[?2026l";
  frames = sliding = 0;
  size_t done = 0;
  for (size_t e = output.find(end); e != std::string::npos; e = output.find(end, done)) {
    replay.Feed(std::string_view(output).substr(done, e + end.size() - done));
    done = e + end.size();
    if (done <= from) continue;
    ++frames;
    if (SlideInUnderWay(replay)) ++sliding;
  }
}

// A terminal that stops reading during the melt, for longer than the rest of
// the melt and the slide-in last: the show goes on by the clock meanwhile,
// and when the terminal reads again it gets the frame of the moment, the
// artwork in place, and never the slide-in frames it missed.
double Luminance(Rgb8 c) {
  auto linear = [](int v) {
    double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

// --gentle: the background drifts through many colours, a small step a frame,
// where the show strobes; the hand-back is the same.
TEST(Pty, GentleDriftsTheBackgroundInsteadOfStrobingIt) {
  PtyRun run({"--gentle", "--colour=truecolor"}, 100, 30, Answers{});
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  std::set<std::tuple<int, int, int>> seen;
  double last_y = -1, worst = 0;
  int64_t last_ns = 0;
  const int64_t start_ns = MonotonicNs();
  ASSERT_TRUE(run.Until([&](VtermScreen& s) {
    Rgb8 c = s.Background(0, 0).rgb;  // row 0 is blank ground: colour 0
    int64_t now = MonotonicNs();
    double y = Luminance(c);
    if (last_y >= 0) {
      // The frames the show drew since the last look, each a step of at most
      // 1/35 and a level's rounding; a frame more for the time output takes.
      double frames = static_cast<double>(now - last_ns) / model::FramePeriodNs + 2;
      worst = std::max(worst, fabs(y - last_y) - frames * (1.0 / 35 + 0.01));
    }
    seen.insert({c.red, c.green, c.blue});
    last_y = y;
    last_ns = now;
    return now - start_ns > 1500000000;
  }));
  EXPECT_LE(worst, 0.0);
  EXPECT_GE(seen.size(), 10u);
  EndWithKey(run, "q");
}

TEST(Pty, ATerminalThatFallsBehindGetsTheCurrentFrameNotTheOnesItMissed) {
  Answers answers;
  // A full screen of text makes the melt's frames large enough to fill the pty within it.
  for (int r = 0; r < ScreenRows; ++r) answers.piped += std::string(ScreenColumns, static_cast<char>('A' + r)) + "\n";
  PtyRun run({"--colour=truecolor"}, 100, 30, answers);
  ASSERT_TRUE(run.Until([](VtermScreen& s) { return !s.CursorVisible(); }));
  const int64_t melt_start_ns = MonotonicNs();
  run.Stall();
  ASSERT_TRUE(run.WaitOutputFull());
  size_t stalled_at = run.Output().size();
  // Still melting when drip had to stop writing: nothing of the slide-in went out yet.
  int frames, sliding;
  CountFrames(run.Output(), 0, 100, 30, frames, sliding);
  ASSERT_EQ(sliding, 0) << "the pty filled only in the slide-in; the test needs larger melt frames";
  // Well past the end of the slide-in on the show's clock.
  const double slide_in_over_s = (MeltFrames + SlideFrames + 10) * model::FramePeriodNs / 1e9;
  const double since_melt_s = (MonotonicNs() - melt_start_ns) / 1e9;
  ASSERT_TRUE(run.Until(After(2 * slide_in_over_s - since_melt_s)));
  run.ReadAgain();
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  CountFrames(run.Output(), stalled_at, 100, 30, frames, sliding);
  EXPECT_EQ(sliding, 0) << "slide-in frames came after the terminal read again";
  EXPECT_GT(frames, 0);
  EndWithKey(run, "q");
}

const std::string PausedLine = "drip: make the window 80x25 or larger to go on";

// The show waits in a window too small for it, and goes on when it has room.
TEST(Pty, AWindowShrunkBelow80x25PausesTheShowUntilItGrowsAgain) {
  PtyRun run({}, 100, 30, Answers{});
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.Resize(70, 20);
  ASSERT_TRUE(run.Until(
      [](VtermScreen& s) { return s.Text(0, 0, 60) == PausedLine + std::string(60 - PausedLine.size(), ' '); }));
  EXPECT_EQ(run.Screen().Text(2, 2, 76), std::string(76, ' ')) << "the window is cleared for the line";
  // Meanwhile the terminal has the user's colours.
  ExpectPaletteRestored(run.Screen());
  // Paused: nothing is drawn, and a key does not make the show go on.
  size_t paused_at = run.Output().size();
  ASSERT_TRUE(run.Until(After(0.5)));
  run.Type("q");
  ASSERT_TRUE(run.Until(After(0.5)));
  EXPECT_EQ(run.Output().size(), paused_at);
  // Still too small: the line again, fitted to the window.
  run.Resize(30, 40);
  ASSERT_TRUE(run.Until([](VtermScreen& s) { return s.Text(0, 0, 30) == PausedLine.substr(0, 29) + " "; }));
  run.Resize(100, 30);
  // Everything drawn again; the key typed while paused ends the cycling.
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run);
  ExpectPaletteRestored(run.Screen());
  EXPECT_EQ(run.Queued(), "");
}

TEST(Pty, ASignalWhilePausedGivesTheTerminalBack) {
  PtyRun run({}, 100, 30, Answers{});
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  run.Resize(60, 20);
  ASSERT_TRUE(run.Until([](VtermScreen& s) { return s.Text(0, 0, 13) == PausedLine.substr(0, 13); }));
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Exit());
  EXPECT_TRUE(run.ModeAsBefore());
  EXPECT_TRUE(run.Screen().CursorVisible());
  ExpectPaletteRestored(run.Screen());
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  int columns, rows;
  int code;
  const char* line;
  const char* term = nullptr;  // TERM, where not xterm-256color
};

class Refused : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Refused, WithOneLineAndNothingDrawn) {
  const ErrorCase& c = GetParam();
  Answers answers;
  if (c.term) answers.env = {{"TERM", c.term}};
  PtyRun run(c.args, c.columns, c.rows, answers);
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), c.code);
  EXPECT_EQ(run.Output(), std::string(c.line) + "\r\n");
  EXPECT_TRUE(run.ModeAsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Input, Refused,
    ::testing::Values(
        ErrorCase{"small_window", {}, 79, 30, 1, "drip: the terminal is 79x30; the show needs at least 80x25"},
        ErrorCase{"short_window", {}, 132, 24, 1, "drip: the terminal is 132x24; the show needs at least 80x25"},
        ErrorCase{"unknown_option", {"--melt-faster"}, 80, 25, 2, "drip: unknown option '--melt-faster' (try --help)"},
        ErrorCase{"argument", {"now"}, 80, 25, 2, "drip: unexpected argument 'now' (try --help)"},
        ErrorCase{"bad_colour", {"--colour=sepia"}, 80, 25, 2,
                  "drip: unknown colour mode 'sepia' (auto, palette, truecolor or 256)"},
        ErrorCase{"missing_screen", {"--screen", "/nonexistent.ans"}, 80, 25, 1,
                  "drip: /nonexistent.ans: No such file or directory"},
        ErrorCase{"screen_without_value", {"--screen"}, 80, 25, 2, "drip: --screen needs a value"},
        ErrorCase{"recorder_option_alone", {"--frame", "3"}, 80, 25, 2, "drip: --frame needs --record"},
        ErrorCase{"record_is_no_screen_file", {"--screen", "--record", "x.gif"}, 80, 25, 2,
                  "drip: --screen needs a value"},
        ErrorCase{"dumb_terminal", {}, 80, 25, 1, "drip: TERM is dumb: this terminal cannot show the show", "dumb"},
        // A hostile name sets no title and clears nothing: its control characters are shown.
        ErrorCase{"screen_name_with_escapes", {"--screen", "/x\x1B]0;PWNED\a\x1B[2J"}, 80, 25, 1,
                  "drip: /x^[]0;PWNED^G^[[2J: No such file or directory"},
        ErrorCase{"record_name_with_escapes", {"--record", "/nonexistent/\x1B]0;PWNED\a.gif"}, 80, 25, 2,
                  "drip: /nonexistent/^[]0;PWNED^G.gif: cannot write there (No such file or directory)"},
        ErrorCase{"font_name_with_escapes", {"--record", "x.gif", "--font", "/x\x1B[2J.psf"}, 80, 25, 2,
                  "drip: /x^[[2J.psf: No such file or directory"},
        ErrorCase{"option_with_escapes", {"--\x1B[2J"}, 80, 25, 2, "drip: unknown option '--^[[2J' (try --help)"},
        ErrorCase{"colour_with_escapes", {"--colour=\x1B]0;PWNED\a"}, 80, 25, 2,
                  "drip: unknown colour mode '^[]0;PWNED^G' (auto, palette, truecolor or 256)"},
        ErrorCase{"name_with_c1_and_a_stray_byte", {"--screen", "/x\xC2\x9B" "2J\xFF"}, 80, 25, 1,
                  "drip: /x\\xc2\\x9b2J\\xff: No such file or directory"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(Pty, TermLinuxOnAPseudoTerminalGetsNoConsolePaletteStrings) {
  Answers answers;
  answers.env = {{"TERM", "linux"}};
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  EndWithKey(run, "q");
  EXPECT_EQ(run.Output().find("\x1B]P"), std::string::npos);
  EXPECT_EQ(run.Output().find("\x1B]R"), std::string::npos);
  // A console reached through ssh would print questions: none are asked.
  EXPECT_EQ(run.Output().find("\x1B]4;0;?"), std::string::npos);
  EXPECT_EQ(StreamProblems({run.Output()}), "");
}

// A 16 MiB screen file that is one escape sequence of 16.7 million parameters.
class HugeSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/drip-parameters-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    std::string text = "\x1B[" + std::string((16 << 20) - 4, ';') + "m";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  void TearDown() override {
    if (!path_.empty()) unlink(path_.c_str());
  }
  std::string path_;
};

TEST_F(HugeSequence, PlaysInAFewTimesItsSize) {
  Answers answers;
  answers.address_space = rlim_t{128} << 20;
  PtyRun run({"--screen", path_}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  EndWithKey(run, "q");
}

TEST_F(HugeSequence, TooLittleMemoryIsOneLineBeforeTheScreenIsTouched) {
  Answers answers;
  answers.address_space = rlim_t{20} << 20;
  PtyRun run({"--screen", path_}, 80, 25, answers);
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 1);
  EXPECT_EQ(run.Output(), "drip: " + path_ + ": not enough memory to read it\r\n");
  EXPECT_TRUE(run.ModeAsBefore());
}

// Runs drip with its output into a pipe, as `drip > file` would.
std::string RunToPipe(const std::vector<std::string>& args, int& code) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    setsid();  // no controlling terminal
    std::vector<char*> argv;
    std::string path = DRIP_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

TEST(CommandLine, OutputThatIsNoTerminalIsRefused) {
  int code;
  EXPECT_EQ(RunToPipe({}, code), "drip: standard output is not a terminal\n");
  EXPECT_EQ(code, 1);
}

TEST(CommandLine, HelpAndVersion) {
  int code;
  std::string help = RunToPipe({"--help"}, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(help.rfind("Usage: drip", 0), 0u) << help;
  for (const char* option : {"--screen", "--colour", "--record", "--frame", "--seed", "--key-after", "--font"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  std::string version = RunToPipe({"--version"}, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(version.rfind("drip ", 0), 0u) << version;
  EXPECT_EQ(version.back(), '\n');
}

// The show goes on cycling: not ended by anything the terminal sent.
void ExpectStillCycling(PtyRun& run) {
  ASSERT_TRUE(run.Until(After(ReplyEndMs / 1000.0 + 0.3)));
  EXPECT_FALSE(run.Exited()) << "the show ended by itself";
  EXPECT_TRUE(ArtworkInPlace(run.Screen()));
  EXPECT_FALSE(run.Screen().CursorVisible());
}

// GNU screen in another terminal: it answers the attributes at once, no
// colour, and passes the background query on to the terminal outside, whose
// answer comes long after; keys may come before it, after it, with it.
struct MultiplexerCase {
  const char* name;
  bool byte_at_a_time;
  bool held;  // sent by the test, between the keys
  std::string before, after;  // typed with it, in the same write
  std::string shell_reads;
};

void PrintTo(const MultiplexerCase& c, std::ostream* os) { *os << c.name; }

class Multiplexer : public ::testing::TestWithParam<MultiplexerCase> {};

TEST_P(Multiplexer, ItsLateAnswersAreNoKeysAndItGetsTheColoursItShows) {
  const MultiplexerCase& c = GetParam();
  if (!c.after.empty() && !CanGiveInputBack()) GTEST_SKIP() << "the kernel refuses TIOCSTI here";
  Answers answers;
  answers.multiplexer = true;
  answers.late_byte_at_a_time = c.byte_at_a_time;
  if (c.held) answers.late_ms = -1;
  answers.env = {{"TERM", "screen.xterm-256color"}};
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  // No 24-bit colour, which GNU screen shows only with truecolor on: the 256 colours' cube and greys.
  CellColour art = run.Screen().Foreground(3, 3);
  EXPECT_TRUE(art.indexed && art.index >= 16) << art.index;
  if (c.held) {
    run.SendLate(c.before, c.after);
  } else {
    ExpectStillCycling(run);
    run.Type(c.before);
  }
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run);
  EXPECT_EQ(run.Queued(), c.shell_reads);
  EXPECT_EQ(StreamProblems({run.Output()}), "");
}

INSTANTIATE_TEST_SUITE_P(
    GnuScreen, Multiplexer,
    ::testing::Values(MultiplexerCase{"answer_in_the_melt", false, false, "q", "", ""},
                      MultiplexerCase{"answer_one_byte_at_a_time", true, false, "q", "", ""},
                      MultiplexerCase{"answer_between_keys", false, true, "q", "ls\n", "ls\n"},
                      MultiplexerCase{"answer_before_the_key", false, true, "", "q", ""}),
    [](const ::testing::TestParamInfo<MultiplexerCase>& info) { return info.param.name; });

// Replies that never end, end in the one-byte ST, are cut short or run too
// long, sent right after the terminal's answers: none is a key, none
// swallows the keys after it, none reaches the shell.
struct BrokenCase {
  const char* name;
  std::string reply;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenReply : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenReply, NeitherEndsTheShowNorSwallowsTheKeyThatDoes) {
  Answers answers;
  answers.typed_after_replies = GetParam().reply;
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  ExpectStillCycling(run);
  run.Type("qls\n");
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run);
  ExpectPaletteRestored(run.Screen());
  EXPECT_EQ(run.Queued(), "ls\n");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BrokenReply,
    ::testing::Values(BrokenCase{"osc_without_end", "\x1B]4;0;rgb:00/00/00"},
                      BrokenCase{"osc_ended_by_c1_st", "\x1B]4;0;rgb:0000/0000/0000\x9C"},
                      BrokenCase{"csi_cut_short", "\x1B[?62;22"},
                      BrokenCase{"osc_too_long", "\x1B]4;0;rgb:" + std::string(3000, 'f') + "\a"},
                      BrokenCase{"osc_too_long_without_end", "\x1B]4;0;rgb:" + std::string(3000, 'f')}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// Two megabytes pasted while drip starts, with a terminal that answers and
// one that answers nothing: the show starts, keys stay bounded in memory,
// the input queue's worth goes back and the rest is named in one line.
class Flood : public ::testing::TestWithParam<bool> {};

TEST_P(Flood, IsHeldInBoundedMemoryAndWhatCannotGoBackIsNamed) {
  if (!CanGiveInputBack()) GTEST_SKIP() << "the kernel refuses TIOCSTI here";
  Answers answers;
  answers.silent = GetParam();
  answers.typed_ahead = std::string(1000, 'x');
  answers.flood = 2 << 20;
  PtyRun run({}, 80, 25, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  ASSERT_TRUE(run.Exit());
  printf("peak memory with a 2 MiB paste%s: %ld KiB\n", GetParam() ? ", the terminal silent" : "",
         run.PeakMemoryKib());
  EXPECT_LT(run.PeakMemoryKib(), 32 * 1024);
  ExpectExited(run.Status(), 0);
  ExpectHandedBack(run, 1);
  size_t at = run.Output().find("drip: ");
  ASSERT_NE(at, std::string::npos) << "no line names the keys dropped";
  std::string note = run.Output().substr(at);
  EXPECT_EQ(note.rfind("drip: the input queue is full; dropped: yyyy", 0), 0u) << note;
  EXPECT_EQ(note.find('\n'), note.size() - 1) << "one line";
  // The shell gets what was typed before drip started first, in order.
  EXPECT_EQ(run.Queued().substr(0, 256), std::string(256, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Paste, Flood, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "silent_terminal" : "answering_terminal");
                         });

// A colour and the background set to a test value and read back: a terminal
// that tells its colours but takes none gets the mode that works there, and
// every value is put back exactly.
struct CheckCase {
  const char* name;
  std::vector<std::string> args;
  bool ignore_colours, ignore_background;
  bool indexed16;  // drawn in the sixteen colours (else 24-bit or the 256)
  bool cube;       // drawn in the 256 colours' cube and greys
  bool border_as_background;
  bool first_pair_only = false;  // takes only the first colour an OSC 4 sets
  bool high_byte = false, answers_after_reading = false;  // as in Answers
};

// Palette entries that differ from `before` in the terminal now.
int ChangedEntries(const VtermScreen& screen, const std::vector<std::string>& before) {
  int changed = 0;
  for (int i = 0; i < 16; ++i) changed += !SameColour(screen.PaletteValue(i), before[i]);
  return changed;
}

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class SetAndReadBack : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SetAndReadBack, PicksTheModeThatWorksAndPutsEveryValueBack) {
  const CheckCase& c = GetParam();
  Answers answers;
  answers.ignore_colour_sets = c.ignore_colours;
  answers.ignore_background_sets = c.ignore_background;
  answers.first_pair_only = c.first_pair_only;
  answers.high_byte = c.high_byte;
  answers.answers_after_reading = c.answers_after_reading;
  PtyRun run(c.args, 100, 30, answers);
  ASSERT_TRUE(run.Until(ArtworkInPlace));
  if (c.indexed16) {
    // The background and the artwork's three colours go on changing in the terminal's palette.
    std::vector<std::string> before;
    for (int i = 0; i < 16; ++i) before.push_back(run.Screen().PaletteValue(i));
    EXPECT_TRUE(run.Until([&](VtermScreen& s) { return ChangedEntries(s, before) >= 4; }))
        << ChangedEntries(run.Screen(), before) << " entries changed";
  }
  CellColour art = run.Screen().Foreground(3, 3);
  EXPECT_EQ(art.indexed && art.index < 16, c.indexed16);
  EXPECT_EQ(art.indexed && art.index >= 16, c.cube);
  // The border: the default background, or painted into the margins.
  EXPECT_EQ(run.Screen().Background(0, 90).is_default, c.border_as_background);
  if (!c.indexed16) {
    EXPECT_PRED2(SameColour, run.Screen().PaletteValue(TestColourIndex), UserColourValues[TestColourIndex]);
  }
  EndWithKey(run, "q");
  ExpectPaletteRestored(run.Screen());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SetAndReadBack,
    ::testing::Values(CheckCase{"takes_both", {}, false, false, true, false, true},
                      CheckCase{"takes_one_colour_an_osc", {}, false, false, true, false, true, true},
                      CheckCase{"tells_the_high_byte", {}, false, false, true, false, true, false, true},
                      CheckCase{"answers_once_all_is_read", {}, false, false, true, false, true, false, false, true},
                      CheckCase{"takes_no_colour", {}, true, true, false, false, false},
                      CheckCase{"takes_no_background", {}, false, true, true, false, false},
                      CheckCase{"truecolor_asked", {"--colour=truecolor"}, false, false, false, false, true},
                      CheckCase{"256_asked", {"--colour=256"}, false, false, false, true, true}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

}  // namespace
