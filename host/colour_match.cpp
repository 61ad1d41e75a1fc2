/*
 * Finds the nearest entry for a colour in two palettes, the sixteen VGA text colours and the
 * terminals' 256, by the smallest squared distance over the channels. The VGA table is built from
 * the power-on palette and also supplies the first sixteen of the 256.
 */
#include "host/colour_match.h"

#include <stdlib.h>

#include "platform/vga.h"

namespace {

// Text colour `c` as a VGA shows it at power-on: its DAC entry's 6-bit levels in 8 bits.
constexpr Rgb8 PowerOnTextColour(int c) {
  int entry = vga::PowerOnAttributePalette[c];
  return Rgb8{Level8(vga::PowerOnLevel(entry, 0)), Level8(vga::PowerOnLevel(entry, 1)),
              Level8(vga::PowerOnLevel(entry, 2))};
}

}  // namespace

const Rgb8 VgaTextColours[16] = {
    PowerOnTextColour(0),  PowerOnTextColour(1),  PowerOnTextColour(2),  PowerOnTextColour(3),
    PowerOnTextColour(4),  PowerOnTextColour(5),  PowerOnTextColour(6),  PowerOnTextColour(7),
    PowerOnTextColour(8),  PowerOnTextColour(9),  PowerOnTextColour(10), PowerOnTextColour(11),
    PowerOnTextColour(12), PowerOnTextColour(13), PowerOnTextColour(14), PowerOnTextColour(15),
};

int NearestTextColour(Rgb8 colour, int count, const Rgb8* palette) {
  if (!palette) palette = VgaTextColours;
  int best = 0;
  long best_distance = -1;
  for (int c = 0; c < count; ++c) {
    // Weighted like the eye: green counts most, blue least.
    long dr = colour.red - palette[c].red, dg = colour.green - palette[c].green,
         db = colour.blue - palette[c].blue;
    long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    // The strict comparison lets the lowest index win a tie; -1 marks that nothing has been
    // measured yet.
    if (best_distance < 0 || distance < best_distance) {
      best = c;
      best_distance = distance;
    }
  }
  return best;
}

Rgb8 Xterm256(int index) {
  if (index < 16) return VgaTextColours[AnsiToVgaColour(index)];
  if (index < 232) {
    int i = index - 16;
    // Index 208 is 192 into the cube: 5, 2 and 0, so (255, 135, 0).
    return Rgb8{Xterm256CubeLevels[i / 36], Xterm256CubeLevels[i / 6 % 6], Xterm256CubeLevels[i % 6]};
  }
  // The ramp runs from 8 at index 232 to 238 at 255.
  uint8_t grey = static_cast<uint8_t>(8 + 10 * (index - 232));
  return Rgb8{grey, grey, grey};
}


namespace {

int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (abs(Xterm256CubeLevels[i] - v) < abs(Xterm256CubeLevels[best] - v)) best = i;
  return best;
}

int Distance(Rgb8 a, Rgb8 b) {
  int r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

}  // namespace

int NearestXterm256(Rgb8 c) {
  // Each channel can be matched alone because the cube holds every combination of levels. Grey 128
  // first gets 102, all channels 135, and then the ramp's exact 244 replaces it.
  int best = 16 + 36 * NearestCubeLevel(c.red) + 6 * NearestCubeLevel(c.green) + NearestCubeLevel(c.blue);
  int best_distance = Distance(Xterm256(best), c);
  for (int grey = 232; grey < 256; ++grey) {
    int d = Distance(Xterm256(grey), c);
    if (d < best_distance) {
      best = grey;
      best_distance = d;
    }
  }
  return best;
}
