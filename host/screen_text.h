// Screen text from outside the model: a file, a pipe, a tmux pane or the Linux
// console, turned into the 80x25 cells (character, attribute) the show melts.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>

constexpr int ScreenTextColumns = 80;
constexpr int ScreenTextRows = 25;
constexpr int ScreenTextBytes = ScreenTextColumns * ScreenTextRows * 2;

// An 8-bit colour, as terminals and image files give them.
struct Rgb8 {
  uint8_t red, green, blue;
  bool operator==(const Rgb8&) const = default;
};

// The sixteen text colours of a VGA in its default palette, by text colour 0..15.
extern const Rgb8 VgaTextColours[16];

// The text colour 0..count-1 nearest to a colour (count 8 for backgrounds,
// 16 for foregrounds), measured against `palette` (VgaTextColours when null).
int NearestTextColour(Rgb8 colour, int count, const Rgb8* palette = nullptr);

// A terminal colour index 0..15 (red = 1, blue = 4) as a VGA text colour
// (blue = 1, red = 4), and back: the same swap both ways.
inline int AnsiToVgaColour(int index) { return (index & 0x0A) | (index & 1) << 2 | (index & 4) >> 2; }

// Plain text or ANSI art as a terminal leaves it after printing it: UTF-8 or
// CP437 (whichever the bytes are), SGR colours, cursor movement, wrapping at
// column 80 and scrolling past row 25; anything from a SAUCE record on is
// ignored. Fails on bytes that are no text (NUL) or an escape sequence cut off
// at the end. `palette` is as for NearestTextColour.
bool ParseScreenText(std::string_view bytes, uint8_t cells[ScreenTextBytes], std::string& error,
                     const Rgb8* palette = nullptr);

// Reads a file with ParseScreenText; unused cells are spaces in 07h.
bool LoadScreenFile(const std::string& path, uint8_t cells[ScreenTextBytes], std::string& error);

// A tmux pane as `capture-pane -p -e` prints it: UTF-8 lines with SGR
// colours, one per window row, of which the top-left 80x25 is kept.
bool ParseTmuxCapture(std::string_view bytes, uint8_t cells[ScreenTextBytes], std::string& error,
                      const Rgb8* palette = nullptr);

// The Linux console's /dev/vcsaN (rows, columns, cursor, then character and
// attribute per cell), with /dev/vcsuN's Unicode characters when `unicode` is
// not empty; the top-left 80x25 is kept.
bool ParseVcsa(std::string_view vcsa, std::string_view unicode, uint8_t cells[ScreenTextBytes],
               std::string& error);
