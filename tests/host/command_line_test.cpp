// drip's command line as a user types it: what it accepts, the one-line
// errors for what it refuses, and the --help text made from the same table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace {

// Runs argument lists through ParseCommandLine by way of Parse, which hands back the verdict, the
// filled-in line and the error text together so that a test can check all three. Tables of
// refusals fix the exact wording for bad input, while the plain tests check accepted values, the
// mode chosen and which options count as given. Later tests hold the help text against the option
// and mode tables, so a changed name, range or default has to agree in both. The last ones cover
// decimal formatting and word wrapping. Each parse starts from a fresh Parsed, so the tests can
// run in any order.
struct Parsed {
  bool ok;
  CommandLine line;
  std::string error;
};

// Takes the list by value because it puts a program name in front, where argv[0] belongs, and the
// count includes that name: {"--seed", "1"} reaches the parser as three arguments, and an empty
// list as one.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "drip");
  Parsed p;
  p.ok = ParseCommandLine(static_cast<int>(args.size()), args.data(), p.line, p.error);
  return p;
}

// The name becomes the end of a test's name, so within one table it must be unique and made of
// letters, digits and underscores, as GoogleTest requires. The arguments leave out the program
// name, which Parse adds.
struct Refusal {
  const char* name;
  std::vector<const char*> args;
  const char* error;
};

// GoogleTest finds this through the parameter's namespace and prints a failing case by its name;
// without it the report would show the struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

// Compares the whole message rather than a part of it, so a change of wording in the parser has to
// be made in both tables below as well.
TEST_P(Refused, WithOneLineNamingTheOption) {
  Parsed p = Parse(GetParam().args);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, GetParam().error);
}

// Numbers are plain decimals: a sign, a space, an exponent or a hexadecimal prefix is refused even
// where the value would fit, as 0x10 would for --fps. Limits are tried just outside, such as 0 and
// 51 for 1 to 50. A newline in the value is shown as ^J, which keeps the error on one line. The
// last case differs in kind: -1 as a word of its own is not taken as the value, so the error says
// "needs", while the joined --seed=-0 reaches the number check and gets "wants".
INSTANTIATE_TEST_SUITE_P(
    Numbers, Refused,
    ::testing::Values(
        Refusal{"leading_space", {"--record", "a.gif", "--key-after", " 5"}, "--key-after wants a number of seconds "
                                                                             "from 0 to 3600, not \" 5\""},
        Refusal{"trailing_space", {"--record", "a.gif", "--hold=5 "}, "--hold wants a number of seconds from 0 to "
                                                                      "600, not \"5 \""},
        Refusal{"plus_sign", {"--record", "a.gif", "--fps=+5"}, "--fps wants a whole number from 1 to 50, not \"+5\""},
        Refusal{"hexadecimal", {"--record", "a.gif", "--fps", "0x10"},
                "--fps wants a whole number from 1 to 50, not \"0x10\""},
        Refusal{"minus_zero", {"--record", "a.gif", "--seed=-0"},
                "--seed wants a whole number from 0 to 4294967295, not \"-0\""},
        Refusal{"exponent", {"--record", "a.gif", "--key-after", "1e-400"},
                "--key-after wants a number of seconds from 0 to 3600, not \"1e-400\""},
        Refusal{"exponent_in_range", {"--record", "a.gif", "--key-after", "1e2"},
                "--key-after wants a number of seconds from 0 to 3600, not \"1e2\""},
        Refusal{"infinity", {"--record", "a.gif", "--hold", "inf"},
                "--hold wants a number of seconds from 0 to 600, not \"inf\""},
        Refusal{"fraction_for_a_count", {"--record", "a.png", "--frame", "2.5"},
                "--frame wants a whole number of 1 or more, not \"2.5\""},
        Refusal{"comma_decimal", {"--record", "a.gif", "--key-after", "1,5"},
                "--key-after wants a number of seconds from 0 to 3600, not \"1,5\""},
        Refusal{"bare_point", {"--record", "a.gif", "--key-after", "."},
                "--key-after wants a number of seconds from 0 to 3600, not \".\""},
        Refusal{"two_points", {"--record", "a.gif", "--key-after", "1.2.3"},
                "--key-after wants a number of seconds from 0 to 3600, not \"1.2.3\""},
        Refusal{"empty_number", {"--record", "a.gif", "--seed="},
                "--seed wants a whole number from 0 to 4294967295, not \"\""},
        Refusal{"above_range", {"--record", "a.gif", "--fps", "51"},
                "--fps wants a whole number from 1 to 50, not \"51\""},
        Refusal{"below_range", {"--record", "a.gif", "--fps", "0"},
                "--fps wants a whole number from 1 to 50, not \"0\""},
        Refusal{"seconds_just_above", {"--record", "a.gif", "--hold", "600.000001"},
                "--hold wants a number of seconds from 0 to 600, not \"600.000001\""},
        Refusal{"seed_past_32_bits", {"--record", "a.gif", "--seed", "4294967296"},
                "--seed wants a whole number from 0 to 4294967295, not \"4294967296\""},
        Refusal{"frame_past_64_bits", {"--record", "a.png", "--frame", "18446744073709551616"},
                "--frame wants a whole number of 1 or more, not \"18446744073709551616\""},
        Refusal{"non_ascii_digit", {"--record", "a.gif", "--fps", "\xd9\xa5"},
                "--fps wants a whole number from 1 to 50, not \"\xd9\xa5\""},
        Refusal{"control_character_escaped", {"--record", "a.gif", "--fps", "5\n"},
                "--fps wants a whole number from 1 to 50, not \"5^J\""},
        Refusal{"negative_as_next_word", {"--record", "a.gif", "--key-after", "-1"},
                "--key-after needs a number of seconds from 0 to 3600"}),
    [](const auto& info) { return std::string(info.param.name); });

