// What a frame changes since the one drawn before it, so that each front end
// redraws only that: nothing, only the colours (the colour cycling's every
// frame), or the dots. The recorder, the window and the page all draw
// through it.
#pragma once
#include "platform/model/machine.h"
#include "raster/font.h"
#include "raster/render.h"

namespace raster {

enum class Change {
  None,     // the same dots in the same colours: nothing to draw
  Colours,  // the same text and cursor, other colours or border
  Dots,     // other text or cursor: the picture drawn anew
};

// Remembers the frame drawn last and tells what each next one changes.
class FrameChange {
 public:
  // What `frame` changes since the last one (its dots, for the first);
  // `frame` becomes the last.
  Change Next(const model::Frame& frame);
  bool drawn() const { return drawn_; }
  const model::Frame& last() const { return last_; }

 private:
  model::Frame last_;
  bool drawn_ = false;
};

// Brings `picture` to `frame` as far as `change` asks: drawn anew for new
// dots, recoloured for new colours, left for none.
void Redraw(Change change, const model::Frame& frame, const Font& font, Picture& picture);

}  // namespace raster
