// drip's command line, for playing and recording alike: one table of options,
// from which the parser, the defaults, the error messages and the --help text
// all come, and at build time the manual page's options and the completion.
// Free of POSIX, so that a front end without argv (a web page's query string)
// can set the same options by name through SetOption.
#pragma once
#include <stdint.h>
#include <stddef.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A GIF delay is whole hundredths of a second, two at the least.
constexpr int FastestGifFps = 50;

enum class ColourChoice { Auto, Palette, Truecolour, Cube256 };

// Facts the options' help tells, kept here where the help reads them.
// A screensaver show's colours cycle, unless --key-after fixes it, for a
// time drawn in whole milliseconds from this range, both ends included.
constexpr uint64_t SaverShortestCyclingNs = 20'000'000'000;
constexpr uint64_t SaverLongestCyclingNs = 40'000'000'000;
// A recording estimated larger than this is written only with --force.
constexpr uint64_t LargestUnforcedRecordingBytes = uint64_t{1} << 30;

// Where an option makes sense: a set of the ways drip runs. Playing is in
// the terminal or a window; Always is for playing and recording alike.
// Saver is no option's own use but the mode --screensaver starts in the
// terminal, which takes the terminal's options and the recording ones
// marked `saver`. One of the ways alone is a mode (ModeInfo).
enum class OptionUse : uint8_t {
  Terminal = 1, Window = 2, Recording = 4, Checking = 8, Saver = 16, Playing = 3, Always = 7 };
// True when the set `use` holds any of the ways in `ways`.
constexpr bool Takes(OptionUse use, OptionUse ways) {
  return (static_cast<uint8_t>(use) & static_cast<uint8_t>(ways)) != 0;
}

// The choices the front ends take as the option table stores them:
// run::Settings holds them unchanged, so that such an option is its row in
// the table, its field here and the code that uses it.
struct PlainChoices {
  std::optional<uint32_t> seed;  // --seed: the first show's time of day, else the time of day now
  std::string screen;            // --screen FILE: the text that melts
  std::string font;              // --font FILE: the glyphs of a picture
  bool screensaver = false;      // --screensaver: show after show until a key
  bool root = false;             // --root: draw into the window xscreensaver gives, else the root window
  ColourChoice colour = ColourChoice::Auto;  // --colour, in a terminal
  std::string checked_video;     // --check-flashes FILE
  bool verbose = false;          // with --check-flashes: every second's count too
};

// What the command line said: the values as the option table stores them,
// and the mode the parser found. Made with every option's default from the
// table; an option not given keeps it (seed and frame have none). Only
// run::Settings reads it: the front ends take their settings from there.
struct CommandLine : PlainChoices {
  CommandLine();
  OptionUse mode = OptionUse::Terminal;  // the mode the options' leads chose
  bool help = false;
  bool version = false;
  bool gentle = false;  // the show without its flashing
  bool square_dots = false;  // --aspect=square: a video's pixels square, not the 4:3 picture (the window's 4:3 with 4:3)
  std::string output;   // --record FILE
  std::optional<uint64_t> frame;
  int fps;
  double key_after;
  double hold;
  bool force = false;  // record even what will be larger than LargestUnforcedRecordingBytes
  uint64_t given = 0;  // bit i: CommandLineOptions()[i] was given
};

// The kind of value an option takes, which also decides how it is checked.
enum class ValueKind {
  None,     // a switch: --help
  File,     // a file name, not empty
  Word,     // one of the option's words: a colour mode
  Whole,    // a plain decimal whole number within [low, high]
  Seconds,  // a plain decimal number, a fraction allowed, within [low, high]
};

// An option's value when it is not given: a number, a word, or none. A zero
// is written 0.0 (a bare 0 could also be a null word).
struct OptionDefault {
  constexpr OptionDefault() = default;
  constexpr OptionDefault(double n) : number(n), present(true) {}
  constexpr OptionDefault(const char* w) : word(w), present(true) {}
  double number = 0;
  const char* word = nullptr;
  bool present = false;
};

struct OptionInfo {
  const char* name;             // "--seed"
  const char* alias = nullptr;  // another spelling
  ValueKind kind = ValueKind::None;
  const char* value = nullptr;  // what the help calls the value: "N", "FILE"
  OptionUse use = OptionUse::Always;
  uint64_t low = 0, high = 0;  // the accepted range, for Whole and Seconds
  // Word: the words it takes. File: the endings of the files it takes (any file when empty).
  std::span<const char* const> words = {};
  OptionDefault fallback = {};
  const char* help = "";  // "{default}" in it stands for the default
  bool page = false;      // also a query parameter of the web page: ?seed=N
  bool alone = false;     // used on its own (--help), so on no usage line
  bool saver = false;     // a recording option that --screensaver takes too
  // Stores a checked value; false with a one-line error for one it refuses.
  bool (*store)(CommandLine& line, std::string_view text, uint64_t whole, double seconds,
                std::string& error) = nullptr;
};