// These cases are about how words go together. A following word that looks like an option is not
// used as a value, so "--screen --record x.gif" complains about --screen. Whether an option fits
// the mode does not hang on the order typed: --screen is refused with --check-flashes even when it
// comes first. An option shared by several modes names them all when it stands alone, as --seed
// does.
INSTANTIATE_TEST_SUITE_P(
    Words, Refused,
    ::testing::Values(
        Refusal{"value_taken_for_the_next_option", {"--screen", "--record", "x.gif"}, "--screen needs a value"},
        Refusal{"value_missing_at_the_end", {"--record"}, "--record needs a value"},
        Refusal{"empty_value", {"--screen="}, "--screen needs a value"},
        Refusal{"value_for_a_switch", {"--help=yes"}, "--help takes no value"},
        Refusal{"unknown_option", {"--melt-faster"}, "unknown option '--melt-faster' (try --help)"},
        Refusal{"unknown_short_option", {"-x"}, "unknown option '-x' (try --help)"},
        Refusal{"argument", {"now"}, "unexpected argument 'now' (try --help)"},
        Refusal{"given_twice", {"--record", "a.gif", "--seed", "1", "--seed", "2"}, "--seed is given twice"},
        Refusal{"recording_option_alone", {"--frame", "3"}, "--frame needs --record"},
        Refusal{"recording_option_before_record", {"--hold", "1", "--screen", "s.txt"}, "--hold needs --record"},
        Refusal{"playing_option_with_record", {"--record", "a.gif", "--colour", "palette"},
                "--colour is for playing, not with --record"},
        Refusal{"value_for_gentle", {"--gentle=1"}, "--gentle takes no value"},
        Refusal{"gentle_twice", {"--gentle", "--gentle"}, "--gentle is given twice"},
        Refusal{"bad_colour", {"--colour=sepia"}, "unknown colour mode 'sepia' (auto, palette, truecolor or 256)"},
        Refusal{"checking_option_alone", {"--verbose"}, "--verbose needs --check-flashes"},
        Refusal{"checking_option_with_record", {"--record", "a.gif", "--verbose"}, "--verbose needs --check-flashes"},
        Refusal{"record_with_check", {"--check-flashes", "a.webm", "--record", "b.gif"},
                "--record is not for --check-flashes"},
        Refusal{"recording_option_with_check", {"--check-flashes", "a.webm", "--seed", "1"},
                "--seed is not for --check-flashes"},
        Refusal{"screen_with_check", {"--screen", "s.txt", "--check-flashes", "a.webm"},
                "--screen is not for --check-flashes"},
        Refusal{"playing_option_with_check", {"--check-flashes", "a.webm", "--colour", "palette"},
                "--colour is not for --check-flashes"},
        Refusal{"gentle_with_check", {"--check-flashes", "a.webm", "--gentle"}, "--gentle is not for --check-flashes"},
        Refusal{"seed_alone", {"--seed", "1"}, "--seed needs --record, --window or --screensaver"},
        Refusal{"key_after_before_screensaver_missing", {"--key-after", "3", "--colour", "palette"},
                "--key-after needs --record, --window or --screensaver"},
        Refusal{"recording_option_with_screensaver", {"--screensaver", "--fps", "5"}, "--fps needs --record"},
        Refusal{"screensaver_with_record", {"--record", "a.gif", "--screensaver"},
                "--screensaver is for playing, not with --record"},
        Refusal{"screensaver_with_check", {"--check-flashes", "a.webm", "--screensaver"},
                "--screensaver is not for --check-flashes"},
        Refusal{"window_option_alone", {"--root"}, "--root needs --window"},
        Refusal{"window_with_record", {"--record", "a.gif", "--window"}, "--window is for playing, not with --record"},
        Refusal{"terminal_option_in_window", {"--window", "--colour", "palette"},
                "--colour is for the terminal, not with --window"},
        Refusal{"recording_option_in_window", {"--window", "--fps", "5"}, "--fps needs --record"},
        Refusal{"window_with_check", {"--check-flashes", "a.webm", "--window"}, "--window is not for --check-flashes"},
        Refusal{"bad_shape", {"--window", "--aspect", "16:9"}, "unknown aspect '16:9' (4:3 or square)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window takes its own options, the recorder's that shape its picture,
// and the screensaver's loop.
TEST(CommandLine, TakesTheWindowsOptions) {
  // Both --window and --screensaver are given here. The mode comes out as Window, and the other
  // option survives only as the screensaver flag, so code that wants the loop has to look at the
  // flag and not at the mode.
  Parsed p = Parse({"--window", "--root", "--aspect", "4:3", "--seed", "7", "--key-after", "2", "--font", "f.psf",
                    "--screensaver", "--gentle", "--screen", "s.txt"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.mode, OptionUse::Window);
  EXPECT_TRUE(p.line.root);
  EXPECT_FALSE(p.line.square_dots);
  EXPECT_EQ(p.line.seed, 7u);
  EXPECT_EQ(p.line.key_after, 2.0);
  EXPECT_TRUE(p.line.screensaver);
  EXPECT_TRUE(p.line.gentle);
}

// Mixes the two ways of giving a value, joined with an equals sign and as the next word. A lone
// "-" is taken as the value of --screen although it begins with a dash, unlike the "-1" among the
// refusals.
TEST(CommandLine, TakesPlainDecimalNumbers) {
  Parsed p = Parse({"--record=a.gif", "--seed", "1994", "--key-after", "0.5", "--fps=25", "--hold", "3", "--screen",
                    "-", "--font", "f.psf"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.mode, OptionUse::Recording);
  EXPECT_EQ(p.line.output, "a.gif");
  EXPECT_EQ(p.line.seed, 1994u);
  EXPECT_EQ(p.line.key_after, 0.5);
  EXPECT_EQ(p.line.fps, 25);
  EXPECT_EQ(p.line.hold, 3.0);
  EXPECT_EQ(p.line.screen, "-");
  EXPECT_EQ(p.line.font, "f.psf");
  EXPECT_FALSE(p.line.frame);
}

TEST(CommandLine, TheScreensaverTakesThePlayingOptionsAndTheSeedAndCyclingTime) {
  EXPECT_FALSE(Parse({}).line.screensaver);
  // --key-after comes before the --screensaver that permits it, so its fit to the mode cannot be
  // settled until the later words have been read.
  Parsed p = Parse({"--key-after", "0.5", "--screensaver", "--seed=9", "--gentle", "--colour", "palette",
                    "--screen", "s.txt"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.line.screensaver);
  EXPECT_EQ(p.line.mode, OptionUse::Saver);
  EXPECT_EQ(p.line.seed, 9u);
  EXPECT_EQ(p.line.key_after, 0.5);
  EXPECT_TRUE(Given(p.line, "--key-after"));
  EXPECT_TRUE(p.line.gentle);
  EXPECT_FALSE(Given(Parse({"--screensaver"}).line, "--key-after"));
  std::string help = CommandLineHelp();
  // The seven spaces line this form up with the text after "Usage: ", which is seven characters
  // long, and the newline in front makes sure that it starts a line.
  EXPECT_NE(help.find("\n       drip --screensaver [--screen FILE]"), std::string::npos) << help;
}

TEST(CommandLine, GentleIsForPlayingAndRecordingAlike) {
  EXPECT_FALSE(Parse({}).line.gentle);
  // The first item spells out the vector type so that the compiler can deduce the element type of
  // the list; the bare braces after it have no type of their own.
  for (std::vector<const char*> args : {std::vector<const char*>{"--gentle"}, {"--record", "a.gif", "--gentle"},
                                         {"--gentle", "--record", "a.webm", "--seed", "3"}}) {
    Parsed p = Parse(args);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.line.gentle);
  }
}

// The ends of a range belong to it, and the spelling is looser than the refusals suggest: "050" is
// fifty and not octal forty, ".25" needs no digit before the point, and "3600.000" does not count
// as above 3600.
TEST(CommandLine, TakesTheEdgesOfEachRange) {
  Parsed low = Parse({"--record", "a.gif", "--seed", "0", "--key-after", "0", "--fps", "1", "--hold", "0.0"});
  ASSERT_TRUE(low.ok) << low.error;
  EXPECT_EQ(low.line.seed, 0u);
  EXPECT_EQ(low.line.key_after, 0.0);
  EXPECT_EQ(low.line.hold, 0.0);
  Parsed high = Parse({"--record", "a.gif", "--seed", "4294967295", "--key-after", "3600.000", "--fps", "050",
                       "--hold", ".25"});
  ASSERT_TRUE(high.ok) << high.error;
  EXPECT_EQ(high.line.seed, 4294967295u);
  EXPECT_EQ(high.line.key_after, 3600.0);
  EXPECT_EQ(high.line.fps, 50);
  EXPECT_EQ(high.line.hold, 0.25);
  // The largest unsigned 64-bit value. One more is the frame_past_64_bits case, which must be
  // refused rather than wrap round to 0.
  Parsed frame = Parse({"--record", "a.png", "--frame", "18446744073709551615"});
  ASSERT_TRUE(frame.ok) << frame.error;
  EXPECT_EQ(frame.line.frame, UINT64_MAX);
}

TEST(CommandLine, PlayingLeavesRecordingOff) {
  // Uses --color and truecolour, while the help lists --colour and the error for a bad mode says
  // truecolor. Given is then asked for --colour and says yes, so what was typed is recorded under
  // the table's name.
  Parsed p = Parse({"--screen", "notes.txt", "--color", "truecolour"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.mode, OptionUse::Terminal);
  EXPECT_TRUE(p.line.output.empty());
  EXPECT_EQ(p.line.screen, "notes.txt");
  EXPECT_EQ(p.line.colour, ColourChoice::Truecolour);
  EXPECT_TRUE(Given(p.line, "--colour"));
  // Given matches an option's bare name; a name with a value joined to it finds nothing.
  EXPECT_FALSE(Given(p.line, "--screen=notes.txt"));
  // The short form sets the same flag as --help and the parse still succeeds, so a caller has to
  // look at the flag before acting on the mode.
  Parsed help = Parse({"-h"});
  ASSERT_TRUE(help.ok);
  EXPECT_TRUE(help.line.help);
}

TEST(CommandLine, CheckingTakesItsFileAndVerbose) {
  Parsed p = Parse({"--check-flashes=show.webm", "--verbose"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.mode, OptionUse::Checking);
  EXPECT_EQ(p.line.checked_video, "show.webm");
  EXPECT_TRUE(p.line.verbose);
  // The file to check is kept in checked_video; output, which --record fills, must stay empty.
  EXPECT_TRUE(p.line.output.empty());
  Parsed plain = Parse({"--check-flashes", "show.gif"});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_FALSE(plain.line.verbose);
  std::string help = CommandLineHelp();
  EXPECT_NE(help.find("       drip --check-flashes FILE [--verbose]\n"), std::string::npos) << help;
}

// A command line with nothing on it carries the table's defaults, and --help
// states the defaults it names from the same place.
TEST(CommandLine, StartsWithTheDefaultsTheHelpGives) {
  Parsed p = Parse({"--record", "a.gif"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.key_after, 5.0);
  // This constant is the 50 that DefaultText gives for --fps further down, and also the top of the
  // range, so the default is the highest rate accepted.
  EXPECT_EQ(p.line.fps, FastestGifFps);
  EXPECT_EQ(p.line.hold, 0.0);
  EXPECT_EQ(p.line.colour, ColourChoice::Auto);
  // Neither seed nor frame has a default: both read as false until typed, which lets a caller tell
  // "not chosen" from a number, even from a seed of 0.
  EXPECT_FALSE(p.line.seed);
  EXPECT_FALSE(p.line.frame);
  // key_after already holds 5.0 here, yet it does not count as given. That difference is how a
  // default is told from the same number typed by the user.
  EXPECT_FALSE(Given(p.line, "--key-after"));
  std::string help = CommandLineHelp();
  // The expected text runs across a line break, so it also fixes where the help wraps and how far
  // it indents. A new wrap width or column fails here even if the default stays the same.
  EXPECT_NE(help.find("SECONDS of it,\n                       5 by default (0 to 3600)"), std::string::npos) << help;
  EXPECT_NE(help.find("  --colour MODE        auto (default), palette"), std::string::npos) << help;
  EXPECT_EQ(help.find('{'), std::string::npos) << help;
  for (const OptionInfo& o : CommandLineOptions())
    EXPECT_EQ(OptionDescription(o).find('{'), std::string::npos) << o.name;
}

// A value typed over a default replaces it, and only the typed one counts as given.
TEST(CommandLine, TypedValuesReplaceTheDefaults) {
  // The typed 0 is the telling case: it has to replace the default of 5 and not pass for an option
  // left out.
  Parsed p = Parse({"--record", "a.gif", "--hold", "2", "--key-after", "0"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.hold, 2.0);
  EXPECT_EQ(p.line.key_after, 0.0);
  EXPECT_EQ(p.line.fps, FastestGifFps);
  EXPECT_TRUE(Given(p.line, "--hold"));
  EXPECT_FALSE(Given(p.line, "--fps"));
  Parsed palette = Parse({"--colour", "palette"});
  ASSERT_TRUE(palette.ok) << palette.error;
  EXPECT_EQ(palette.line.colour, ColourChoice::Palette);
}

// What the manual page and the completion are made of: every option's words,
// the defaults filled in, as --help has them on one line.
TEST(CommandLine, DescriptionsAreTheHelpsWords) {
  // flat is the help with each run of spaces and newlines cut down to one space and leading ones
  // dropped. A description wrapped over several lines can then be found as one string: "of it,", a
  // newline, the indent and "5 by default" become "of it, 5 by default".
  std::string help = CommandLineHelp(), flat;
  for (size_t i = 0; i < help.size(); ++i) {
    if (help[i] != ' ' && help[i] != '\n') flat += help[i];
    else if (!flat.empty() && flat.back() != ' ') flat += ' ';
  }
  for (const OptionInfo& o : CommandLineOptions()) {
    std::string words = OptionDescription(o);
    EXPECT_NE(flat.find(words), std::string::npos) << o.name << ": " << words;
    EXPECT_EQ(words.find('\x1f'), std::string::npos) << o.name;
  }
}

// Finds a row by its exact name. A miss records a failure and returns the first row, so the
// reference stays usable and the test runs on; FAIL would not compile here, since it returns
// nothing from a function that must return a value. The reference points into what
// CommandLineOptions gives, so the table must outlive the call and have at least one row.
const OptionInfo& Option(std::string_view name) {
  for (const OptionInfo& o : CommandLineOptions())
    if (o.name == name) return o;
  ADD_FAILURE() << name << " is not in the table";
  return CommandLineOptions()[0];
}

// The defaults as --help, the manual page and a user write them.
TEST(CommandLine, DefaultsReadAsTyped) {
  EXPECT_EQ(DefaultText(Option("--key-after")), "5");
  EXPECT_EQ(DefaultText(Option("--fps")), "50");
  EXPECT_EQ(DefaultText(Option("--hold")), "0");
  EXPECT_EQ(DefaultText(Option("--colour")), "auto");
  EXPECT_EQ(DefaultText(Option("--seed")), "");
  for (const OptionInfo& o : CommandLineOptions()) {
    // Rows without a default have nothing to try, and rows whose default is a word are passed over
    // too. For the rest, the text shown must be accepted when typed back, as "5" is for
    // --key-after.
    if (!o.fallback.present || o.fallback.word) continue;
    CommandLine typed;
    std::string error;
    EXPECT_TRUE(SetOption(typed, o.name, DefaultText(o), error)) << o.name << ": " << error;
  }
}

// SetOption takes one name and one value with no argument list round them, and its messages match
// the parser's. It checks the value but not the mode: --seed passes here on its own, where the
// parser would ask for --record, --window or --screensaver.
TEST(CommandLine, OptionsSetByNameFollowTheSameRules) {
  CommandLine line;
  std::string error;
  EXPECT_TRUE(SetOption(line, "--seed", "7", error)) << error;
  EXPECT_EQ(line.seed, 7u);
  EXPECT_FALSE(SetOption(line, "--fps", "1e1", error));
  EXPECT_EQ(error, "--fps wants a whole number from 1 to 50, not \"1e1\"");
  EXPECT_FALSE(SetOption(line, "--loud", "1", error));
  EXPECT_EQ(error, "unknown option '--loud' (try --help)");
}

// Blank lines inside the text are kept as empty strings, but a newline at the very end adds no
// empty line after it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLine, HelpStartsALineWithEachOptionInTheTable) {
  std::vector<std::string> lines = Lines(CommandLineHelp());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Usage: drip ", 0), 0u);
  for (const OptionInfo& o : CommandLineOptions()) {
    // For an option with a value this is the name and its placeholder, such as "  --colour MODE".
    // A match must be followed by the end of the line, a space or a comma, so a longer name that
    // merely begins the same way is not counted.
    std::string start = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    int found = 0;
    for (const std::string& line : lines)
      if (line.rfind(start, 0) == 0 && (line.size() == start.size() || line[start.size()] == ' ' ||
                                        line[start.size()] == ','))
        ++found;
    EXPECT_EQ(found, 1) << o.name;
  }
  // The usage block ends at the first blank line. If there were none, find would give npos and
  // substr would take the whole help, so the check below would be weaker but still run.
  std::string usage = CommandLineHelp().substr(0, CommandLineHelp().find("\n\n"));
  for (const OptionInfo& o : CommandLineOptions()) {
    // Must come before o.value is used: the value can be null, as the test for it above allows,
    // and adding a null pointer to a string is undefined.
    if (o.kind == ValueKind::None) continue;
    EXPECT_NE(usage.find(std::string(o.name) + " " + o.value), std::string::npos) << o.name;
  }
  // Length is counted in bytes, so a non-ASCII character in the help would use up more of the 79
  // than the one column it fills.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
}

TEST(CommandLine, HelpGivesEachNumbersRange) {
  std::string help = CommandLineHelp();
  for (const char* range : {"(1 to 50)", "(0 to 3600)", "(0 to 600)", "(0 to 4294967295)", "(1 or more)"})
    EXPECT_NE(help.find(range), std::string::npos) << range;
}

}  // namespace

namespace {

// The lead options choose the mode, a later row of the mode table winning.
struct ModeCase {
  const char* name;
  std::vector<const char*> args;
  OptionUse mode;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class ModeChosen : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeChosen, ByTheLeadsGiven) {
  Parsed p = Parse(GetParam().args);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.line.mode, GetParam().mode);
}

// In window_over_screensaver the winner is also typed last, but TakesTheWindowsOptions gives the
// same two in the other order with the same result, so position on the command line does not
// decide. The last case shows that --help leaves the mode to the lead option beside it.
INSTANTIATE_TEST_SUITE_P(
    Leads, ModeChosen,
    ::testing::Values(ModeCase{"none", {}, OptionUse::Terminal},
                      ModeCase{"screensaver", {"--screensaver"}, OptionUse::Saver},
                      ModeCase{"window", {"--window"}, OptionUse::Window},
                      ModeCase{"window_over_screensaver", {"--screensaver", "--window"}, OptionUse::Window},
                      ModeCase{"record", {"--record", "a.gif"}, OptionUse::Recording},
                      ModeCase{"check_flashes", {"--check-flashes", "a.gif"}, OptionUse::Checking},
                      ModeCase{"help_in_a_mode", {"--record", "a.gif", "--help"}, OptionUse::Recording}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Modes, AreListedAsHelpListsThemEachLedByItsOption) {
  std::vector<std::string> leads;
  // The plain terminal mode has no lead and holds a null pointer, which must be swapped for an
  // empty string because a std::string cannot be built from null.
  for (const ModeInfo& m : Modes()) leads.push_back(m.lead ? m.lead : "");
  // The order is more than layout. A later row wins when two leads are given, so putting --window
  // before --screensaver would change the mode that the pair selects.
  EXPECT_EQ(leads, (std::vector<std::string>{"", "--screensaver", "--window", "--record", "--check-flashes"}));
  for (const ModeInfo& m : Modes()) {
    // Compares addresses, so ModeOf has to return the table's own row and not a copy. It also
    // catches a mode listed twice, since one of the two rows would then fail.
    EXPECT_EQ(&ModeOf(m.mode), &m);
    if (m.lead) {
      // The std::string makes this a comparison of characters; two plain char pointers would be
      // compared by address.
      EXPECT_EQ(UsageLead(m.mode)->name, std::string(m.lead));
    }
  }
}

// The numbers the help says, from their constants, whatever the locale.
TEST(HelpFacts, AreDecimalsOfTheirConstants) {
  // The second argument is how many units make one, so 250000 over 1000000 reads "0.25". Zeros at
  // the end go, zeros in the middle stay, as in "1.00005", and a whole result has no point.
  EXPECT_EQ(DecimalText(5'000'000, 1'000'000), "5");
  EXPECT_EQ(DecimalText(250'000, 1'000'000), "0.25");
  EXPECT_EQ(DecimalText(1'000'050, 1'000'000), "1.00005");
  EXPECT_EQ(DecimalText(0, 1000), "0");
  EXPECT_EQ(RetraceRateText(), "70.086");
  EXPECT_EQ(SizeCapText(), "1 GiB");
  std::string help = CommandLineHelp();
  for (const char* fact : {"20 to 40 s", "70.086 a", "1 GiB", "{"}) {
    bool wanted = fact[0] != '{';  // and no mark left unfilled
    EXPECT_EQ(help.find(fact) != std::string::npos, wanted) << fact;
  }
}

struct WrapCase {
  const char* name;
  const char* text;
  // The width is the most characters a line may have, and the column is the number of spaces put
  // before each line after the first.
  size_t width, column;
  const char* wrapped;
};

void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class Wraps : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wraps, AtSpacesWithinTheWidth) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(WrapWords(c.text, c.width, c.column), c.wrapped);
}

// "one two" is exactly 7 characters and fits a width of 7; with " three" it would be 13, so the
// third word moves down and the space at the break is dropped. A word longer than the width is not
// cut: "verylongword" gets a line to itself at width 5.
INSTANTIATE_TEST_SUITE_P(
    Text, Wraps,
    ::testing::Values(WrapCase{"fits", "one two", 7, 0, "one two"},
                      WrapCase{"breaks", "one two three", 7, 0, "one two\nthree"},
                      WrapCase{"long_word_alone", "a verylongword b", 5, 0, "a\nverylongword\nb"},
                      WrapCase{"indented", "one two three", 10, 3, "one two\n   three"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Wraps, LetsTheCallerChangeAWordThatStartsALine) {
  // In troff input a line that begins with a point is read as a request, and \& in front of it
  // prevents that without printing anything.
  auto guard = [](std::string word) { return word[0] == '.' ? "\\&" + word : word; };
  // The added characters count towards the width. ".a b .c" is 7 long and would fit, but the
  // guarded "\&.a b" is already 6, so ".c" moves down. There "\&.c .d" comes to exactly 7, and
  // ".d" stays unguarded because it does not start a line.
  EXPECT_EQ(WrapWords(".a b .c .d", 7, 0, guard), "\\&.a b\n\\&.c .d");
}

}  // namespace
