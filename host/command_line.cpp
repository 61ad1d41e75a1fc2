/*
 * Turns the program's arguments into a CommandLine, and writes the help text from the same table
 * of options. A name is looked up in the table, its value is checked against the option's kind and
 * range, and the option's own store function puts it into its field. An option's position in the
 * table is also its bit in `given`. Which options go together is checked only after the last
 * argument, because the mode depends on all of them. Entries are compared by address with what
 * UsageLead returns, so they must be handed around by pointer or reference, not copied.
 */
#include "host/command_line.h"

#include <stdio.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/control_string.h"
#include "host/flash_warning.h"

namespace {

constexpr int HelpWidth = 79;
constexpr size_t HelpColumn = 23;  // where an option's description starts
constexpr char NoBreak = '\x1f';   // a space the help's wrapping keeps: "(0 to 600)" stays on one line
constexpr std::string_view DefaultMark = "{default}";

// The result is always true so that a store function can return the call directly; a file name is
// not checked here.
bool StoreText(std::string& field, std::string_view text) {
  field.assign(text);
  return true;
}

using std::string_view;

// The colour modes in ColourChoice's order; "truecolour" is taken for the last too.
constexpr const char* ColourModes[] = {"auto", "palette", "truecolor", "256"};
// StoreColour casts a position in ColourModes to ColourChoice, so the two must stay in step. This
// catches a differing count, but not a differing order.
static_assert(std::size(ColourModes) == static_cast<size_t>(ColourChoice::Cube256) + 1);

// "auto, palette or truecolor".
std::string OneOf(std::span<const char* const> words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
  return text;
}

// The position of the matching word becomes the enum value. An unknown word leaves `line.colour`
// as it was, and the message quotes it as typed, followed by the modes that exist.
bool StoreColour(CommandLine& line, string_view text, std::string& error) {
  string_view word = text == "truecolour" ? "truecolor" : text;
  for (size_t i = 0; i < std::size(ColourModes); ++i)
    if (word == ColourModes[i]) {
      line.colour = static_cast<ColourChoice>(i);
      return true;
    }
  error = "unknown colour mode '" + std::string(text) + "' (" + OneOf(ColourModes) + ")";
  return false;
}

// How players shape a video: as a monitor shows the text, or dot for pixel.
constexpr const char* Aspects[] = {"4:3", "square"};

bool StoreAspect(CommandLine& line, string_view text, std::string& error) {
  if (text != Aspects[0] && text != Aspects[1]) {
    error = "unknown aspect '" + std::string(text) + "' (" + OneOf(Aspects) + ")";
    return false;
  }
  // Only the two words of Aspects get this far, so anything but "square" here is "4:3".
  line.square_dots = text == Aspects[1];
  return true;
}

constexpr const char* RecordingEndings[] = {".gif", ".png", ".mp4", ".webm"};
constexpr const char* FontEndings[] = {".psf", ".psfu", ".psf.gz", ".psfu.gz"};

constexpr OptionUse RecordingOrWindow =
    static_cast<OptionUse>(static_cast<uint8_t>(OptionUse::Recording) | static_cast<uint8_t>(OptionUse::Window));

// The one table. Playing, recording and the web page read it; so do --help,
// and at build time the manual page and the shell completion.
const OptionInfo Options[] = {
    {.name = "--screen", .kind = ValueKind::File, .value = "FILE",
     .help = "melt this plain text or ANSI art (UTF-8 or CP437)", .page = true,
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string&) { return StoreText(l.screen, t); }},
    {.name = "--colour", .alias = "--color", .kind = ValueKind::Word, .value = "MODE", .use = OptionUse::Terminal,
     .words = ColourModes, .fallback = "auto",
     .help = "{default} (default), palette (the terminal's own sixteen colours, reprogrammed), truecolor "
             "(24-bit colour) or 256 (the nearest of the 256-colour palette's cube and greys)",
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string& e) { return StoreColour(l, t, e); }},
    {.name = "--gentle",
     .help = "the show without the strobe: the background and the border drift between random colours, the "
             "closing flash and fade take a second; for playing and recording alike",
     .page = true,
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.gentle = true; }},
    {.name = "--screensaver", .use = OptionUse::Playing,
     .help = "play the show again and again until a key, each show over the screen the last one left, its "
             "colours cycling for 20 to 40 s (--key-after sets it, --seed repeats a run); the key ends it at "
             "once and goes nowhere else: for tmux's lock-command or GNU screen's blankerprg",
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.screensaver = true; }},
    {.name = "--record", .kind = ValueKind::File, .value = "FILE", .words = RecordingEndings,
     .help = "render the show into FILE instead of playing it: a .gif animation, a .png still, or a video, .mp4 "
             "(H.264) or .webm (VP9), with a frame for every retrace, 70.086 a second",
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string&) { return StoreText(l.record, t); }},
    {.name = "--window", .use = OptionUse::Playing,
     .help = "play the show in a window of its own instead, its dots those of the recorder; a key or click "
             "ends the colour cycling, F11 or Alt+Enter toggles fullscreen",
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.window = true; }},
    {.name = "--check-flashes", .kind = ValueKind::File, .value = "FILE",
     .help = "play nothing: count the flashes of the video or GIF in FILE (a recording of drip's or any other) "
             "as WCAG 2.3.1 counts them, and say whether it passes",
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string&) {
       return StoreText(l.check_flashes, t);
     }},
    {.name = "--help", .alias = "-h", .help = "show this help and exit", .alone = true,
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.help = true; }},
    {.name = "--version", .help = "show the version and exit", .alone = true,
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.version = true; }},
    {.name = "--frame", .kind = ValueKind::Whole, .value = "N", .use = OptionUse::Recording, .low = 1,
     .high = UINT64_MAX, .help = "for a .png: this frame instead of the last", .page = true,
     .store = [](CommandLine& l, string_view, uint64_t n, double, std::string&) { return (l.frame = n), true; }},
    {.name = "--seed", .kind = ValueKind::Whole, .value = "N", .use = RecordingOrWindow, .high = UINT32_MAX,
     .help = "the random seed, else the time of day in BIOS ticks", .page = true, .saver = true,
     .store = [](CommandLine& l, string_view, uint64_t n, double, std::string&) {
       return (l.seed = static_cast<uint32_t>(n)), true;
     }},
    {.name = "--key-after", .kind = ValueKind::Seconds, .value = "SECONDS", .use = RecordingOrWindow,
     .high = 3600, .fallback = 5,
     .help = "the key that ends the cycling comes after SECONDS of it, {default} by default", .page = true,
     .saver = true,
     .store = [](CommandLine& l, string_view, uint64_t, double s, std::string&) { return (l.key_after = s), true; }},
    {.name = "--fps", .kind = ValueKind::Whole, .value = "N", .use = OptionUse::Recording, .low = 1,
     .high = FastestGifFps, .fallback = FastestGifFps,
     .help = "for a .gif: at most N frames a second; a video has every retrace",
     .store = [](CommandLine& l, string_view, uint64_t n, double, std::string&) {
       return (l.fps = static_cast<int>(n)), true;
     }},
    {.name = "--hold", .kind = ValueKind::Seconds, .value = "SECONDS", .use = OptionUse::Recording, .high = 600,
     .fallback = 0.0, .help = "for a .gif or a video: keep the last screen up this long",
     .store = [](CommandLine& l, string_view, uint64_t, double s, std::string&) { return (l.hold = s), true; }},
    {.name = "--aspect", .kind = ValueKind::Word, .value = "SHAPE", .use = RecordingOrWindow, .words = Aspects,
     .help = "for a video: 4:3, the shape a VGA monitor gives its text (without this option), or square, a square "
             "pixel for every dot; a window has square dots at the largest whole scale that fits the screen "
             "unless 4:3 is asked for",
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string& e) { return StoreAspect(l, t, e); }},
    {.name = "--force", .use = OptionUse::Recording, .help = "write a recording even when it will be larger than 1 GiB",
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.force = true; }},
    {.name = "--font", .kind = ValueKind::File, .value = "FILE", .use = RecordingOrWindow, .words = FontEndings,
     .help = "the glyphs, from an 8x16 PSF console font",
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string&) { return StoreText(l.font, t); }},
    {.name = "--root", .use = OptionUse::Window,
     .help = "as an xscreensaver hack: draw into the window XSCREENSAVER_WINDOW names, else the root window, "
             "and play the show again and again until killed",
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.root = true; }},
    {.name = "--verbose", .use = OptionUse::Checking, .help = "also list the flashes of every second",
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.verbose = true; }},
};

