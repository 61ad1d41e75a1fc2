#include "player/setup.h"

#include <linux/kd.h>
#include <string.h>
#include <sys/ioctl.h>

#include "player/escapes.h"

namespace {

// Terminals known to report a colour (or default background) set as set but
// to go on drawing with their own: by the start of the name they report, or,
// where they report none, by their secondary attributes (version -1: any)
// together with a variable they set in the environment.
struct OwnColours {
  const char* name;  // null: they report none
  int kind, version;
  const char* variable;
};
constexpr OwnColours DrawOwnColours[] = {
    {"Konsole ", 1, 115, "KONSOLE_VERSION"},
};
constexpr OwnColours DrawOwnBackground[] = {
    {nullptr, 65, -1, "TILIX_ID"},
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The secondary attributes' kinds of two multiplexers: GNU screen ('S') and tmux ('T').
constexpr int ScreenKind = 83, TmuxKind = 84;

bool InTmux(const TerminalReport& report, Environment environment) {
  if (!report.name.empty()) return StartsWith(report.name, "tmux ");
  return environment("TMUX") != nullptr || report.kind == TmuxKind;
}

// GNU screen, by its secondary attributes or, inside one of its windows, by its variable.
bool InGnuScreen(const TerminalReport& report, Environment environment) {
  return report.kind == ScreenKind || (environment("STY") != nullptr && !InTmux(report, environment));
}

}  // namespace

bool MayAnswerLate(const TerminalReport& report, Environment environment) {
  return (!report.AllColoursKnown() || !report.background_known) && InGnuScreen(report, environment);
}

namespace {

// Whether 24-bit colour is known to show: the terminal says so in COLORTERM,
// or it is tmux (which turns 24-bit colour into what the terminal outside
// it shows), or it answered colour questions and is neither GNU screen
// (which shows 24-bit colour only with `truecolor on`) nor calls itself one.
bool TruecolourKnown(const TerminalReport& report, Environment environment) {
  const char* colorterm = environment("COLORTERM");
  if (colorterm && (strcmp(colorterm, "truecolor") == 0 || strcmp(colorterm, "24bit") == 0)) return true;
  if (InTmux(report, environment)) return true;
  const char* term = environment("TERM");
  if (InGnuScreen(report, environment) || (term && strncmp(term, "screen", 6) == 0)) return false;
  for (bool known : report.colour_known)
    if (known) return true;
  return report.background_known;
}

// tmux keeps a little memory for each cell erased in a 24-bit colour, until the line scrolls away.
bool ErasingInColourCosts(const TerminalReport& report, Environment environment) {
  return InTmux(report, environment);
}

}  // namespace

bool ReadColourMap(int fd, unsigned char map[48]) { return ioctl(fd, GIO_CMAP, map) == 0; }

bool ReadConsolePalette(int fd, TerminalReport& report, ColourMapReader read_map) {
  unsigned char map[48];
  if (!read_map(fd, map)) return false;
  for (int i = 0; i < 16; ++i) {
    report.colour_known[i] = true;
    report.colour[i] = Rgb8{map[3 * i], map[3 * i + 1], map[3 * i + 2]};
  }
  return true;
}

namespace {

template <size_t N>
bool AmongThem(const OwnColours (&table)[N], const TerminalReport& report, Environment environment) {
  for (const OwnColours& t : table) {
    if (t.name && !report.name.empty()) {
      if (StartsWith(report.name, t.name)) return true;
    } else if (report.kind == t.kind && (t.version < 0 || report.version == t.version) && environment(t.variable)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool DrawsWithGivenColours(const TerminalReport& report, Environment environment) {
  return !AmongThem(DrawOwnColours, report, environment);
}

bool DrawsGivenBackground(const TerminalReport& report, Environment environment) {
  return !AmongThem(DrawOwnBackground, report, environment);
}

TerminalSetup SetupFor(const TerminalReport& report, ColourChoice choice, bool linux_console, int columns,
                       int rows, Environment environment) {
  TerminalSetup setup;
  setup.columns = columns;
  setup.rows = rows;
  setup.linux_console = linux_console;
  setup.synchronized = report.synchronized;
  if (choice == ColourChoice::Palette) setup.mode = ColourMode::Palette;
  else if (choice == ColourChoice::Truecolour) setup.mode = ColourMode::Truecolour;
  else if (choice == ColourChoice::Cube256) setup.mode = ColourMode::Cube256;
  else if (linux_console) setup.mode = ColourMode::Palette;
  else if (report.AllColoursKnown() && !report.colour_set_ignored && DrawsWithGivenColours(report, environment))
    setup.mode = ColourMode::Palette;
  else if (TruecolourKnown(report, environment)) setup.mode = ColourMode::Truecolour;
  else setup.mode = ColourMode::Cube256;
  setup.palette_together = setup.mode == ColourMode::Palette && !linux_console && report.colours_set_together;
  setup.border_as_background = linux_console || (report.background_known && !report.background_set_ignored &&
                                                 DrawsGivenBackground(report, environment));
  setup.erase_in_colour = linux_console || !ErasingInColourCosts(report, environment);
  // GNU screen erases to the default background unless told `defbce on`.
  setup.erase_fills_background = linux_console || !InGnuScreen(report, environment);
  for (int c = 0; c < 16; ++c) {
    int index = AnsiToVgaColour(c);
    setup.known[c] = report.colour_known[index];
    setup.colour[c] = report.colour[index];
  }
  return setup;
}

std::string RestoreColours(const TerminalSetup& setup, const TerminalReport& report) {
  std::string out;
  if (setup.linux_console) {
    if (setup.mode != ColourMode::Palette) return out;
    if (!report.AllColoursKnown()) return std::string(escape::ResetConsolePalette);
    for (int i = 0; i < 16; ++i) escape::AppendSetConsoleColour(out, i, report.colour[i]);
    return out;
  }
  if (setup.mode == ColourMode::Palette) {
    escape::PaletteSet set(out, false);
    for (int i = 0; i < 16; ++i) {
      if (report.colour_known[i]) set.Add(i, ColourToSet(report.colour_value[i]));
      else escape::AppendResetColour(out, i);
    }
  }
  if (setup.border_as_background && report.background_known)
    escape::AppendSetBackground(out, ColourToSet(report.background_value));
  return out;
}

void LoadUserPalette(model::Machine& machine, const TerminalSetup& setup) {
  model::Rgb dac[64];
  for (int e = 0; e < 64; ++e) dac[e] = machine.Card().Colour(static_cast<uint8_t>(e));
  for (int c = 0; c < 16; ++c)
    if (setup.known[c])
      dac[vga::PowerOnAttributePalette[c]] = model::Rgb{Level6(setup.colour[c].red), Level6(setup.colour[c].green),
                                           Level6(setup.colour[c].blue)};
  machine.LoadPalette(dac, 64);
}

bool InScreenBlanker(Environment environment) {
  return environment("STY") != nullptr && environment("WINDOW") == nullptr;
}
