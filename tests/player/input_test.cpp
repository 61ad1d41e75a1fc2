// Terminal input: keystrokes and replies, and what the player takes of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/control_string.h"
#include "player/input.h"
#include "player/keyboard.h"
#include "player/query.h"

namespace {

// Checks terminal input from single byte sequences up to the reader that works on a file
// descriptor. The first tests decode strings directly, comparing the bytes used and the event that
// comes out; the next feed whole replies to a parser and look at the report it fills. The last
// ones type into a pipe, let the reader sort keys from replies, and check both what reaches the
// machine and what is still unread in the pipe. Deadlines for awaited replies are absolute
// milliseconds on the monotonic clock, so a test adds its wait to the present time.
int64_t Soon(int ms) { return MonotonicNs() / 1000000 + ms; }

struct KeyCase {
  const char* name;
  std::string bytes;
  // True when no more bytes will come, which settles an ambiguous beginning: a lone Escape uses 0
  // bytes while more may follow, and 1 byte as the Escape key once the input is complete.
  bool complete;
  // Zero means the decoder waits for more bytes; the event is then not checked.
  size_t used;
  // Scan code in the high byte, character in the low one: 0x1E61 is scan code 0x1E with 'a'
  // (0x61). Arrow and function keys have a zero low byte, as 0x4800 for up, and é comes as its
  // CP437 code 0x82 with no scan code.
  uint16_t key;
  bool replies_owed = false;
};

class Keystrokes : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keystrokes, AreOneEventEach) {
  const KeyCase& c = GetParam();
  InputEvent event;
  EXPECT_EQ(DecodeInput(c.bytes, {.complete = c.complete, .replies_expected = c.replies_owed}, event), c.used);
  if (c.used > 0) {
    EXPECT_EQ(event.kind, InputEvent::Key);
    EXPECT_EQ(event.key, c.key);
  }
}

