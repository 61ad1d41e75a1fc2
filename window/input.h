// What the window's events mean to the show: a key or a click is a press,
// F11 and Alt+Enter toggle fullscreen, closing the window ends it.
#pragma once
#include <SDL.h>

#include "window/canvas.h"

namespace window {

struct Inputs {
  int presses = 0;      // keys and clicks not yet handed to the show
  bool closed = false;  // the window was closed
  bool redraw = false;  // the window needs its picture again (exposed, resized)
};

// Takes one event. Modifier keys alone and a key's repeats are no presses.
void TakeEvent(const SDL_Event& event, Canvas& canvas, Inputs& inputs);

}  // namespace window