// Set and CheckUses shift a 64-bit one by the option's position, and a shift by 64 or more is
// undefined.
static_assert(std::size(Options) <= 64, "CommandLine::given has a bit an option");

// Matches the full name or the alias, so both spellings give the same entry and the same `index`.
// When nothing matches, `index` is left at the size of the table and must not be used as a bit
// number.
const OptionInfo* Find(string_view name, size_t& index) {
  for (index = 0; index < std::size(Options); ++index)
    if (name == Options[index].name || (Options[index].alias && name == Options[index].alias)) return &Options[index];
  return nullptr;
}

}  // namespace

std::string Quoted(string_view text) { return "\"" + VisibleText(text) + "\""; }

namespace {

// "1 to 50", or "1 or more" where only the type bounds it.
std::string RangeText(const OptionInfo& o) {
  // UINT64_MAX stands for no upper limit, as --frame has it, and is not printed as a number.
  if (o.high == UINT64_MAX) return std::to_string(o.low) + " or more";
  return std::to_string(o.low) + " to " + std::to_string(o.high);
}

// Gives the middle of an error message: "a whole number of 1 or more" for --frame, "a number of
// seconds from 0 to 600" for --hold.
std::string Wants(const OptionInfo& o) {
  const char* what = o.kind == ValueKind::Whole ? "a whole number " : "a number of seconds ";
  return what + std::string(o.high == UINT64_MAX ? "of " : "from ") + RangeText(o);
}

bool TakesText(const OptionInfo& o) { return o.kind == ValueKind::File || o.kind == ValueKind::Word; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text is refused as well, so a number option given as `--fps=` fails here.
bool AllDigits(string_view text) {
  for (char c : text)
    if (!IsDigit(c)) return false;
  return !text.empty();
}

// The value of checked decimal digits, whatever the locale. Digits past the
// eighteenth of a fraction change no double this range can hold.
double DecimalValue(string_view whole, string_view fraction) {
  double value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  // The fraction is gathered as a whole number and divided once, which rounds less than adding
  // digit by digit: "2.25" gives 2 + 25 / 100. Eighteen digits stay below 10^18 and so fit both
  // 64-bit counters.
  uint64_t digits = 0, scale = 1;
  for (size_t i = 0; i < fraction.size() && i < 18; ++i) {
    digits = digits * 10 + static_cast<uint64_t>(fraction[i] - '0');
    scale *= 10;
  }
  return value + static_cast<double>(digits) / static_cast<double>(scale);
}

// Plain decimal only: digits, and for seconds one point with digits after it.
// No sign, space, exponent, hexadecimal, infinity or locale.
bool PlainDecimal(const OptionInfo& o, string_view text, uint64_t& whole, double& seconds) {
  if (o.kind == ValueKind::Whole) {
    if (!AllDigits(text)) return false;
    // A number too large for 64 bits comes back as an error in `ec` instead of wrapping round into
    // the allowed range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    return ec == std::errc() && end == text.data() + text.size() && whole >= o.low && whole <= o.high;
  }
  size_t point = text.find('.');
  // Without a point, `point` is npos and the first substr takes the whole text. With the point at
  // the very end, the second one is empty, which the next test refuses.
  string_view whole_part = text.substr(0, point), fraction = point == string_view::npos ? "" : text.substr(point + 1);
  // The whole part may be missing only when the point comes first: "5", "5.25" and ".25" pass,
  // while "5.", "." and "1.2.3" fail.
  if (point == string_view::npos ? !AllDigits(text)
                                 : (!AllDigits(fraction) || (point && !AllDigits(whole_part))))
    return false;
  seconds = DecimalValue(whole_part, fraction);
  // Both ends are allowed. So many digits that the double becomes infinite also fail here, being
  // above every limit.
  return seconds >= static_cast<double>(o.low) && seconds <= static_cast<double>(o.high);
}

// The one way in for values from a user, shared by SetOption and ParseCommandLine. The option's
// bit is set before its value is checked, so after a failure `line` may already count the option
// as given.
bool Set(CommandLine& line, const OptionInfo& o, size_t index, string_view value, std::string& error) {
  // The bit belongs to the option and not to the spelling, so --color after --colour is also a
  // second time. Defaults set no bit and do not get in the way.
  if (line.given & (uint64_t{1} << index)) {
    error = std::string(o.name) + " is given twice";
    return false;
  }
  line.given |= uint64_t{1} << index;
  uint64_t whole = 0;
  double seconds = 0;
  if (TakesText(o) && value.empty()) {
    error = std::string(o.name) + " needs a value";
    return false;
  }
  if ((o.kind == ValueKind::Whole || o.kind == ValueKind::Seconds) && !PlainDecimal(o, value, whole, seconds)) {
    error = std::string(o.name) + " wants " + Wants(o) + ", not " + Quoted(value);
    return false;
  }
  // The store function receives the value in every form and picks its own; the number forms its
  // kind does not use are still 0. It may still refuse the value, as those for --colour and
  // --aspect do with an unknown word.
  return o.store(line, value, whole, seconds, error);
}

// The modes an option can start, each led by its option.
constexpr OptionUse LedModes[] = {OptionUse::Window, OptionUse::Saver, OptionUse::Recording, OptionUse::Checking};

// The options that lead the modes an option needs, "--record or --screensaver".
std::string Needed(const OptionInfo& o) {
  // The screensaver is no use of its own in the table but the `saver` mark, so it is added after
  // the loop. For --seed this gives "--record, --window or --screensaver", for --font "--record or
  // --window".
  std::vector<std::string> needs;
  for (OptionUse led : {OptionUse::Recording, OptionUse::Window, OptionUse::Checking})
    if (Takes(o.use, led)) needs.push_back(UsageLead(led)->name);
  if (o.saver) needs.push_back(UsageLead(OptionUse::Saver)->name);
  std::string text;
  for (size_t i = 0; i < needs.size(); ++i)
    text += (i == 0 ? "" : i + 1 == needs.size() ? " or " : ", ") + needs[i];
  return text;
}

// Why an option does not fit the mode the command line is in.
std::string Misfit(const OptionInfo& o, OptionUse mode) {
  std::string name = o.name;
  // The order of the tests matters. --check-flashes turns away nearly everything, so it is named
  // first. Next come options the terminal does not take, where the remedy is another option: --fps
  // alone gives "--fps needs --record".
  if (mode == OptionUse::Checking) return name + " is not for --check-flashes";
  if (!Takes(o.use, OptionUse::Terminal)) return name + " needs " + Needed(o);
  // An option the terminal takes also fits the screensaver, so only recording and a window are
  // left to tell apart here.
  return name + (mode == OptionUse::Recording ? " is for playing, not with --record"
                                              : " is for the terminal, not with --window");
}

// Settles the mode from the filled-in fields, the first match winning, then tests every given
// option against it. With --screensaver and --window together the mode is the window, which takes
// --screensaver as an option.
bool CheckUses(const CommandLine& line, std::string& error) {
  OptionUse mode = !line.check_flashes.empty() ? OptionUse::Checking
                   : !line.record.empty()      ? OptionUse::Recording
                   : line.window               ? OptionUse::Window
                   : line.screensaver          ? OptionUse::Saver
                                               : OptionUse::Terminal;
  for (size_t i = 0; i < std::size(Options); ++i) {
    // Only options whose bit is set are tested, so stored defaults cannot clash with a mode. When
    // several do not fit, the first in the table's order is reported, whatever their order on the
    // command line.
    if (!(line.given & (uint64_t{1} << i)) || FitsWith(Options[i], mode)) continue;
    error = Misfit(Options[i], mode);
    return false;
  }
  return true;
}

// Text in lines of at most HelpWidth, broken at spaces.
std::string Wrapped(string_view text) {
  std::string out;
  size_t length = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find(' ', start), text.size());
    string_view word = text.substr(start, end - start);
    // The break comes before the word that would pass the width. A word longer than a whole line
    // is not split: at length 0 no break is made, and it stands on a line of its own.
    if (length && length + 1 + word.size() > HelpWidth) {
      out += '\n';
      length = 0;
    } else if (length) {
      out += ' ';
      ++length;
    }
    out += word;
    length += word.size();
    start = end + 1;
  }
  return out + "\n";
}

