/*
 * Turns arguments into a CommandLine, driven by two tables: Options, in which a row carries its
 * option's name, kind of value, range, help and store function, and ModeTable, which says which
 * options a mode takes. ParseCommandLine looks an argument up with Find and passes it to Set,
 * which refuses repeats, checks the value and calls the row's store; CheckUses then settles the
 * mode and refuses options that do not fit it. An option's place in Options is also its bit in
 * CommandLine::given, so lookups hand back pointers into that table and never copies. The help
 * text is built from the same rows, so a changed range or default shows there without further
 * edits.
 */
#include "host/command_line.h"

#include <stdio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "host/control_string.h"
#include "host/flash_warning.h"
#include "host/message.h"
#include "platform/vga.h"

namespace {

constexpr int HelpWidth = 79;
constexpr size_t HelpColumn = 23;  // where an option's description starts
// WrapWords breaks at ' ' alone, so this character passes through it as part of a word; HelpLine
// turns it back into a space afterwards.
constexpr char NoBreak = '\x1f';   // a space the help's wrapping keeps: "(0 to 600)" stays on one line

// A whole number in decimal, whatever the locale.
std::string WholeText(uint64_t n) {
  // The largest uint64_t has 20 digits, so to_chars cannot run out of room and its error code
  // needs no look.
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Copies the text, so the field does not depend on how long the argument lives. The constant true
// lets a store function return the call directly, as true means the value was taken.
bool StoreText(std::string& field, std::string_view text) {
  field.assign(text);
  return true;
}

using std::string_view;

// The colour modes in ColourChoice's order; "truecolour" is taken for the last too.
constexpr const char* ColourModes[] = {"auto", "palette", "truecolor", "256"};
// StoreColour casts a word's index straight to ColourChoice, so a mode added to one list and not
// the other has to stop the build.
static_assert(std::size(ColourModes) == static_cast<size_t>(ColourChoice::Cube256) + 1);

// "auto, palette or truecolor".
std::string OneOf(std::span<const char* const> words) {
  // Commas between the words and " or " before the last: four words give "auto, palette, truecolor
  // or 256", two give "4:3 or square", one stands alone.
  std::string text;
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
  return text;
}

// Only a word of the list, in this exact case, is taken. The error quotes the text as it was
// typed, and line.colour keeps its former value then.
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

// Both shapes end up in one flag: "square" sets square_dots and "4:3" clears it. Anything else
// leaves it as it was and fills in the error.
bool StoreAspect(CommandLine& line, string_view text, std::string& error) {
  if (text != Aspects[0] && text != Aspects[1]) {
    error = "unknown aspect '" + std::string(text) + "' (" + OneOf(Aspects) + ")";
    return false;
  }
  line.square_dots = text == Aspects[1];
  return true;
}

// These endings only describe the value in the table; the store of --record takes any non-empty
// name without comparing it with them.
constexpr const char* RecordingEndings[] = {".gif", ".png", ".mp4", ".webm"};
constexpr const char* FontEndings[] = {".psf", ".psfu", ".psf.gz", ".psfu.gz"};

// Both bits in one value, so that one row serves recordings and windows. The help lists such an
// option under --record alone, because the window's section wants exactly OptionUse::Window;
// Description then adds "also with --window".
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
             "colours cycling for {saver cycling} (--key-after sets it, --seed repeats a run); the key ends it at "
             "once and goes nowhere else: for tmux's lock-command or GNU screen's blankerprg",
     .store = [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.screensaver = true; }},
    {.name = "--record", .kind = ValueKind::File, .value = "FILE", .words = RecordingEndings,
     .help = "render the show into FILE instead of playing it: a .gif animation, a .png still, or a video, .mp4 "
             "(H.264) or .webm (VP9), with a frame for every retrace, {retrace rate} a second",
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string&) { return StoreText(l.output, t); }},
    {.name = "--window", .use = OptionUse::Playing,
     .help = "play the show in a window of its own instead, its dots those of the recorder; a key or click "
             "ends the colour cycling, F11 or Alt+Enter toggles fullscreen",
     .store = [](CommandLine&, string_view, uint64_t, double, std::string&) { return true; }},
    {.name = "--check-flashes", .kind = ValueKind::File, .value = "FILE",
     .help = "play nothing: count the flashes of the video or GIF in FILE (a recording of drip's or any other) "
             "as WCAG 2.3.1 counts them, and say whether it passes",
     .store = [](CommandLine& l, string_view t, uint64_t, double, std::string&) {
       return StoreText(l.checked_video, t);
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
       // The cast loses nothing, as PlainDecimal has already held n to the row's high of
       // UINT32_MAX. The comma matters: returning the assignment itself would make a seed of 0
       // read as a failure.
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
       // The row's high, FastestGifFps, bounds n before it is narrowed to an int.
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
    {.name = "--force", .use = OptionUse::Recording,
     .help = "write a recording even when it will be larger than {size cap}",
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

// The bit is made by shifting a 64-bit one by the option's index, and a shift by 64 or more is
// undefined.
static_assert(std::size(Options) <= 64, "CommandLine::given has a bit an option");

// On success, index is the option's bit number in CommandLine::given; on failure it is the table's
// size and must not be used for a shift. An alias finds the same row as the name, so --colour
// followed by --color counts as a repeat.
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
  // UINT64_MAX as the high end stands for no limit worth telling: --frame reads "1 or more", while
  // --hold reads "0 to 600".
  if (o.high == UINT64_MAX) return WholeText(o.low) + " or more";
  return WholeText(o.low) + " to " + WholeText(o.high);
}

// Completes "--hold wants ..." with "a number of seconds from 0 to 600", and --frame's with "a
// whole number of 1 or more". For numeric options only, since every kind but Whole is described as
// seconds.
std::string Wants(const OptionInfo& o) {
  const char* what = o.kind == ValueKind::Whole ? "a whole number " : "a number of seconds ";
  return what + std::string(o.high == UINT64_MAX ? "of " : "from ") + RangeText(o);
}

bool TakesText(const OptionInfo& o) { return o.kind == ValueKind::File || o.kind == ValueKind::Word; }

// A plain comparison does not depend on the locale, and takes a char of any value, negative ones
// included.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text is not a number, so callers get false for it without a test of their own.
bool AllDigits(string_view text) {
  for (char c : text)
    if (!IsDigit(c)) return false;
  return !text.empty();
}

// The value of checked decimal digits, whatever the locale. Digits past the
// eighteenth of a fraction change no double this range can hold. Whole
// numbers through std::from_chars: the web page's library has no floating
// from_chars, and these sums give the same doubles for every value in range.
double DecimalValue(string_view whole, string_view fraction) {
  // For "2.05", units is 2, digits is 5 and scale is 100, which gives 2 + 5 / 100. The scale grows
  // with the length of the fraction, so its leading zeros count although digits drops them.
  uint64_t units = 0, digits = 0, scale = 1;
  // Eighteen digits always fit a uint64_t, and so does a scale of 10 to the 18th; from twenty
  // digits on, neither would be sure to.
  fraction = fraction.substr(0, 18);
  // An empty whole part, as in ".5", leaves units at 0. The infinity returned on overflow fails
  // PlainDecimal's test against the high end, so no separate error is needed.
  if (!whole.empty() && std::from_chars(whole.data(), whole.data() + whole.size(), units).ec != std::errc())
    return std::numeric_limits<double>::infinity();  // more than a uint64_t: past every range
  if (!fraction.empty()) std::from_chars(fraction.data(), fraction.data() + fraction.size(), digits);
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  return static_cast<double>(units) + static_cast<double>(digits) / static_cast<double>(scale);
}

// Plain decimal only: digits, and for seconds one point with digits after it.
// No sign, space, exponent, hexadecimal, infinity or locale.
bool PlainDecimal(const OptionInfo& o, string_view text, uint64_t& whole, double& seconds) {
  // Fills only the output that belongs to the option's kind: whole for Whole, seconds for the
  // rest. Both ends of the range are allowed, and a whole number too large for a uint64_t is
  // refused through ec.
  if (o.kind == ValueKind::Whole) {
    if (!AllDigits(text)) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    return ec == std::errc() && end == text.data() + text.size() && whole >= o.low && whole <= o.high;
  }
  size_t point = text.find('.');
  // Without a point, find gives npos and whole_part is the entire text. With several, the split is
  // at the first, so "1.2.3" has the fraction "2.3" and fails on its point.
  string_view whole_part = text.substr(0, point), fraction = point == string_view::npos ? "" : text.substr(point + 1);
  // Digits are required after a point but not before it: ".5" passes, while "5." and "." do not.
  if (point == string_view::npos ? !AllDigits(text)
                                 : (!AllDigits(fraction) || (point && !AllDigits(whole_part))))
    return false;
  seconds = DecimalValue(whole_part, fraction);
  return seconds >= static_cast<double>(o.low) && seconds <= static_cast<double>(o.high);
}

// The single way in for a given value, shared by SetOption and ParseCommandLine. It leaves the
// mode alone, and for an option of kind None the value is not looked at.
bool Set(CommandLine& line, const OptionInfo& o, size_t index, string_view value, std::string& error) {
  if (line.given & (uint64_t{1} << index)) {
    error = std::string(o.name) + " is given twice";
    return false;
  }
  // Marked before the value is checked, so a line whose value was refused keeps the bit, and
  // setting that option on it again reports a repeat.
  line.given |= uint64_t{1} << index;
  uint64_t whole = 0;
  double seconds = 0;
  // Catches "--screen=" and an empty argument. An empty number needs no case here, as PlainDecimal
  // refuses it with the range in the message.
  if (TakesText(o) && value.empty()) {
    error = std::string(o.name) + " needs a value";
    return false;
  }
  if ((o.kind == ValueKind::Whole || o.kind == ValueKind::Seconds) && !PlainDecimal(o, value, whole, seconds)) {
    error = std::string(o.name) + " wants " + Wants(o) + ", not " + Quoted(value);
    return false;
  }
  // The store has the last word: colour modes and aspects are checked against their lists there
  // and can still fail with an error of their own.
  return o.store(line, value, whole, seconds, error);
}

// A mode's lead, from the table; null for the terminal's.
const OptionInfo* LeadOf(const ModeInfo& m) {
  size_t index;
  return m.lead ? Find(m.lead, index) : nullptr;
}

// The index comes from the option's address, so o must be an element of Options itself; a copy
// would give a meaningless bit.
bool GivenAt(const CommandLine& line, const OptionInfo& o) {
  return line.given & (uint64_t{1} << static_cast<size_t>(&o - Options));
}

// The options that lead the modes an option needs, the winning first:
// "--record, --window or --screensaver".
std::string Needed(const OptionInfo& o) {
  // Walks the modes backwards because ModeGiven lets the last matching row win, which puts the
  // strongest lead first in the message.
  std::vector<std::string> needs;
  for (auto m = Modes().rbegin(); m != Modes().rend(); ++m)
    if (m->lead && FitsWith(o, m->mode)) needs.push_back(m->lead);
  std::string text;
  for (size_t i = 0; i < needs.size(); ++i)
    text += (i == 0 ? "" : i + 1 == needs.size() ? " or " : ", ") + needs[i];
  return text;
}

// Why an option does not fit the mode the command line is in.
std::string Misfit(const OptionInfo& o, const ModeInfo& mode) {
  std::string name = o.name;
  // An option the terminal does not take is told what it needs: --fps alone gives "--fps needs
  // --record". The terminal and screensaver rows can do without a misfit text, because whatever
  // takes the terminal fits both of them.
  if (!mode.misfit_for_all && !Takes(o.use, OptionUse::Terminal)) return name + " needs " + Needed(o);
  return name + mode.misfit;
}

// The mode of the last row whose lead was given, else the terminal.
OptionUse ModeGiven(const CommandLine& line) {
  // Later rows overwrite earlier ones, so --screensaver together with --window gives the window
  // mode. The order of the arguments plays no part.
  OptionUse mode = OptionUse::Terminal;
  for (const ModeInfo& m : Modes())
    if (const OptionInfo* lead = LeadOf(m); lead && GivenAt(line, *lead)) mode = m.mode;
  return mode;
}

// Sets line.mode first, since what fits depends on it. With several misfits, the error names the
// first in table order, not the first typed.
bool CheckUses(CommandLine& line, std::string& error) {
  line.mode = ModeGiven(line);
  for (const OptionInfo& o : Options) {
    if (!GivenAt(line, o) || FitsWith(o, line.mode)) continue;
    error = Misfit(o, ModeOf(line.mode));
    return false;
  }
  return true;
}

std::string Usage(const OptionInfo& o) {
  return o.value ? std::string(o.name) + " " + o.value : std::string(o.name);
}

// One usage line of the options for this use, wrapped under its first option.
std::string UsageLine(const char* start, OptionUse use) {
  const OptionInfo* lead = UsageLead(use);
  std::string text = start + (lead ? " " + Usage(*lead) : std::string()), line;
  // Each word brings its own leading space, so a continued line gets one space less than the
  // column of its first bracket. "Usage: drip" is 11 characters: 11 spaces and then " [" put the
  // bracket right under the one above.
  size_t indent = text.size() + 1;
  size_t length = text.size();
  for (const OptionInfo* o : UsageOptions(use)) {
    std::string word = " [" + Usage(*o) + "]";
    // A line may fill all 79 columns; only a word that would pass them starts a new one.
    if (length + word.size() > HelpWidth) {
      text += "\n" + std::string(indent - 1, ' ');
      length = indent - 1;
    }
    text += word;
    length += word.size();
  }
  return text + "\n";
}

// The facts a help text names in braces, filled from where they are kept.
struct HelpFact {
  std::string_view mark;
  std::string (*text)(const OptionInfo& o);
};
const HelpFact HelpFacts[] = {
    {"{default}", DefaultText},
    {"{saver cycling}",
     [](const OptionInfo&) {
       constexpr uint64_t Second = 1'000'000'000;
       return DecimalText(SaverShortestCyclingNs, Second) + " to " + DecimalText(SaverLongestCyclingNs, Second) +
              " s";
     }},
    {"{retrace rate}", [](const OptionInfo&) { return RetraceRateText(); }},
    {"{size cap}", [](const OptionInfo&) { return SizeCapText(); }},
};

// The description with its facts filled in; the range's spaces are this character.
std::string Description(const OptionInfo& o, char range_space) {
  std::string words = o.help;
  // Each mark is replaced until none is left, so a fact's text must not contain its own mark, or
  // the inner loop would never end. Braces that match no row stay in the text.
  for (const HelpFact& fact : HelpFacts)
    for (size_t mark; (mark = words.find(fact.mark)) != std::string::npos;)
      words.replace(mark, fact.mark.size(), fact.text(o));
  if (o.kind == ValueKind::Whole || o.kind == ValueKind::Seconds) {
    std::string range = RangeText(o);
    std::replace(range.begin(), range.end(), ' ', range_space);
    words += " (" + range + ")";
  }
  std::vector<std::string> also;
  // Names the modes whose help sections leave the option out although they take it. For
  // --key-after this adds "; also with --window and --screensaver".
  if (Takes(o.use, OptionUse::Recording) && Takes(o.use, OptionUse::Window) && !Takes(o.use, OptionUse::Terminal))
    also.push_back("--window");
  if (o.saver) also.push_back("--screensaver");
  if (!also.empty()) words += "; also with " + also[0] + (also.size() > 1 ? " and " + also[1] : "");
  // Only long aliases are told here, such as --color; HelpLine puts a short one beside the name.
  if (o.alias && !AliasBesideName(o)) words += "; also " + std::string(o.alias);
  return words;
}

// "  --name VALUE   description", the description wrapped at word breaks.
std::string HelpLine(const OptionInfo& o) {
  std::string text = "  " + Usage(o);
  if (AliasBesideName(o)) text += ", " + std::string(o.alias);
  // The description starts on the same line only if two spaces or more remain before it. "  --hold
  // SECONDS" has 16 characters and gets 7 spaces; "  --check-flashes FILE" has 22, so its
  // description goes to the next line.
  text += text.size() + 1 < HelpColumn ? std::string(HelpColumn - text.size(), ' ') : "\n" + std::string(HelpColumn, ' ');
  // Wrapping has to come before the NoBreak characters become spaces, or a range could be split
  // across two lines.
  std::string words = WrapWords(Description(o, NoBreak), HelpWidth, HelpColumn);
  std::replace(words.begin(), words.end(), NoBreak, ' ');
  return text + words + "\n";
}

}  // namespace

// Calls the stores directly and not through Set, so the defaults leave no bits in given: Given
// stays false for them, and the option can still be set once.
CommandLine::CommandLine() {
  std::string unused;
  for (const OptionInfo& o : Options)
    if (o.fallback.present)
      o.store(*this, o.fallback.word ? o.fallback.word : "", static_cast<uint64_t>(o.fallback.number),
              o.fallback.number, unused);
}

std::span<const OptionInfo> CommandLineOptions() { return Options; }

// Sets one option by name, without leading argument parsing. It neither settles line.mode nor
// checks that the option fits it; only ParseCommandLine does that, at its end.
bool SetOption(CommandLine& line, std::string_view name, std::string_view value, std::string& error) {
  size_t index;
  const OptionInfo* o = Find(name, index);
  if (!o) {
    error = "unknown option '" + std::string(name) + "' (try --help)";
    return false;
  }
  return Set(line, *o, index, value, error);
}

// Stops at the first error, and line then holds whatever was stored before it. argv[0], the
// program's name, is skipped.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i], name = arg, value;
    size_t equals = arg.find('=');
    // Only names with two dashes take a value after '=', so "-h=x" is looked up whole and not
    // found. The split is at the first '=', which leaves later ones to the value.
    bool inline_value = arg.substr(0, 2) == "--" && equals != std::string_view::npos;
    if (inline_value) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    size_t index;
    const OptionInfo* o = Find(name, index);
    if (!o) {
      // A lone "-" counts as an unexpected argument rather than an unknown option, as does text
      // without a dash.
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
      // A lone "-" is let through as a value, hence the look at the second character. An empty
      // argument gets through here too, and Set refuses it.
      if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != 0)) {
        error = std::string(o->name) + (TakesText(*o) ? " needs a value" : " needs " + Wants(*o));
        return false;
      }
      // Moves i past the value, so that the loop does not read it as an option.
      value = argv[++i];
    }
    if (!Set(line, *o, index, value, error)) return false;
  }
  // Checked only once everything is read, so an option may come before the lead that makes it fit,
  // as in "--fps 10 --record x.gif".
  return CheckUses(line, error);
}

