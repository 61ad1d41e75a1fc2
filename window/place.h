// Where the window's show is drawn: a window of its own, or an X window that
// another program made and hands over (xscreensaver names it in
// XSCREENSAVER_WINDOW), or the root window.
#pragma once
#include <stdint.h>

#include <string>

namespace window {

struct Place {
  bool foreign = false;  // draw into the X window `id` instead of a window of our own
  uint64_t id = 0;
};

// The window XSCREENSAVER_WINDOW names where it is set, else with `root` the
// display's root window, else one of our own. A foreign window is checked to
// exist on the display; false with a one-line error otherwise.
bool FindPlace(bool root, Place& place, std::string& error);

// Xlib's errors, once SDL has set up its own handler, only noted: a foreign
// window its owner destroys must end the show, not the program (or hang it
// inside SDL's handler).
void NoteXErrors();
// True once an X request failed, as they do after the window drawn into is gone.
bool XErrorSeen();

// A window id as xscreensaver writes it: hexadecimal with 0x, or decimal.
bool ParseWindowId(const char* text, uint64_t& id);

}  // namespace window