// Malformed UTF-8 still comes out as a key event, with key 0, so that input moves on. A bad lead
// byte uses itself alone: in E2 'x' one byte goes and the 'x' is left to be decoded next. A valid
// beginning cut off by the end of input, E2 96, goes as one event of two bytes.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Keystrokes,
    ::testing::Values(KeyCase{"letter", "ab", false, 1, 0x1E61},
                      KeyCase{"enter", "\r", false, 1, 0x1C0D},
                      KeyCase{"space", " ", false, 1, 0x3920},
                      KeyCase{"control_c", "\x03", false, 1, 0x2E03},
                      KeyCase{"backspace", "\x7F", false, 1, 0x0E08},
                      KeyCase{"utf8_e_acute", "\xC3\xA9x", false, 2, 0x0082},
                      KeyCase{"utf8_cut_waits", "\xC3", false, 0, 0},
                      KeyCase{"utf8_cut_at_the_end", "\xE2\x96", true, 2, 0},
                      KeyCase{"stray_continuation_byte", "\xA9x", false, 1, 0},
                      KeyCase{"overlong_slash", "\xC0\xAFx", false, 1, 0},
                      KeyCase{"surrogate_half", "\xED\xA0\x80", false, 1, 0},
                      KeyCase{"lead_then_letter", "\xE2x", false, 1, 0},
                      KeyCase{"up_arrow", "\x1B[Ax", false, 3, 0x4800},
                      KeyCase{"application_f1", "\x1BOP", false, 3, 0x3B00},
                      KeyCase{"f5", "\x1B[15~", false, 5, 0x3F00},
                      KeyCase{"modified_right", "\x1B[1;5C", false, 6, 0x4D00},
                      // Escape and a letter are two keys: the letter is the shell's.
                      KeyCase{"escape_then_letter", "\x1Bx", false, 1, 0x011B},
                      KeyCase{"escape_then_o", "\x1BO", true, 1, 0x011B},
                      KeyCase{"escape_then_bracket_key", "\x1B]x", false, 1, 0x011B},
                      KeyCase{"escape_then_p", "\x1BPq", false, 1, 0x011B},
                      KeyCase{"lone_escape_waits", "\x1B", false, 0, 0},
                      KeyCase{"lone_escape_at_end", "\x1B", true, 1, 0x011B},
                      KeyCase{"escape_escape", "\x1B\x1B", false, 1, 0x011B}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The 'k' behind each reply shows that decoding stops at the reply's own end, be it BEL, ESC
// backslash or a final letter, and leaves the key after it alone.
TEST(Replies, AreNoKeystrokes) {
  for (std::string reply : {"\x1B]4;1;rgb:cccc/0000/0000\a", "\x1B]11;rgb:00/00/00\x1B\\", "\x1B[?1;2c",
                            "\x1B[?2026;2$y"}) {
    InputEvent event;
    EXPECT_EQ(DecodeInput(reply + "k", {.replies_expected = true}, event), reply.size());
    EXPECT_EQ(event.kind, InputEvent::Reply);
    EXPECT_EQ(event.reply, reply);
  }
}

struct ColourValueCase {
  const char* value;
  bool ok;
  Rgb8 colour;
};

class ColourValues : public ::testing::TestWithParam<ColourValueCase> {};

TEST_P(ColourValues, ReadAsTerminalsWriteThem) {
  // A starting value that none of the good cases expects, so a parser that returned true without
  // storing a colour would fail.
  Rgb8 colour{1, 2, 3};
  EXPECT_EQ(ParseColourValue(GetParam().value, colour), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(colour, GetParam().colour);
  }
}

// Components of one to four hex digits are scaled to the full range rather than shifted: a single
// 8 is 8/15 of 255, so 136, while 8080 is 32896/65535 of 255, so 128. Five digits, a missing
// component or a non-hex digit reject the whole value.
INSTANTIATE_TEST_SUITE_P(
    Forms, ColourValues,
    ::testing::Values(ColourValueCase{"rgb:ffff/8080/0000", true, {255, 128, 0}},
                      ColourValueCase{"rgb:ff/80/00", true, {255, 128, 0}},
                      ColourValueCase{"rgb:f/8/0", true, {255, 136, 0}},
                      ColourValueCase{"rgb:2e2e/3434/3636", true, {46, 52, 54}},
                      ColourValueCase{"#2e3436", true, {46, 52, 54}},
                      ColourValueCase{"rgb:ff/80", false, {}},
                      ColourValueCase{"rgb:ffg/0/0", false, {}},
                      ColourValueCase{"rgb:12345/0/0", false, {}},
                      ColourValueCase{"red", false, {}}));

TEST(Report, IndexedRepliesInEitherFormGiveTheColourAndItsExactValue) {
  TerminalReport report;
  ReplyParser parser(report);
  EXPECT_TRUE(parser.Parse("\x1B]4;1;rgb:cdcd/0000/0000\a"));
  EXPECT_TRUE(parser.Parse("\x1B]4;12;rgb:5c/5c/ff\x1B\\"));
  EXPECT_TRUE(parser.Parse("\x1B]11;rgb:1010/1818/2020\a"));
  EXPECT_TRUE(parser.Parse("\x1B[?2026;2$y"));
  EXPECT_TRUE(parser.Parse("\x1B[?62;22c"));
  parser.Finish();
  EXPECT_TRUE(report.colour_known[1]);
  EXPECT_EQ(report.colour[1], (Rgb8{0xCD, 0, 0}));
  // The value is kept as the terminal wrote it, four digits per component, beside the 8-bit
  // colour.
  EXPECT_EQ(report.colour_value[1], "rgb:cdcd/0000/0000");
  EXPECT_EQ(report.colour[12], (Rgb8{0x5C, 0x5C, 0xFF}));
  EXPECT_FALSE(report.colour_known[2]);
  EXPECT_EQ(report.background_value, "rgb:1010/1818/2020");
  EXPECT_TRUE(report.synchronized);
  EXPECT_EQ(report.device_attributes, 1);
}

TEST(Report, SynchronizedOutputOnlyWhenTheModeCanChange) {
  // In a mode report 1 is set and 2 is reset, both changeable; 0 is an unknown mode, 3 and 4 are
  // permanently set or reset.
  for (auto [value, expected] : {std::pair{"0", false}, {"1", true}, {"2", true}, {"3", false}, {"4", false}}) {
    TerminalReport report;
    ReplyParser parser(report);
    parser.Parse(std::string("\x1B[?2026;") + value + "$y");
    EXPECT_EQ(report.synchronized, expected) << value;
  }
}

TEST(Report, ColoursWithoutIndexCountOnlyWhenAllSixteenCame) {
  TerminalReport all;
  ReplyParser all_parser(all);
  // The replies carry no index, so their order gives it: the sixteenth has the text "25" and must
  // land in colour 15.
  for (int i = 0; i < 16; ++i) all_parser.Parse("\x1B]4;rgb:" + std::to_string(10 + i) + "/00/00\a");
  all_parser.Finish();
  EXPECT_TRUE(all.AllColoursKnown());
  EXPECT_EQ(all.colour_value[15], "rgb:25/00/00");

  // tmux 3.3 answers some: which ones only the one-by-one round tells.
  TerminalReport some;
  ReplyParser parser(some);
  parser.Parse("\x1B]4;rgb:0000/0000/0000\a");
  parser.Parse("\x1B]4;rgb:cdcd/0000/0000\a");
  parser.Parse("\x1B[?1;2c");
  parser.Finish();
  EXPECT_EQ(parser.Unindexed(), 2);
  EXPECT_FALSE(some.colour_known[0]);
  // From here a device attributes reply closes the question for one colour. The first comes with
  // no colour before it, so colour 0 stays unknown and the next value belongs to colour 1.
  parser.StartOneByOne();
  parser.Parse("\x1B[?1;2c");  // colour 0 unanswered
  parser.Parse("\x1B]4;rgb:cdcd/0000/0000\a");
  parser.Parse("\x1B[?1;2c");
  EXPECT_FALSE(some.colour_known[0]);
  EXPECT_TRUE(some.colour_known[1]);
  EXPECT_EQ(some.colour_value[1], "rgb:cdcd/0000/0000");
}

class Pipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    // Without this, a read from the empty pipe would block the test, since the write end is still
    // open.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Type(const std::string& s) { ASSERT_EQ(write(fds_[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Takes what it returns out of the pipe; an empty pipe and end of input both give an empty
  // string.
  std::string Left() {
    char buffer[256];
    ssize_t n = read(fds_[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }
  int fds_[2] = {-1, -1};
};

// Bytes beyond the first key must stay in the descriptor, where whoever reads it next can still
// find them.
TEST_F(Pipe, OneKeystrokeIsTakenAndTheRestStaysQueued) {
  KeyReader keys(fds_[0]);
  Type("x\x1B[Ay");
  model::Machine machine;
  keys.Pump(machine, false);
  ASSERT_EQ(machine.KeysWaiting(), 1);
  EXPECT_EQ(machine.QueuedKeys()[0], 0x2D78);
  keys.Pump(machine, false);  // the show has not taken it: nothing more is read
  EXPECT_EQ(machine.KeysWaiting(), 1);
  EXPECT_EQ(Left(), "\x1B[Ay");
}

TEST_F(Pipe, LateRepliesAreSkipped) {
  KeyReader keys(fds_[0]);
  Type("\x1B[?1;2cq");
  model::Machine machine;
  keys.Pump(machine, false);
  ASSERT_EQ(machine.KeysWaiting(), 1);
  EXPECT_EQ(machine.QueuedKeys()[0], 0x1071);
}

TEST_F(Pipe, EndOfInputCountsAsAKeystroke) {
  close(fds_[1]);
  // Keeps TearDown from closing the same descriptor twice.
  fds_[1] = -1;
  KeyReader keys(fds_[0]);
  model::Machine machine;
  keys.Pump(machine, false);
  ASSERT_EQ(machine.KeysWaiting(), 1);
  EXPECT_EQ(machine.QueuedKeys()[0], EndOfInputKey);
}

// With a reply owed, the reader takes all there is at once and holds the keys found around the
// replies. Two replies come though one was expected: the count is down to 0 after the device
// attributes reply. The held 'a' then reaches the machine before the later 'b'.
TEST_F(Pipe, KeysReadWithTheRepliesComeFirstAndTheRestIsReadInOneCall) {
  KeyReader keys(fds_[0]);
  Type("a\x1B]4;1;rgb:cd/00/00\a\x1B[?1;2cb");
  keys.Expect(1);
  std::string reply;
  ASSERT_TRUE(keys.ReadReply(Soon(100), reply));
  EXPECT_EQ(reply, "\x1B]4;1;rgb:cd/00/00\a");
  ASSERT_TRUE(keys.ReadReply(Soon(100), reply));
  EXPECT_EQ(reply, "\x1B[?1;2c");
  EXPECT_EQ(keys.Owed(), 0);
  EXPECT_EQ(Left(), "") << "everything there came in one read";
  model::Machine machine;
  keys.Pump(machine, false);
  ASSERT_EQ(machine.KeysWaiting(), 1);
  EXPECT_EQ(machine.QueuedKeys()[0] & 0xFF, 'a');
}

TEST_F(Pipe, KeysThatCannotGoBackAreDroppedWithAllTypedAfterThem) {
  // A pipe takes no keys back, as a kernel that refuses TIOCSTI.
  KeyReader keys(fds_[0]);
  Type("zecho\x1B[?1;2c");
  EXPECT_FALSE(keys.CanGiveBack());
  keys.Expect(1);
  std::string reply;
  ASSERT_TRUE(keys.ReadReply(Soon(100), reply));
  model::Machine machine;
  keys.Pump(machine, false);
  EXPECT_EQ(machine.QueuedKeys()[0] & 0xFF, 'z');
  // This is still in the pipe when the keys are given back. Left there after "echo" was dropped,
  // it would reach the shell as a command of its own, so it is read and dropped too.
  Type(" EARLY\r");
  EXPECT_EQ(keys.GiveBack(), "drip: the system lets no keys go back to the shell; dropped: echo EARLY^M\n");
  EXPECT_EQ(Left(), "");
  EXPECT_EQ(VisibleText("echo EARLY\r\x1B\x7F"), "echo EARLY^M^[^?");
}

TEST_F(Pipe, LateRepliesAreTakenOutAndTheKeysAroundThemKept) {
  KeyReader keys(fds_[0]);
  keys.Expect(1);
  Type("q\x1B]11;rgb:0/0/0\a\x1B[?62c");
  keys.SkipLateReplies();
  EXPECT_EQ(keys.Owed(), 0);
  Type("\x1B[Ax");  // no replies owed: read a key at a time
  model::Machine machine;
  keys.Pump(machine, false);
  EXPECT_EQ(machine.QueuedKeys()[0] & 0xFF, 'q');
  // Empties the machine's queue; while a key waits there, Pump reads nothing more.
  machine.ReadKey();
  keys.Pump(machine, false);
  EXPECT_EQ(machine.QueuedKeys()[0], 0x4800);
  EXPECT_EQ(Left(), "x") << "read no further than the arrow key needed";
}

// The first half must outlive the failed wait inside the reader, so that the second call joins it
// to the rest.
TEST_F(Pipe, AReplyCutBetweenTwoReadsStaysOneReply) {
  KeyReader keys(fds_[0]);
  keys.Expect(1);
  Type("\x1B]4;1;rgb:cd");
  std::string reply;
  EXPECT_FALSE(keys.ReadReply(Soon(50), reply)) << "half a reply is no reply yet";
  Type("/00/00\a\x1B[?62c");
  ASSERT_TRUE(keys.ReadReply(Soon(50), reply));
  EXPECT_EQ(reply, "\x1B]4;1;rgb:cd/00/00\a");
  ASSERT_TRUE(keys.ReadReply(Soon(50), reply));
  EXPECT_EQ(keys.Owed(), 0);
  EXPECT_EQ(keys.GiveBack(), "") << "no part of it is a key";
}

}  // namespace