bool ParseCommandLineOrSay(int argc, const char* const* argv, CommandLine& line) {
  std::string error;
  if (ParseCommandLine(argc, argv, line, error)) return true;
  Say(error, ExitCode::BadInput);
  return false;
}

// True only for an option that was set explicitly, by name or alias; a default does not count, and
// an unknown name gives false.
bool Given(const CommandLine& line, std::string_view name) {
  size_t index;
  return Find(name, index) && (line.given & (uint64_t{1} << index));
}

std::string CommandLineHelp() {
  std::string text;
  // The first row gets "Usage:" and the others the same width in spaces, so that all of them line
  // up.
  for (const ModeInfo& m : Modes()) text += UsageLine(&m == Modes().data() ? "Usage: drip" : "       drip", m.mode);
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
  text += WrapWords(FlashWarning, HelpWidth) + "\n";
  text += "drip --gentle plays and records it without the strobe.\n";
  for (const ModeInfo& m : Modes()) {
    // The screensaver's row has no heading: it gets a usage line above but no section of its own.
    if (!m.heading) continue;
    text += "\n" + std::string(m.heading) + m.heading_note + ":\n";
    for (const OptionInfo* o : HelpSection(m.mode)) text += HelpLine(*o);
  }
  return text;
}

// The modes in the order --help lists them; a later one's lead wins.
const ModeInfo ModeTable[] = {
    {.mode = OptionUse::Terminal, .heading = "Options", .takes = OptionUse::Terminal, .other_leads = true,
     .listed = [](OptionUse use) { return Takes(use, OptionUse::Terminal); }},
    {.mode = OptionUse::Saver, .lead = "--screensaver", .takes = OptionUse::Terminal, .saver_options = true,
     .other_leads = true},
    {.mode = OptionUse::Window, .lead = "--window", .heading = "With --window", .takes = OptionUse::Window,
     .also_lead = "--screensaver", .listed = [](OptionUse use) { return use == OptionUse::Window; },
     .misfit = " is for the terminal, not with --window"},
    {.mode = OptionUse::Recording, .lead = "--record", .heading = "With --record", .takes = OptionUse::Recording,
     .listed = [](OptionUse use) { return !Takes(use, OptionUse::Terminal) && Takes(use, OptionUse::Recording); },
     .misfit = " is for playing, not with --record"},
    {.mode = OptionUse::Checking, .lead = "--check-flashes", .heading = "With --check-flashes",
     .heading_note = " (exits with 0 when FILE passes, 1 when it fails)", .takes = OptionUse::Checking,
     .only_its_own = true, .listed = [](OptionUse use) { return use == OptionUse::Checking; },
     .misfit = " is not for --check-flashes", .misfit_for_all = true},
};

