// The text mode the show runs in on every machine, and that every front end
// shows: VGA mode 3, 80 columns by 25 rows of two-byte cells (character,
// attribute), row after row.
#pragma once
#include <stdint.h>

constexpr uint16_t ScreenColumns = 80;
constexpr uint16_t ScreenRows = 25;
constexpr uint16_t RowBytes = ScreenColumns * 2;
constexpr uint16_t ScreenBytes = ScreenRows * RowBytes;  // 4000
