// A small terminal that text is printed on, as a real one would leave it:
// SGR colours, cursor movement, erasing, wrapping and scrolling.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>

#include "host/colour_match.h"
#include "host/screen_text.h"

// Prints `bytes` on a blank 80x25 screen. `utf8`: the text is UTF-8, else
// CP437. `grid`: every line is a screen row that neither wraps nor scrolls
// (a pane capture). Colours given as RGB take the nearest of `palette`
// (VgaTextColours when null). Fails on NUL bytes and on an escape sequence
// cut off at the end.
bool PrintOnTextTerminal(std::string_view bytes, bool utf8, bool grid, const Rgb8* palette,
                         uint8_t cells[ScreenTextBytes], std::string& error);
