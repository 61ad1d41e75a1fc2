/*
 * Finds the least drawing that brings a picture to the next frame, and does it. Each frame goes
 * through Next once, in order, and its answer goes to Redraw with the picture that holds the frame
 * before; a skipped Redraw would leave later answers wrong for that picture.
 */
#include "raster/frame_change.h"

#include <string.h>

#include <algorithm>

namespace raster {

namespace {

// The same text and the same cursor: the frame's dots are the other's.
bool SameDots(const model::Frame& a, const model::Frame& b) {
  // A hidden cursor's place and shape don't count: one that moves while hidden changes no dots.
  return memcmp(a.text, b.text, sizeof a.text) == 0 && a.cursor_visible == b.cursor_visible &&
         (!a.cursor_visible || (a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column &&
                                a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end));
}

// The same sixteen colours and border.
bool SameColours(const model::Frame& a, const model::Frame& b) {
  return std::equal(a.colours, a.colours + 16, b.colours) && a.border == b.border;
}

}  // namespace

Change FrameChange::Next(const model::Frame& frame) {
  // New text outranks new colours, so a frame with both gives Dots.
  Change change = !drawn_ || !SameDots(frame, last_) ? Change::Dots
                  : SameColours(frame, last_)        ? Change::None
                                                     : Change::Colours;
  last_ = frame;
  drawn_ = true;
  return change;
}

void Redraw(Change change, const model::Frame& frame, const Font& font, Picture& picture) {
  if (change == Change::Dots) Render(frame, font, picture);
  else if (change == Change::Colours) Recolour(frame, picture);
}

}  // namespace raster