std::string Usage(const OptionInfo& o) {
  return o.value ? std::string(o.name) + " " + o.value : std::string(o.name);
}

// One usage line of the options for this use, wrapped under its first option.
std::string UsageLine(const char* start, OptionUse use) {
  // The terminal has no leading option, so this is null for it and the line begins with the bare
  // `start`.
  const OptionInfo* lead = UsageLead(use);
  std::string text = start + (lead ? " " + Usage(*lead) : std::string()), line;
  // Each word brings its own leading space, so continuation lines are padded by one less than the
  // indent. After "Usage: drip", 11 characters, the padding is 11 spaces and the bracket follows
  // the word's space, under the first bracket above.
  size_t indent = text.size() + 1;
  size_t length = text.size();
  for (const OptionInfo* o : UsageOptions(use)) {
    std::string word = " [" + Usage(*o) + "]";
    if (length + word.size() > HelpWidth) {
      text += "\n" + std::string(indent - 1, ' ');
      length = indent - 1;
    }
    text += word;
    length += word.size();
  }
  return text + "\n";
}

// The description with the default filled in; the range's spaces are this character.
std::string Description(const OptionInfo& o, char range_space) {
  std::string words = o.help;
  size_t mark = words.find(DefaultMark);
  // Only the first mark is replaced, so a description can show its default once.
  if (mark != std::string::npos) words.replace(mark, DefaultMark.size(), DefaultText(o));
  if (o.kind == ValueKind::Whole || o.kind == ValueKind::Seconds) {
    // The spaces are swapped within the range alone, before it joins the description. HelpLine
    // passes NoBreak to keep the range on one line, OptionDescription an ordinary space.
    std::string range = RangeText(o);
    std::replace(range.begin(), range.end(), ' ', range_space);
    words += " (" + range + ")";
  }
  // Options for both recording and a window are listed once, under --record, so the text itself
  // must say where else they work. --key-after ends in "(0 to 3600); also with --window and
  // --screensaver".
  std::vector<std::string> also;
  if (Takes(o.use, OptionUse::Recording) && Takes(o.use, OptionUse::Window) && !Takes(o.use, OptionUse::Terminal))
    also.push_back("--window");
  if (o.saver) also.push_back("--screensaver");
  if (!also.empty()) words += "; also with " + also[0] + (also.size() > 1 ? " and " + also[1] : "");
  // A short alias such as -h is printed next to the name by HelpLine, so only long ones such as
  // --color are added here.
  if (o.alias && !AliasBesideName(o)) words += "; also " + std::string(o.alias);
  return words;
}

