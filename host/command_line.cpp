#include "host/command_line.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr int HelpWidth = 79;
constexpr size_t HelpColumn = 23;  // where an option's description starts
constexpr char NoBreak = '\x1f';   // a space the help's wrapping keeps: "(0 to 600)" stays on one line

bool StoreText(std::string& field, std::string_view text) {
  field.assign(text);
  return true;
}

bool StoreColour(CommandLine& line, std::string_view text, std::string& error) {
  if (text == "auto") line.colour = ColourChoice::Auto;
  else if (text == "palette") line.colour = ColourChoice::Palette;
  else if (text == "truecolor" || text == "truecolour") line.colour = ColourChoice::Truecolour;
  else {
    error = "unknown colour mode '" + std::string(text) + "' (auto, palette or truecolor)";
    return false;
  }
  return true;
}

using std::string_view;

// The one table. Playing and recording read it; so do --help and any later front end.
const OptionInfo Options[] = {
    {"--screen", nullptr, ValueKind::Text, "FILE", OptionUse::Always, 0, 0,
     "melt this plain text or ANSI art (UTF-8 or CP437)",
     [](CommandLine& l, string_view t, uint64_t, double, std::string&) { return StoreText(l.screen, t); }},
    {"--colour", "--color", ValueKind::Text, "MODE", OptionUse::Playing, 0, 0,
     "auto (default), palette (the terminal's own sixteen colours, reprogrammed) or truecolor (24-bit colour)",
     [](CommandLine& l, string_view t, uint64_t, double, std::string& e) { return StoreColour(l, t, e); }},
    {"--record", nullptr, ValueKind::Text, "FILE", OptionUse::Always, 0, 0,
     "render the show into FILE instead of playing it: a .gif animation, a .png still, or a video, .mp4 (H.264) "
     "or .webm (VP9), with a frame for every retrace, 70.086 a second",
     [](CommandLine& l, string_view t, uint64_t, double, std::string&) { return StoreText(l.record, t); }},
    {"--help", "-h", ValueKind::None, nullptr, OptionUse::Always, 0, 0, "show this help and exit",
     [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.help = true; }},
    {"--version", nullptr, ValueKind::None, nullptr, OptionUse::Always, 0, 0, "show the version and exit",
     [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.version = true; }},
    {"--frame", nullptr, ValueKind::Whole, "N", OptionUse::Recording, 1, UINT64_MAX,
     "for a .png: this frame instead of the last",
     [](CommandLine& l, string_view, uint64_t n, double, std::string&) { return (l.frame = n), true; }},
    {"--seed", nullptr, ValueKind::Whole, "N", OptionUse::Recording, 0, UINT32_MAX,
     "the random seed, else the time of day in BIOS ticks",
     [](CommandLine& l, string_view, uint64_t n, double, std::string&) {
       return (l.seed = static_cast<uint32_t>(n)), true;
     }},
    {"--key-after", nullptr, ValueKind::Seconds, "SECONDS", OptionUse::Recording, 0, 3600,
     "the key that ends the cycling comes after SECONDS of it, 5 by default",
     [](CommandLine& l, string_view, uint64_t, double s, std::string&) { return (l.key_after = s), true; }},
    {"--fps", nullptr, ValueKind::Whole, "N", OptionUse::Recording, 1, FastestGifFps,
     "for a .gif: at most N frames a second; a video has every retrace",
     [](CommandLine& l, string_view, uint64_t n, double, std::string&) { return (l.fps = static_cast<int>(n)), true; }},
    {"--hold", nullptr, ValueKind::Seconds, "SECONDS", OptionUse::Recording, 0, 600,
     "for a .gif or a video: keep the last screen up this long",
     [](CommandLine& l, string_view, uint64_t, double s, std::string&) { return (l.hold = s), true; }},
    {"--force", nullptr, ValueKind::None, nullptr, OptionUse::Recording, 0, 0,
     "write a recording even when it will be larger than 1 GiB",
     [](CommandLine& l, string_view, uint64_t, double, std::string&) { return l.force = true; }},
    {"--font", nullptr, ValueKind::Text, "FILE", OptionUse::Recording, 0, 0, "the glyphs, from an 8x16 PSF console font",
     [](CommandLine& l, string_view t, uint64_t, double, std::string&) { return StoreText(l.font, t); }},
};

static_assert(std::size(Options) <= 64, "CommandLine::given has a bit an option");

const OptionInfo* Find(string_view name, size_t& index) {
  for (index = 0; index < std::size(Options); ++index)
    if (name == Options[index].name || (Options[index].alias && name == Options[index].alias)) return &Options[index];
  return nullptr;
}

// A value as it was typed, with anything that would break the one-line error escaped.
std::string Quoted(string_view text) {
  static const char Hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += Hex[c >> 4];
      out += Hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// "1 to 50", or "1 or more" where only the type bounds it.
std::string RangeText(const OptionInfo& o) {
  if (o.high == UINT64_MAX) return std::to_string(o.low) + " or more";
  return std::to_string(o.low) + " to " + std::to_string(o.high);
}

std::string Wants(const OptionInfo& o) {
  const char* what = o.kind == ValueKind::Whole ? "a whole number " : "a number of seconds ";
  return what + std::string(o.high == UINT64_MAX ? "of " : "from ") + RangeText(o);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    return ec == std::errc() && end == text.data() + text.size() && whole >= o.low && whole <= o.high;
  }
  size_t point = text.find('.');
  string_view whole_part = text.substr(0, point), fraction = point == string_view::npos ? "" : text.substr(point + 1);
  if (point == string_view::npos ? !AllDigits(text)
                                 : (!AllDigits(fraction) || (point && !AllDigits(whole_part))))
    return false;
  seconds = DecimalValue(whole_part, fraction);
  return seconds >= static_cast<double>(o.low) && seconds <= static_cast<double>(o.high);
}