std::span<const ModeInfo> Modes() { return ModeTable; }

// A value that matches no row exactly, such as a combination of uses, gets the terminal's row, so
// the reference is always valid.
const ModeInfo& ModeOf(OptionUse mode) {
  for (const ModeInfo& m : ModeTable)
    if (m.mode == mode) return m;
  return ModeTable[0];
}

const OptionInfo* UsageLead(OptionUse mode) { return LeadOf(ModeOf(mode)); }

// True for the option that starts a mode other than `mode`.
static bool LeadsAnother(const OptionInfo& o, OptionUse mode) {
  // Compares addresses, so this too needs o to be an element of Options.
  for (const ModeInfo& m : ModeTable)
    if (m.mode != mode && &o == LeadOf(m)) return true;
  return false;
}

// True for the other mode's lead that this mode takes as an option of its own.
static bool AlsoLeads(const OptionInfo& o, OptionUse mode) {
  const char* also = ModeOf(mode).also_lead;
  return also && std::string_view(o.name) == also;
}

// What a usage line shows in brackets. --help and --version are left out through alone, and the
// mode's own lead too: the terminal has no lead, so LeadsAnother asked for it is true of every
// lead, and UsageLine has already written this one.
std::vector<const OptionInfo*> UsageOptions(OptionUse mode) {
  std::vector<const OptionInfo*> options;
  for (const OptionInfo& o : Options) {
    // A mode's lead starts its own line, but a window plays the screensaver.
    bool lead = LeadsAnother(o, OptionUse::Terminal) && !AlsoLeads(o, mode);
    if (FitsWith(o, mode) && !o.alone && !lead) options.push_back(&o);
  }
  return options;
}

