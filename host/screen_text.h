// Screen text from outside the model: a file, a pipe, a tmux pane or the Linux
// console, turned into the 80x25 cells (character, attribute) the show melts.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "host/colour_match.h"
#include "platform/text_mode.h"

constexpr int ScreenTextBytes = ScreenBytes;
// The most bytes read for one screen, from a file, a pipe or a console.
constexpr size_t MaxScreenTextBytes = 16 << 20;

// Blank cells: spaces in light grey on black (07h).
void ClearScreenText(uint8_t cells[ScreenTextBytes]);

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
