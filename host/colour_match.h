// Matching colours to the sixteen VGA text colours, and the colour numbers
// terminals use for them.
#pragma once
#include <stdint.h>

#include "host/rgb8.h"


// The sixteen text colours of a VGA in its default palette, by text colour 0..15.
extern const Rgb8 VgaTextColours[16];

// The text colour 0..count-1 nearest to a colour (count 8 for backgrounds,
// 16 for foregrounds), measured against `palette` (VgaTextColours when null).
int NearestTextColour(Rgb8 colour, int count, const Rgb8* palette = nullptr);

// A terminal colour index 0..15 (red = 1, blue = 4) as a VGA text colour
// (blue = 1, red = 4), and back: the same swap both ways.
inline int AnsiToVgaColour(int index) { return (index & 0x0A) | (index & 1) << 2 | (index & 4) >> 2; }

// A colour of the 256-colour palette of terminals: 16 system colours, a 6x6x6 cube, 24 greys.
Rgb8 Xterm256(int index);
// The six levels a channel takes in that palette's cube (colours 16..231).
inline constexpr uint8_t Xterm256CubeLevels[6] = {0, 95, 135, 175, 215, 255};
// The nearest colour of that palette's cube and grey ramp (16..255), which
// terminals never change with the sixteen.
int NearestXterm256(Rgb8 colour);