// Goes by the row's listed function and not by FitsWith, so that --seed, which fits recordings,
// windows and the screensaver, appears under --record only. A row without that function gives an
// empty list.
std::vector<const OptionInfo*> HelpSection(OptionUse mode) {
  std::vector<const OptionInfo*> options;
  const ModeInfo& m = ModeOf(mode);
  for (const OptionInfo& o : Options)
    if (m.listed && m.listed(o.use)) options.push_back(&o);
  return options;
}

// Every mode takes --help, --version and its own lead; then the options its
// row names: of its ways, or of them alone, and the recording options marked
// for the screensaver; another mode's lead only where its row says so.
bool FitsWith(const OptionInfo& o, OptionUse mode) {
  const ModeInfo& m = ModeOf(mode);
  // Comes before the tests of use, so that a mode's own lead is never held against it by the rules
  // for leads below.
  if (o.alone || &o == LeadOf(m)) return true;
  // With only_its_own the use must equal the row's exactly, so an option that shares just one bit
  // with it stays out. The saver mark is what lets --seed and --key-after into the screensaver
  // mode.
  bool its = (m.only_its_own ? o.use == m.takes : Takes(o.use, m.takes)) || (m.saver_options && o.saver);
  if (!its) return false;
  return !LeadsAnother(o, mode) || m.other_leads || AlsoLeads(o, mode);
}

