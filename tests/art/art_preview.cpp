// Prints the artwork as it stands on screen once it has slid in, for a person
// at a terminal with 24-bit colour. With --plain it shows the user's ordinary
// palette, as the show leaves it, instead of the recoloured one it cycles from.
#include <stdio.h>
#include <string.h>

#include "intro/intro.h"
#include "platform/model/machine.h"
#include "tests/support/screen.h"

int main(int argc, char** argv) {
  bool plain = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else {
      fprintf(stderr, "art_preview: unknown option '%s' (the only option is --plain)\n", argv[i]);
      return 2;
    }
  }
  model::Machine machine;
  uint8_t text[model::TextBytes];
  for (int i = 0; i < model::TextBytes; i += 2) {
    text[i] = 0x20;
    text[i + 1] = 0x07;
  }
  for (int r = 0; r < ArtRows; ++r) {
    memcpy(text + (r + 2) * 160 + 2 * 2, LeftArt.cells[r], sizeof LeftArt.cells[r]);
    memcpy(text + (r + 2) * 160 + 40 * 2, RightArt.cells[r], sizeof RightArt.cells[r]);
  }
  machine.LoadText(text, sizeof text);
  if (!plain) {
    model::Rgb dac[64];
    for (int e = 0; e < 64; ++e) dac[e] = machine.Card().Colour(static_cast<uint8_t>(e));
    for (int s = 0; s < CycleSlots; ++s)
      dac[CycleSlot[s]] = {CycleColour[s].red, CycleColour[s].green, CycleColour[s].blue};
    machine.LoadPalette(dac, 64);
  }
  fputs(RenderAnsi(machine.Snapshot()).c_str(), stdout);
  return 0;
}