// "  --name VALUE   description", the description wrapped at word breaks.
std::string HelpLine(const OptionInfo& o) {
  std::string text = "  " + Usage(o), words = Description(o, NoBreak);
  if (AliasBesideName(o)) text += ", " + std::string(o.alias);
  // At least two spaces must part the name from the description. "  --key-after SECONDS" is 21
  // characters and just fits before column 23; "  --check-flashes FILE" is 22, so its description
  // starts on the next line.
  text += text.size() + 1 < HelpColumn ? std::string(HelpColumn - text.size(), ' ') : "\n" + std::string(HelpColumn, ' ');
  size_t length = HelpColumn;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    std::string_view word(words.data() + start, end - start);
    // At HelpColumn the line holds no word yet, so no break is made there; a word too long for the
    // column would otherwise leave an empty line before it.
    if (length > HelpColumn && length + 1 + word.size() > HelpWidth) {
      text += "\n" + std::string(HelpColumn, ' ');
      length = HelpColumn;
    } else if (length > HelpColumn) {
      text += ' ';
      ++length;
    }
    // NoBreak becomes a space only now, after the breaks are chosen. It is one character like the
    // space, so the counted length stays right.
    for (char c : word) text += c == NoBreak ? ' ' : c;
    length += word.size();
    start = end + 1;
  }
  return text + "\n";
}

}  // namespace