std::span<const OptionInfo> CommandLineOptions();

// Sets one option by its name ("--seed" or its alias) from text as a user
// typed it; false with a one-line error naming the option and what it accepts.
bool SetOption(CommandLine& line, std::string_view name, std::string_view value, std::string& error);

// Parses argv[1..argc-1], finds the mode the leads given choose (line.mode,
// from the mode table) and checks that the options fit it (recording
// options need --record, playing options refuse it). False with a one-line
// error, without the program's name.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error);

// The same for a program: a refused command line is said on stderr (Say),
// and the caller exits with ExitCode::BadInput.
bool ParseCommandLineOrSay(int argc, const char* const* argv, CommandLine& line);

// True when the option with this name was on the command line.
bool Given(const CommandLine& line, std::string_view name);

// Text as a user typed it, in double quotes, its control characters shown
// as VisibleText shows them: it cannot break a one-line message.
std::string Quoted(std::string_view text);

// A mode: a way drip runs, started by its lead option. The table lists them
// in the order --help does; where the leads of several are given, the later
// mode wins: --check-flashes over --record over --window over --screensaver
// over the terminal. Which options a mode takes, and what is said of one it
// refuses, are its row's.
struct ModeInfo {
  OptionUse mode;
  const char* lead = nullptr;     // the option that starts it; none for the terminal
  const char* heading = nullptr;  // its options' heading in --help and the manual page; none: no list of its own
  const char* heading_note = "";  // after the heading in --help
  OptionUse takes = {};           // it takes the options whose use holds one of these ways...
  bool only_its_own = false;      // ...only those whose use is these ways alone
  bool saver_options = false;     // and the recording options marked `saver`
  bool other_leads = false;       // and the other modes' leads (which then start their own mode)
  const char* also_lead = nullptr;  // one other mode's lead it takes: a window plays the screensaver
  bool (*listed)(OptionUse use) = nullptr;  // which options --help lists under its heading
  const char* misfit = "";        // said after the name of a terminal's option it refuses
  bool misfit_for_all = false;    // said of every option it refuses, not only the terminal's
};

std::span<const ModeInfo> Modes();
const ModeInfo& ModeOf(OptionUse mode);

// True when the option may be given in this mode: Terminal, or the mode
// --window, --screensaver (Saver), --record or --check-flashes starts.
bool FitsWith(const OptionInfo& o, OptionUse mode);

// The --help text: usage, what drip does, then one option a line start.
std::string CommandLineHelp();

// What the manual page and the shell completion are made of, as --help says it.
// The option that starts a mode and leads its usage line: "--window",
// "--screensaver", "--record", "--check-flashes"; null for the terminal.
const OptionInfo* UsageLead(OptionUse mode);
// The options of a mode's usage line after its lead, in the table's order.
std::vector<const OptionInfo*> UsageOptions(OptionUse mode);
// The options --help lists under a mode's heading, as its row's `listed`
// says: all those the terminal takes, else the mode's own.
std::vector<const OptionInfo*> HelpSection(OptionUse mode);
// An option's description on one line: its help, its range, its other spelling.
std::string OptionDescription(const OptionInfo& o);
// A single-dash alias is listed beside the name ("--help, -h"); a long one is
// only mentioned in the description.
bool AliasBesideName(const OptionInfo& o);
// The default as a user would type it: "5", "auto"; empty for none.
std::string DefaultText(const OptionInfo& o);

// `count` units of which `per_unit` make one, as a decimal: whole, or with
// only the fraction's digits that are not zero ("5", "0.25", "70.086").
std::string DecimalText(uint64_t count, uint64_t per_unit);

// The retraces a second, to a thousandth: "70.086".
std::string RetraceRateText();

// LargestUnforcedRecordingBytes as the help says it: "1 GiB".
std::string SizeCapText();

// Words (split at spaces) in lines of at most `width` columns, every line
// starting at `column` (which the caller has filled); a word wider than the
// room is alone on its line. `first_on_line` may change a word that begins a
// line (the manual page guards one that roff would take for a request).
std::string WrapWords(std::string_view text, size_t width, size_t column = 0,
                      std::string (*first_on_line)(std::string word) = nullptr);
