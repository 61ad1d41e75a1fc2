// How a frame differs from the one drawn before it: new dots to draw, or only
// new colours for the same dots (the colour cycling's every frame).
#pragma once
#include <string.h>

#include <algorithm>

#include "platform/model/machine.h"

namespace raster {

// The same text and the same cursor: the frame's dots are the other's.
inline bool SameDots(const model::Frame& a, const model::Frame& b) {
  return memcmp(a.text, b.text, sizeof a.text) == 0 && a.cursor_visible == b.cursor_visible &&
         (!a.cursor_visible || (a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column &&
                                a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end));
}

// The same sixteen colours and border: with the same dots, nothing to draw.
inline bool SameColours(const model::Frame& a, const model::Frame& b) {
  return std::equal(a.colours, a.colours + 16, b.colours) && a.border == b.border;
}

}  // namespace raster