// Defaults go through the same store functions as a user's values, but not through Set, so `given`
// stays empty and each option can still be given once. `present` is what tells a default of 0, as
// --hold has, from no default.
CommandLine::CommandLine() {
  std::string unused;
  for (const OptionInfo& o : Options)
    if (o.fallback.present)
      o.store(*this, o.fallback.word ? o.fallback.word : "", static_cast<uint64_t>(o.fallback.number),
              o.fallback.number, unused);
}

// The span looks into the constant table itself, so it and pointers to its entries stay valid
// while the program runs.
std::span<const OptionInfo> CommandLineOptions() { return Options; }

// Sets one option by name or alias with the same checks of its value as the command line. It does
// not check whether the options fit together; ParseCommandLine does that at its end.
bool SetOption(CommandLine& line, std::string_view name, std::string_view value, std::string& error) {
  size_t index;
  const OptionInfo* o = Find(name, index);
  if (!o) {
    error = "unknown option '" + std::string(name) + "' (try --help)";
    return false;
  }
  return Set(line, *o, index, value, error);
}

// Goes through the arguments from left to right, skipping the program's name, and stops at the
// first error with `error` filled in. What came before the error is already stored in `line`, so
// use `line` only when the result is true.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i], name = arg, value;
    size_t equals = arg.find('=');
    // Only arguments starting with two dashes are split, and at the first equals sign, so
    // `--screen=a=b` names the file "a=b".
    bool inline_value = arg.substr(0, 2) == "--" && equals != std::string_view::npos;
    if (inline_value) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    size_t index;
    const OptionInfo* o = Find(name, index);
    if (!o) {
      // A lone "-" is reported as an unexpected argument, not as an option.
      error = (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") + std::string(arg) +
              "' (try --help)";
      return false;
    }
    if (o->kind == ValueKind::None && inline_value) {
      error = std::string(o->name) + " takes no value";
      return false;
    }
    // A missing value is an error, never the next option: `--screen --record x`
    // does not record. A value that starts with a dash goes as --name=VALUE.
    if (o->kind != ValueKind::None && !inline_value) {
      // A single "-" is still taken as a value; its second character is the terminating zero.
      if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != 0)) {
        error = std::string(o->name) + (TakesText(*o) ? " needs a value" : " needs " + Wants(*o));
        return false;
      }
      // Moving `i` on here keeps the loop from reading the value again as an option.
      value = argv[++i];
    }
    if (!Set(line, *o, index, value, error)) return false;
  }
  // The check waits for the last argument so that order does not matter: `--fps 10 --record x.gif`
  // is as good as the reverse.
  return CheckUses(line, error);
}

