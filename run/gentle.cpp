// The gentle show: the show's own phases, random draws and stepping of the
// artwork's colours, with every colour change that would flash drawn out.
// Only the host builds it; DRIP.COM is the show.
#include "run/gentle.h"

#include "common/srgb.h"
#include "intro/intro.h"
#include "platform/vga.h"

namespace run {

namespace {

// An entry that no text colour shows under the attribute controller's default
// mapping: the border points at it, and the drifting border colour goes there.
constexpr uint8_t FirstUnshownEntry() {
  for (uint8_t entry = 0;; ++entry) {
    bool shown = false;
    for (uint8_t e : vga::PowerOnAttributePalette) shown = shown || e == entry;
    if (!shown) return entry;
  }
}
constexpr uint8_t BorderEntry = FirstUnshownEntry();

struct Light {
  double red, green, blue;  // linear light, 0..1
};

// The linear light of each 6-bit level, and of each point halfway between two.
struct LightTable {
  double level[64];
  double halfway[63];
};
constexpr LightTable MakeLightTable() {
  LightTable t{};
  for (int l = 0; l < 64; ++l) t.level[l] = srgb::Decoded(l / 63.0);
  for (int l = 0; l < 63; ++l) t.halfway[l] = srgb::Decoded((l + 0.5) / 63.0);
  return t;
}
constexpr LightTable Lights = MakeLightTable();

double Linear(uint8_t level) { return Lights.level[level & 0x3F]; }

// The nearest level to a linear light.
uint8_t Level(double linear) {
  uint8_t level = 0;
  while (level < 63 && linear > Lights.halfway[level]) ++level;
  return level;
}

Light LightOf(DacColour c) { return {Linear(c.red), Linear(c.green), Linear(c.blue)}; }

// Part way from one colour to another in linear light, so that the
// luminance moves one way only.
DacColour Mix(const Light& from, const Light& to, double part) {
  auto mix = [part](double a, double b) { return Level(a + (b - a) * part); };
  return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

DacColour ReadDac(uint8_t entry) {
  DacColour c;
  GetDacColour(entry, c.red, c.green, c.blue);
  return c;
}

void SetDac(uint8_t entry, DacColour c) { SetDacColour(entry, c.red, c.green, c.blue); }

// A cycled channel as the show keeps it, a byte that the display cuts to six
// bits, shown folded instead: 0..63 up, 64..127 down and so on, so that the
// wrap from 63 to 0 becomes a turn and the channel never jumps.
uint8_t Folded(uint8_t value) { return value & 0x40 ? 63 - (value & 0x3F) : value & 0x3F; }

DacColour FoldedColour(DacColour c) { return {Folded(c.red), Folded(c.green), Folded(c.blue)}; }

void ShowCycledEntriesFolded() {
  for (uint8_t s = 0; s < CycleSlots; ++s) SetDac(CycleSlot[s], FoldedColour(WorkPalette[CycleSlot[s]]));
}

// The colour an entry has in this frame of the gentle cycling, as the
// show's border would show it.
DacColour EntryColour(uint8_t entry, DacColour background) {
  if (entry == 0) return background;
  for (uint8_t s = 0; s < CycleSlots; ++s)
    if (CycleSlot[s] == entry) return FoldedColour(WorkPalette[entry]);
  return WorkPalette[entry];
}

// A colour that moves to a new random one every DriftFrames frames.
class Drift {
 public:
  explicit Drift(DacColour start) : from_(LightOf(start)), to_(from_) {}
  // The colour of frame `frame` of the cycling, taking `drawn` as the next
  // colour at the start of each move.
  DacColour At(uint32_t frame, DacColour drawn) {
    uint32_t into = frame % DriftFrames;
    if (into == 0) {
      from_ = to_;
      to_ = LightOf(drawn);
    }
    return Mix(from_, to_, (into + 1) / static_cast<double>(DriftFrames));
  }

 private:
  Light from_, to_;
};

void RunGentleCycle() {
  DacColour ground = ReadDac(0);
  Drift background(ground), border(ground);
  SetDac(BorderEntry, ground);
  SetBorderColour(BorderEntry);
  uint32_t frame = 0;
  CycleUntilKey([&] {
    ShowCycledEntriesFolded();
    DacColour drawn;
    DrawStrobe([&](uint8_t red, uint8_t green, uint8_t blue) { drawn = {red, green, blue}; },
               [&](uint8_t entry) {
                 SetDac(0, background.At(frame, drawn));
                 SetDac(BorderEntry, border.At(frame, EntryColour(entry, drawn)));
               });
    ++frame;
  });
}

// Every entry from what the display shows now to `to`, one step a retrace.
void BlendTo(const DacColour (&to)[PaletteEntries], int frames) {
  Light from[PaletteEntries], target[PaletteEntries];
  for (uint8_t i = 0; i < PaletteEntries; ++i) {
    from[i] = LightOf(ReadDac(i));
    target[i] = LightOf(to[i]);
  }
  for (int f = 1; f <= frames; ++f) {
    for (uint8_t i = 0; i < PaletteEntries; ++i) SetDac(i, Mix(from[i], target[i], f / static_cast<double>(frames)));
    WaitRetrace();
  }
}

[[noreturn]] void RunGentleClosing() {
  CloseWith(
      [](DacColour colour) {
        DacColour flash[PaletteEntries];
        for (DacColour& c : flash) c = colour;
        BlendTo(flash, FlashFrames);
      },
      [] { BlendTo(WorkPalette, FadeBackFrames); });
}

}  // namespace

// The show's own phases, with the gentle cycling and closing.
void GentleShowProgram() {
  ResetShowState();
  RunShowWith<RunGentleCycle, RunGentleClosing>();
}

}  // namespace run