bool Set(CommandLine& line, const OptionInfo& o, size_t index, string_view value, std::string& error) {
  if (line.given & (uint64_t{1} << index)) {
    error = std::string(o.name) + " is given twice";
    return false;
  }
  line.given |= uint64_t{1} << index;
  uint64_t whole = 0;
  double seconds = 0;
  if (o.kind == ValueKind::Text && value.empty()) {
    error = std::string(o.name) + " needs a value";
    return false;
  }
  if ((o.kind == ValueKind::Whole || o.kind == ValueKind::Seconds) && !PlainDecimal(o, value, whole, seconds)) {
    error = std::string(o.name) + " wants " + Wants(o) + ", not " + Quoted(value);
    return false;
  }
  return o.store(line, value, whole, seconds, error);
}

bool CheckUses(const CommandLine& line, std::string& error) {
  bool recording = !line.record.empty();
  for (size_t i = 0; i < std::size(Options); ++i) {
    if (!(line.given & (uint64_t{1} << i))) continue;
    if (Options[i].use == OptionUse::Recording && !recording) {
      error = std::string(Options[i].name) + " needs --record";
      return false;
    }
    if (Options[i].use == OptionUse::Playing && recording) {
      error = std::string(Options[i].name) + " is for playing, not with --record";
      return false;
    }
  }
  return true;
}

std::string Usage(const OptionInfo& o) {
  return o.value ? std::string(o.name) + " " + o.value : std::string(o.name);
}

// One usage line of the options for this use, wrapped under its first option.
std::string UsageLine(const char* lead, OptionUse use) {
  std::string text = lead, line;
  size_t indent = text.size() + 1;
  size_t length = text.size();
  for (const OptionInfo& o : Options) {
    bool shared = o.use == OptionUse::Always && o.kind != ValueKind::None;
    if ((o.use != use && !shared) || std::string_view(o.name) == "--record") continue;
    std::string word = " [" + Usage(o) + "]";
    if (length + word.size() > HelpWidth) {
      text += "\n" + std::string(indent - 1, ' ');
      length = indent - 1;
    }
    text += word;
    length += word.size();
  }
  return text + "\n";
}

// "  --name VALUE   description", the description wrapped at word breaks.
std::string HelpLine(const OptionInfo& o) {
  std::string text = "  " + Usage(o), words = o.help;
  if (o.kind == ValueKind::Whole || o.kind == ValueKind::Seconds) {
    std::string range = RangeText(o);
    std::replace(range.begin(), range.end(), ' ', NoBreak);
    words += " (" + range + ")";
  }
  if (o.alias && o.alias[1] == '-') words += "; also " + std::string(o.alias);
  else if (o.alias) text += ", " + std::string(o.alias);
  text += text.size() + 1 < HelpColumn ? std::string(HelpColumn - text.size(), ' ') : "\n" + std::string(HelpColumn, ' ');
  size_t length = HelpColumn;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    std::string_view word(words.data() + start, end - start);
    if (length > HelpColumn && length + 1 + word.size() > HelpWidth) {
      text += "\n" + std::string(HelpColumn, ' ');
      length = HelpColumn;
    } else if (length > HelpColumn) {
      text += ' ';
      ++length;
    }
    for (char c : word) text += c == NoBreak ? ' ' : c;
    length += word.size();
    start = end + 1;
  }
  return text + "\n";
}

}  // namespace

std::span<const OptionInfo> CommandLineOptions() { return Options; }

bool SetOption(CommandLine& line, std::string_view name, std::string_view value, std::string& error) {
  size_t index;
  const OptionInfo* o = Find(name, index);
  if (!o) {
    error = "unknown option '" + std::string(name) + "' (try --help)";
    return false;
  }
  return Set(line, *o, index, value, error);
}

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i], name = arg, value;
    size_t equals = arg.find('=');
    bool inline_value = arg.substr(0, 2) == "--" && equals != std::string_view::npos;
    if (inline_value) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    size_t index;
    const OptionInfo* o = Find(name, index);
    if (!o) {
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
      if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != 0)) {
        error = std::string(o->name) + (o->kind == ValueKind::Text ? " needs a value" : " needs " + Wants(*o));
        return false;
      }
      value = argv[++i];
    }
    if (!Set(line, *o, index, value, error)) return false;
  }
  return CheckUses(line, error);
}

bool Given(const CommandLine& line, std::string_view name) {
  size_t index;
  return Find(name, index) && (line.given & (uint64_t{1} << index));
}

std::string CommandLineHelp() {
  std::string text = UsageLine("Usage: drip", OptionUse::Playing);
  text += UsageLine("       drip --record FILE", OptionUse::Recording);
  text +=
      "\n"
      "Plays the show in this terminal: the text on screen melts away, an artwork\n"
      "slides in and its colours cycle until a key is pressed, then the prompt\n"
      "comes back below it. The show takes the top-left 80x25 of the window.\n"
      "\n"
      "The text that melts is, in this order: the --screen file; text piped into\n"
      "drip (ls -l | drip); the tmux pane drip runs in; the Linux console; or else\n"
      "a blank screen.\n"
      "\n"
      "Options:\n";
  for (const OptionInfo& o : Options)
    if (o.use != OptionUse::Recording) text += HelpLine(o);
  text += "\nWith --record:\n";
  for (const OptionInfo& o : Options)
    if (o.use == OptionUse::Recording) text += HelpLine(o);
  return text;
}