bool ParseCommandLineOrSay(int argc, const char* const* argv, CommandLine& line) {
  std::string error;
  if (ParseCommandLine(argc, argv, line, error)) return true;
  // Some messages repeat an argument just as it was typed, so the whole message goes through
  // VisibleText before it is printed.
  fprintf(stderr, "drip: %s\n", VisibleText(error).c_str());
  return false;
}

bool Given(const CommandLine& line, std::string_view name) {
  size_t index;
  // Find must come first, as `index` is a valid bit number only after a match. A default does not
  // count as given, and an unknown name gives false.
  return Find(name, index) && (line.given & (uint64_t{1} << index));
}

std::string CommandLineHelp() {
  // One usage line for each mode; the later ones are padded so that "drip" stands under the first.
  std::string text = UsageLine("Usage: drip", OptionUse::Terminal);
  text += UsageLine("       drip", OptionUse::Saver);
  text += UsageLine("       drip", OptionUse::Window);
  text += UsageLine("       drip", OptionUse::Recording);
  text += UsageLine("       drip", OptionUse::Checking);
  text +=
      "\n"
      "Plays the show in this terminal: the text on screen melts away, an artwork\n"
      "slides in and its colours cycle until a key is pressed, then the prompt\n"
      "comes back below it. The show takes the top-left 80x25 of the window.\n"
      "\n"
      "The text that melts is, in this order: the --screen file; text piped into\n"
      "drip (ls -l | drip); the tmux pane drip runs in; the Linux console; or else\n"
      "a blank screen. In a window of its own it is the --screen file or a DOS\n"
      "prompt session.\n"
      "\n";
  text += Wrapped(FlashWarning);
  text += "drip --gentle plays and records it without the strobe.\n\nOptions:\n";
  // The screensaver has no section of its own: its options appear in the sections for the terminal
  // and --record, the latter marked in their descriptions.
  for (const OptionInfo* o : HelpSection(OptionUse::Terminal)) text += HelpLine(*o);
  text += "\nWith --window:\n";
  for (const OptionInfo* o : HelpSection(OptionUse::Window)) text += HelpLine(*o);
  text += "\nWith --record:\n";
  for (const OptionInfo* o : HelpSection(OptionUse::Recording)) text += HelpLine(*o);
  text += "\nWith --check-flashes (exits with 0 when FILE passes, 1 when it fails):\n";
  for (const OptionInfo* o : HelpSection(OptionUse::Checking)) text += HelpLine(*o);
  return text;
}

