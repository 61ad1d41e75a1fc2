// A small terminal that text is printed on, as a real one would leave it:
// SGR colours, cursor movement, erasing, wrapping and scrolling.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>

#include "host/colour_match.h"
#include "host/screen_text.h"

// How the bytes are read: as UTF-8, or one CP437 character a byte.
enum class TextEncoding { Cp437, Utf8 };
// Flowing: text as a program prints it, wrapping and scrolling. Grid: every
// line is a screen row that neither wraps nor scrolls (a pane capture).
enum class TextLayout { Flowing, Grid };

// Prints `bytes` on a blank 80x25 screen. Colours given as RGB take the
// nearest of `palette` (VgaTextColours when null). Fails on NUL bytes and on
// an escape sequence cut off at the end.
bool PrintOnTextTerminal(std::string_view bytes, TextEncoding encoding, TextLayout layout, const Rgb8* palette,
                         uint8_t cells[ScreenTextBytes], std::string& error);
