#include "player/setup.h"

#include <stdio.h>

namespace {

// The DAC entries behind text colours 0..15 in the colour text modes.
constexpr uint8_t TextColourEntry[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace

TerminalSetup SetupFor(const TerminalReport& report, ColourChoice choice, bool linux_console, int columns,
                       int rows) {
  TerminalSetup setup;
  setup.columns = columns;
  setup.rows = rows;
  setup.linux_console = linux_console;
  setup.synchronized = report.synchronized;
  if (choice == ColourChoice::Palette) setup.mode = ColourMode::Palette;
  else if (choice == ColourChoice::Truecolour) setup.mode = ColourMode::Truecolour;
  else setup.mode = linux_console || report.AllColoursKnown() ? ColourMode::Palette : ColourMode::Truecolour;
  setup.border_as_background = linux_console || setup.mode == ColourMode::Palette || report.background_known;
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
      if (report.colour_known[i]) out += "\x1B]4;" + std::to_string(i) + ";" + report.colour_value[i] + "\a";
      else out += "\x1B]104;" + std::to_string(i) + "\a";
    }
  if (setup.border_as_background) {
    if (report.background_known) out += "\x1B]11;" + report.background_value + "\a";
    else out += "\x1B]111\a";
  }
  return out;
}

void LoadUserPalette(model::Machine& machine, const TerminalSetup& setup) {
  model::Rgb dac[64];
  for (int e = 0; e < 64; ++e) dac[e] = machine.vga.Colour(static_cast<uint8_t>(e));
  for (int c = 0; c < 16; ++c)
    if (setup.known[c])
      dac[TextColourEntry[c]] = model::Rgb{LevelTo6(setup.colour[c].red), LevelTo6(setup.colour[c].green),
                                           LevelTo6(setup.colour[c].blue)};
  machine.LoadPalette(dac, 64);
}
