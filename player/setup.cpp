#include "player/setup.h"

#include <linux/kd.h>
#include <stdio.h>
#include <sys/ioctl.h>

namespace {

// Terminals known to keep drawing with their own colours after an OSC 4: by the
// start of the name they report, or, where they report none, by their
// secondary attributes together with a variable they set in the environment.
struct OwnColours {
  const char* name;
  int kind, version;
  const char* variable;
};
constexpr OwnColours DrawOwnColours[] = {
    {"Konsole ", 1, 115, "KONSOLE_VERSION"},
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// tmux keeps a little memory for each cell erased in a 24-bit colour, until the line scrolls away.
bool ErasingInColourCosts(const TerminalReport& report, Environment environment) {
  if (!report.name.empty()) return StartsWith(report.name, "tmux ");
  return environment("TMUX") != nullptr || report.kind == 84;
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

bool DrawsWithGivenColours(const TerminalReport& report, Environment environment) {
  for (const OwnColours& t : DrawOwnColours) {
    if (!report.name.empty()) {
      if (StartsWith(report.name, t.name)) return false;
    } else if (report.kind == t.kind && report.version == t.version && environment(t.variable)) {
      return false;
    }
  }
  return true;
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
  else if (linux_console) setup.mode = ColourMode::Palette;
  else if (report.AllColoursKnown() && DrawsWithGivenColours(report, environment)) setup.mode = ColourMode::Palette;
  else setup.mode = ColourMode::Truecolour;
  setup.border_as_background = linux_console || report.background_known;
  setup.erase_in_colour = linux_console || !ErasingInColourCosts(report, environment);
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
    if (!report.AllColoursKnown()) return "\x1B]R";
    for (int i = 0; i < 16; ++i) {
      char set[16];
      snprintf(set, sizeof set, "\x1B]P%x%02x%02x%02x", i, report.colour[i].red, report.colour[i].green,
               report.colour[i].blue);
      out += set;
    }
    return out;
  }
  if (setup.mode == ColourMode::Palette)
    for (int i = 0; i < 16; ++i) {
      if (report.colour_known[i])
        out += "\x1B]4;" + std::to_string(i) + ";" + ColourToSet(report.colour_value[i]) + "\a";
      else out += "\x1B]104;" + std::to_string(i) + "\a";
    }
  if (setup.border_as_background && report.background_known)
    out += "\x1B]11;" + ColourToSet(report.background_value) + "\a";
  return out;
}

void LoadUserPalette(model::Machine& machine, const TerminalSetup& setup) {
  model::Rgb dac[64];
  for (int e = 0; e < 64; ++e) dac[e] = machine.vga.Colour(static_cast<uint8_t>(e));
  for (int c = 0; c < 16; ++c)
    if (setup.known[c])
      dac[vga::PowerOnAttributePalette[c]] = model::Rgb{Level6(setup.colour[c].red), Level6(setup.colour[c].green),
                                           Level6(setup.colour[c].blue)};
  machine.LoadPalette(dac, 64);
}

bool InScreenBlanker(Environment environment) {
  return environment("STY") != nullptr && environment("WINDOW") == nullptr;
}
