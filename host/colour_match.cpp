#include "host/colour_match.h"

const Rgb8 VgaTextColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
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
    return Rgb8{Xterm256CubeLevels[i / 36], Xterm256CubeLevels[i / 6 % 6], Xterm256CubeLevels[i % 6]};
  }
  uint8_t grey = static_cast<uint8_t>(8 + 10 * (index - 232));
  return Rgb8{grey, grey, grey};
}