// Nothing is wrapped here, so the range keeps ordinary spaces.
std::string OptionDescription(const OptionInfo& o) { return Description(o, ' '); }

// Tells by the second character: "-h" stands beside the name, "--color" does not. False without an
// alias.
bool AliasBesideName(const OptionInfo& o) { return o.alias && o.alias[1] != '-'; }

// A word takes precedence over the number, and an option without a default gives an empty text.
std::string DefaultText(const OptionInfo& o) {
  if (!o.fallback.present) return "";
  if (o.fallback.word) return o.fallback.word;
  // Decimal whatever the locale, to a millionth: "5", "0.25".
  return DecimalText(static_cast<uint64_t>(std::llround(o.fallback.number * 1e6)), 1000000);
}

// 70086 per 1000 leaves a rest of 86; 1000 + 86 is "1086", and without its first digit "086", so
// the result is "70.086". This holds only when per_unit is a power of ten or divides count evenly,
// as otherwise the rest is not a decimal fraction.
std::string DecimalText(uint64_t count, uint64_t per_unit) {
  std::string text = WholeText(count / per_unit);
  if (uint64_t rest = count % per_unit) {
    // The fraction's digits with the leading zeros a 1 in front keeps.
    std::string fraction = WholeText(per_unit + rest).substr(1);
    // Trailing zeros go, so 5250000 per million is "5.25". The rest is not zero here, so a digit
    // to stop at is always found.
    text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  return text;
}

// Cut, not rounded, to the thousandth: 70.0866 retraces a second is "70.086".
std::string RetraceRateText() {
  // The retraces in a thousand seconds are the thousandths of a retrace in one, so the
  // whole-number division does the cutting.
  constexpr uint64_t ThousandSecondsNs = 1'000'000'000'000;
  return DecimalText(ThousandSecondsNs / vga::FramePeriodNs, 1000);
}

// The divisor here is 2 to the 30th and no power of ten, so the cap must stay a whole number of
// GiB for DecimalText to print it correctly.
std::string SizeCapText() { return DecimalText(LargestUnforcedRecordingBytes, uint64_t{1} << 30) + " GiB"; }

// The caller has already brought the first line to column; only later lines get their indent here.
// A word too long for a line is not split but runs past width on a line of its own.
std::string WrapWords(std::string_view text, size_t width, size_t column,
                      std::string (*first_on_line)(std::string word)) {
  std::string out;
  size_t length = column;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find(' ', start), text.size());
    std::string word(text.substr(start, end - start));
    // length > column means that the line already holds a word, which keeps an overlong word from
    // causing empty lines. At width 79 with 70 columns used, a word of 8 still fits with its
    // space, and one of 9 moves down.
    if (length > column && length + 1 + word.size() > width) {
      out += "\n" + std::string(column, ' ');
      length = column;
    } else if (length > column) {
      out += ' ';
      ++length;
    }
    // Runs after the break is decided, so a word it lengthens is not measured again against width,
    // though its new length counts for the words that follow.
    if (length == column && first_on_line) word = first_on_line(word);
    out += word;
    length += word.size();
    // Steps over the space; after the last word this lies beyond the end of the text and ends the
    // loop.
    start = end + 1;
  }
  return out;
}