const OptionInfo* UsageLead(OptionUse mode) {
  // The lead is looked up by name in the table, so the pointer can be compared with the address of
  // any entry. Any use that is not exactly one of these four modes gives null.
  const char* name = mode == OptionUse::Window      ? "--window"
                     : mode == OptionUse::Saver     ? "--screensaver"
                     : mode == OptionUse::Recording ? "--record"
                     : mode == OptionUse::Checking  ? "--check-flashes"
                                                    : nullptr;
  size_t index;
  return name ? Find(name, index) : nullptr;
}

// True for the option that starts a mode other than `mode`.
static bool LeadsAnother(const OptionInfo& o, OptionUse mode) {
  // The terminal is not among LedModes, so passing it asks whether the option starts any mode at
  // all.
  for (OptionUse led : LedModes)
    if (led != mode && &o == UsageLead(led)) return true;
  return false;
}

std::vector<const OptionInfo*> UsageOptions(OptionUse mode) {
  std::vector<const OptionInfo*> options;
  for (const OptionInfo& o : Options) {
    // A mode's lead starts its own line, but a window plays the screensaver.
    bool lead = LeadsAnother(o, OptionUse::Terminal) && !(mode == OptionUse::Window && &o == UsageLead(OptionUse::Saver));
    // Options marked `alone`, --help and --version, fit every mode but are left out of the usage
    // lines.
    if (FitsWith(o, mode) && !o.alone && !lead) options.push_back(&o);
  }
  return options;
}

std::vector<const OptionInfo*> HelpSection(OptionUse mode) {
  std::vector<const OptionInfo*> options;
  for (const OptionInfo& o : Options) {
    bool terminal = Takes(o.use, OptionUse::Terminal);
    // The window and --check-flashes sections compare the whole use, so an option shared between a
    // window and recording, such as --seed, falls to the recording section alone. Anything the
    // terminal takes is listed in the terminal's section only.
    bool listed = mode == OptionUse::Terminal    ? terminal
                  : mode == OptionUse::Window    ? o.use == OptionUse::Window
                  : mode == OptionUse::Checking  ? o.use == OptionUse::Checking
                  : mode == OptionUse::Recording ? !terminal && Takes(o.use, OptionUse::Recording)
                                                 : false;
    if (listed) options.push_back(&o);
  }
  return options;
}

// The terminal takes the options of its ways and every mode's lead; the
// screensaver in it the same and the recording options marked for it;
// another mode its own and those for all, but no other mode's lead (a
// window takes --screensaver: it plays it); --check-flashes takes only its
// own and --help or --version.
bool FitsWith(const OptionInfo& o, OptionUse mode) {
  if (mode == OptionUse::Checking) return o.use == OptionUse::Checking || &o == UsageLead(mode) || o.alone;
  // The call asks about the terminal, which does not come back to this line, so the recursion is
  // one step deep. The `saver` mark then lets in --seed and --key-after, which the plain terminal
  // refuses.
  if (mode == OptionUse::Saver) return FitsWith(o, OptionUse::Terminal) || o.saver;
  bool saver_in_window = mode == OptionUse::Window && &o == UsageLead(OptionUse::Saver);
  // In a window or a recording, the mode's own lead passes and another mode's does not. The
  // terminal needs no such test, because giving a lead there is how another mode begins.
  return Takes(o.use, mode) && (mode == OptionUse::Terminal || saver_in_window || !LeadsAnother(o, mode));
}

std::string OptionDescription(const OptionInfo& o) { return Description(o, ' '); }

// Looks at the alias's second character: -h goes beside the name, --color does not.
bool AliasBesideName(const OptionInfo& o) { return o.alias && o.alias[1] != '-'; }

std::string DefaultText(const OptionInfo& o) {
  if (!o.fallback.present) return "";
  if (o.fallback.word) return o.fallback.word;
  // Decimal whatever the locale, to a millionth: "5", "0.25".
  auto millionths = static_cast<uint64_t>(std::llround(o.fallback.number * 1e6));
  std::string text = std::to_string(millionths / 1000000);
  if (millionths % 1000000) {
    // Adding a million and dropping its leading 1 keeps the zeros after the point: 0.05 is 50000
    // millionths, "1050000" becomes "050000", and without its trailing zeros "05". The outer test
    // guarantees a digit other than 0 to stop at.
    std::string fraction = std::to_string(1000000 + millionths % 1000000).substr(1);
    text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  return text;
}
