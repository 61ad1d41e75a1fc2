// From what a terminal answers to how the show is drawn there and what gives
// the terminal back: each terminal's replies as they came on this kind of machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/colour_match.h"
#include "host/rgb8.h"
#include "player/query.h"
#include "player/setup.h"

namespace {

struct Terminal {
  const char* name;
  std::vector<std::string> replies;
  const char* konsole_version;  // KONSOLE_VERSION in the environment, or null
  const char* tmux;             // TMUX in the environment, or null
  ColourMode mode;              // what auto picks
  bool border_as_background;
  bool erase_in_colour;
  // What reading a colour and the background back after setting them gives: the old value.
  bool ignores_colour_sets = false, ignores_background_sets = false;
  const char* term = "xterm-256color";
  const char* colorterm = nullptr;
  const char* tilix_id = nullptr;  // TILIX_ID in the environment
  bool erase_fills_background = true;
  bool may_answer_late = false;  // answers not given in time may come as late as the end
};

const char* KonsoleVersion = nullptr;
const char* Tmux = nullptr;
const char* Term = nullptr;
const char* Colorterm = nullptr;
const char* TilixId = nullptr;
char* TestEnvironment(const char* name) {
  if (strcmp(name, "TILIX_ID") == 0) return const_cast<char*>(TilixId);
  if (strcmp(name, "KONSOLE_VERSION") == 0) return const_cast<char*>(KonsoleVersion);
  if (strcmp(name, "TMUX") == 0) return const_cast<char*>(Tmux);
  if (strcmp(name, "TERM") == 0) return const_cast<char*>(Term);
  if (strcmp(name, "COLORTERM") == 0) return const_cast<char*>(Colorterm);
  return nullptr;
}

std::string Reported(Rgb8 c) {
  char text[32];
  snprintf(text, sizeof text, "rgb:%02x%02x/%02x%02x/%02x%02x", c.red, c.red, c.green, c.green, c.blue, c.blue);
  return text;
}

// The set-and-ask-back check as the terminal answers it.
void Check(const Terminal& t, TerminalReport& report, ReplyParser& parser) {
  bool colours = report.AllColoursKnown(), background = report.background_known;
  if (!colours && !background) return;
  parser.StartCheck(colours, background);
  Rgb8 colour = report.colour[TestColourIndex], back = report.background;
  if (colours)
    parser.Parse("\x1B]4;" + std::to_string(TestColourIndex) + ";" +
                 Reported(t.ignores_colour_sets ? colour : TestValue(colour)) + "\a");
  if (background) parser.Parse("\x1B]11;" + Reported(t.ignores_background_sets ? back : TestValue(back)) + "\a");
  parser.Parse("\x1B[?62;22c");
  parser.FinishCheck();
}

std::vector<std::string> Palette(const std::string& end) {
  std::vector<std::string> r;
  for (int i = 0; i < 16; ++i) r.push_back("\x1B]4;" + std::to_string(i) + ";rgb:cdcd/0000/0000" + end);
  return r;
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Terminals : public ::testing::TestWithParam<Terminal> {};

TEST_P(Terminals, GetTheModeTheyDrawInAndABorderTheyCanBeGivenBackFrom) {
  const Terminal& t = GetParam();
  TerminalReport report;
  ReplyParser parser(report);
  for (const std::string& r : t.replies) EXPECT_TRUE(parser.Parse(r)) << r;
  parser.Finish();
  Check(t, report, parser);
  KonsoleVersion = t.konsole_version;
  Tmux = t.tmux;
  Term = t.term;
  Colorterm = t.colorterm;
  TilixId = t.tilix_id;
  TerminalSetup setup = SetupFor(report, ColourChoice::Auto, false, 100, 30, TestEnvironment);
  EXPECT_EQ(setup.mode, t.mode);
  EXPECT_EQ(setup.border_as_background, t.border_as_background);
  EXPECT_EQ(setup.erase_in_colour, t.erase_in_colour);
  EXPECT_EQ(setup.erase_fills_background, t.erase_fills_background);
  EXPECT_EQ(MayAnswerLate(report, TestEnvironment), t.may_answer_late);
  std::string restore = RestoreColours(setup, report);
  // The default background is set back only where it was told, and never reset to a guess.
  EXPECT_EQ(restore.find("\x1B]111"), std::string::npos);
  EXPECT_EQ(restore.find("\x1B]11;") != std::string::npos, t.border_as_background);
  EXPECT_EQ(restore.find("rgb:"), std::string::npos) << "every terminal takes #rrrrggggbbbb";
  // Asked for, palette mode is palette mode anywhere.
  EXPECT_EQ(SetupFor(report, ColourChoice::Palette, false, 100, 30, TestEnvironment).mode, ColourMode::Palette);
}

const std::vector<std::string> XtermAnswers =
    With(Palette("\a"), {"\x1B]11;rgb:ffff/ffff/ffff\a", "\x1BP>|XTerm(379)\x1B\\", "\x1B[>41;379;0c"});
const std::vector<std::string> KonsoleColours = With(Palette("\a"), {"\x1B]11;rgb:2323/2626/2727\a"});

INSTANTIATE_TEST_SUITE_P(
    AsTheyAnswer, Terminals,
    ::testing::Values(
        Terminal{"xterm", XtermAnswers, nullptr, nullptr, ColourMode::Palette, true, true},
        // No default background told: the border is painted, the background left alone.
        Terminal{"urxvt", With(Palette("\a"), {"\x1B[>85;95;0c"}), nullptr, nullptr, ColourMode::Palette, false,
                 true},
        // Takes OSC 4 colours, reports them back, but draws with its own.
        Terminal{"konsole", With(KonsoleColours, {"\x1BP>|Konsole 22.12.3\x1B\\", "\x1B[>1;115;0c"}), "221203",
                 nullptr, ColourMode::Truecolour, true, true},
        Terminal{"konsole_without_a_name", With(KonsoleColours, {"\x1B[>1;115;0c"}), "221203", nullptr,
                 ColourMode::Truecolour, true, true},
        // Another terminal with the same attributes, where no konsole set its variable.
        Terminal{"same_attributes_elsewhere", With(KonsoleColours, {"\x1B[>1;115;0c"}), nullptr, nullptr,
                 ColourMode::Palette, true, true},
        // tmux started from konsole: the answers are tmux's.
        Terminal{"tmux_in_konsole", With(Palette("\a"), {"\x1BP>|tmux 3.3a\x1B\\", "\x1B[>84;0;0c"}), "221203",
                 "/tmp/tmux-0/default,1,0", ColourMode::Palette, false, false},
        Terminal{"tmux_silent", {"\x1BP>|tmux 3.3a\x1B\\", "\x1B[>84;0;0c"}, nullptr, "/tmp/tmux-0/default,1,0",
                 ColourMode::Truecolour, false, false},
        // Answers nothing and says nothing of 24-bit colour: the 256 colours.
        Terminal{"silent", {}, nullptr, nullptr, ColourMode::Cube256, false, true},
        Terminal{"silent_with_colorterm", {}, nullptr, nullptr, ColourMode::Truecolour, false, true, false, false,
                 "xterm-256color", "truecolor"},
        // GNU screen answers the attributes itself and no colour: 24-bit colour only where COLORTERM says so.
        // It also erases to the default background, not the pen's.
        Terminal{"gnu_screen", {"\x1B[>83;40900;0c"}, nullptr, nullptr, ColourMode::Cube256, false, true, false,
                 false, "screen.xterm-256color", nullptr, nullptr, false, true},
        Terminal{"gnu_screen_truecolor_on", {"\x1B[>83;40900;0c"}, nullptr, nullptr, ColourMode::Truecolour, false,
                 true, false, false, "screen.xterm-256color", "truecolor", nullptr, false, true},
        // TERM=screen outside GNU screen, telling its background but not that it shows 24-bit colour.
        Terminal{"term_screen", {"\x1B]11;rgb:0000/0000/0000\a"}, nullptr, nullptr, ColourMode::Cube256, true, true,
                 false, false, "screen"},
        // Tells its colours but takes no new ones, nor a new background.
        Terminal{"zutty", XtermAnswers, nullptr, nullptr, ColourMode::Truecolour, false, true, true, true},
        // Takes new colours, but no new background: the border is painted.
        Terminal{"takes_no_background", XtermAnswers, nullptr, nullptr, ColourMode::Palette, false, true, false,
                 true},
        // Reports the background set as set, and goes on drawing its own.
        Terminal{"tilix", With(Palette("\a"), {"\x1B]11;rgb:ffff/ffff/ffff\a", "\x1B[>65;7006;1c"}), nullptr, nullptr,
                 ColourMode::Palette, false, true, false, false, "xterm-256color", "truecolor",
                 "066fcc85-35d1-4b9d-ab54-8bea3eac6f0c"},
        // The same terminal library elsewhere draws the background it is given.
        Terminal{"gnome_terminal", With(Palette("\a"), {"\x1B]11;rgb:ffff/ffff/ffff\a", "\x1B[>65;7006;1c"}),
                 nullptr, nullptr, ColourMode::Palette, true, true, false, false, "xterm-256color", "truecolor"}),
    [](const ::testing::TestParamInfo<Terminal>& info) { return info.param.name; });

// All sixteen colours set by one OSC 4 and read back: where all took, a
// frame's colours go in one OSC 4; elsewhere one each.
struct TogetherCase {
  const char* name;
  std::vector<std::string> answers;  // to the check, after the single test colour read back as set
  ColourChoice choice;
  bool linux_console;
  bool together;
};

void PrintTo(const TogetherCase& c, std::ostream* os) { *os << c.name; }

class ColoursTogether : public ::testing::TestWithParam<TogetherCase> {};

TEST_P(ColoursTogether, OnlyWhereAllColoursOfOneOscTook) {
  const TogetherCase& c = GetParam();
  TerminalReport report;
  ReplyParser parser(report);
  for (const std::string& r : XtermAnswers) parser.Parse(r);
  parser.Finish();
  parser.StartCheck(true, false);
  parser.Parse("\x1B]4;" + std::to_string(TestColourIndex) + ";" + Reported(TestValue(report.colour[TestColourIndex])) +
               "\a");
  for (const std::string& a : c.answers) EXPECT_TRUE(parser.Parse(a)) << a;
  parser.FinishCheck();
  Term = "xterm-256color";
  TerminalSetup setup = SetupFor(report, c.choice, c.linux_console, 100, 30, TestEnvironment);
  EXPECT_EQ(setup.palette_together, c.together);
}

// A colour as terminals that keep 8 bits in the high byte of 16 report it: rgb:rr00/gg00/bb00.
std::string HighByte(Rgb8 c) {
  char text[32];
  snprintf(text, sizeof text, "rgb:%02x00/%02x00/%02x00", c.red, c.green, c.blue);
  return text;
}

// The answers to the check's sixteen questions: colours from `first` on as set, all but `kept`.
std::vector<std::string> AllAnswers(int first = 0, int kept = -1, std::string (*form)(Rgb8) = Reported) {
  Rgb8 red{0xcd, 0, 0};
  std::vector<std::string> r;
  for (int i = first; i < 16; ++i)
    r.push_back("\x1B]4;" + std::to_string(i) + ";" + form(i == kept ? red : TestValue(red)) + "\a");
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Check, ColoursTogether,
    ::testing::Values(TogetherCase{"all_took", AllAnswers(), ColourChoice::Auto, false, true},
                      TogetherCase{"palette_asked", AllAnswers(), ColourChoice::Palette, false, true},
                      TogetherCase{"told_in_the_high_byte", AllAnswers(0, -1, HighByte), ColourChoice::Auto, false,
                                   true},
                      TogetherCase{"one_kept_told_in_the_high_byte", AllAnswers(0, 7, HighByte), ColourChoice::Auto,
                                   false, false},
                      // Only the first pair of an OSC 4, or only so many.
                      TogetherCase{"first_only", AllAnswers(0, 1), ColourChoice::Auto, false, false},
                      TogetherCase{"last_kept", AllAnswers(0, 15), ColourChoice::Auto, false, false},
                      TogetherCase{"last_unanswered", [] { auto r = AllAnswers(); r.pop_back(); return r; }(),
                                   ColourChoice::Auto, false, false},
                      TogetherCase{"first_unanswered", AllAnswers(1), ColourChoice::Auto, false, false},
                      TogetherCase{"truecolour_asked", AllAnswers(), ColourChoice::Truecolour, false, false},
                      TogetherCase{"linux_console", AllAnswers(), ColourChoice::Auto, true, false}),
    [](const ::testing::TestParamInfo<TogetherCase>& info) { return info.param.name; });

// A console's palette as its colour map gives it, by the console's colour
// numbers: no two levels alike, none a VGA default.
bool ColourMapOfAConsole(int, unsigned char map[48]) {
  for (int i = 0; i < 48; ++i) map[i] = static_cast<unsigned char>(7 + 5 * i);
  return true;
}
bool NoConsole(int, unsigned char*) { return false; }

Rgb8 MapColour(int i) {
  unsigned char map[48];
  ColourMapOfAConsole(0, map);
  return Rgb8{map[3 * i], map[3 * i + 1], map[3 * i + 2]};
}

// What the console's palette holds after `written`, as the console takes
// ESC ] P n rrggbb (one entry) and ESC ] R (the console's defaults back).
void ApplyConsolePalette(const std::string& written, Rgb8 palette[16], const Rgb8 defaults[16]) {
  for (size_t p = written.find("\x1B]"); p != std::string::npos; p = written.find("\x1B]", p + 1)) {
    if (written.compare(p + 2, 1, "R") == 0) {
      for (int i = 0; i < 16; ++i) palette[i] = defaults[i];
    } else if (written.compare(p + 2, 1, "P") == 0 && p + 10 <= written.size()) {
      int index = std::stoi(written.substr(p + 3, 1), nullptr, 16);
      long rgb = std::stol(written.substr(p + 4, 6), nullptr, 16);
      palette[index] = Rgb8{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
    }
  }
}

// On the Linux console: the palette read through the console's colour map is
// drawn with and given back exactly, whatever the show did to it.
TEST(ConsolePalette, IsReadFromTheConsoleAndGivenBackExactly) {
  TerminalReport report;
  ASSERT_TRUE(ReadConsolePalette(0, report, ColourMapOfAConsole));
  TerminalSetup setup = SetupFor(report, ColourChoice::Auto, true, 80, 25, TestEnvironment);
  EXPECT_EQ(setup.mode, ColourMode::Palette);
  // The show's text colours start from the console's own.
  for (int c = 0; c < 16; ++c) {
    EXPECT_TRUE(setup.known[c]) << c;
    EXPECT_EQ(setup.colour[c], MapColour(AnsiToVgaColour(c))) << c;
  }
  Rgb8 palette[16], defaults[16];
  for (int i = 0; i < 16; ++i) palette[i] = defaults[i] = Rgb8{1, 2, 3};  // as the show left it
  ApplyConsolePalette(RestoreColours(setup, report), palette, defaults);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[i], MapColour(i)) << i;
}

TEST(ConsolePalette, ATerminalThatIsNoConsoleTellsNone) {
  TerminalReport report;
  EXPECT_FALSE(ReadConsolePalette(0, report, NoConsole));
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(report.colour_known[i]) << i;
  // A pseudo-terminal, whatever TERM says, has no colour map to read.
  unsigned char map[48];
  int pty = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(pty, 0);
  EXPECT_FALSE(ReadColourMap(pty, map));
  close(pty);
}

struct Value {
  const char* reported;
  const char* given_back;
};

class ColourValues : public ::testing::TestWithParam<Value> {};

TEST_P(ColourValues, AreGivenBackInAFormEveryTerminalTakesWhereThatIsExact) {
  EXPECT_EQ(ColourToSet(GetParam().reported), GetParam().given_back);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ColourValues,
    ::testing::Values(Value{"rgb:2323/2626/2727", "#232326262727"}, Value{"rgb:ff/00/80", "#ffff00008080"},
                      Value{"rgb:f/0/8", "#ffff00008888"}, Value{"rgb:1234/5678/9abc", "#123456789abc"},
                      Value{"#1a2b3c", "#1a1a2b2b3c3c"}, Value{"#FfFfFfFfFfFf", "#ffffffffffff"},
                      Value{"rgb:000/fff/000", "#0000ffff0000"},
                      // Twelve bits that sixteen cannot hold: as reported, so nothing is rounded away.
                      Value{"rgb:abc/def/012", "rgb:abc/def/012"}, Value{"not a colour", "not a colour"}));

}  // namespace
