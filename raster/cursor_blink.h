// The screen a show leaves, as the VGA goes on showing it: the same text, its
// cursor blinking, 8 retraces shown and 8 not. The window and the page show
// it until a key.
#pragma once
#include <stdint.h>

#include "platform/model/machine.h"
#include "platform/vga.h"

namespace raster {

constexpr uint64_t CursorBlinkHalf = vga::CursorBlinkFrames / 2;

// The frame `retraces` after `last`, the last frame of a show: its cursor on
// or off as the blink has it then.
inline model::Frame BlinkingAfter(const model::Frame& last, uint64_t retraces) {
  model::Frame shown = last;
  shown.number = last.number + retraces;
  shown.cursor_visible = last.cursor_visible && (shown.number / CursorBlinkHalf) % 2 == 0;
  return shown;
}

// How many retraces after `last` the cursor next turns on or off, from `retraces` after it.
inline uint64_t NextBlinkAfter(const model::Frame& last, uint64_t retraces) {
  uint64_t number = last.number + retraces;
  return (number / CursorBlinkHalf + 1) * CursorBlinkHalf - last.number;
}

}  // namespace raster
