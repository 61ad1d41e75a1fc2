/*
 * Picks the X window to draw into, checking it over a short display connection of its own that is
 * closed before the answer is given. Xlib's error handler is shared by the whole process, so the
 * lookup swaps its own in and restores the old one, while NoteXErrors installs one that stays.
 */
#include "window/place.h"

#include <stdlib.h>

#include "host/command_line.h"
// Last: Xlib defines macros (None, Always) that clash with the names of drip's headers.
#include <X11/Xlib.h>

namespace window {

namespace {

constexpr uint64_t LargestXId = 0x1FFFFFFF;  // X resource ids have 29 bits

bool bad_window = false;
bool x_error = false;

int NoteBadWindow(Display*, XErrorEvent*) {
  bad_window = true;
  return 0;
}

int NoteError(Display*, XErrorEvent*) {
  x_error = true;
  return 0;
}

// True when `id` is a window of the display; Xlib's own handler would end the program instead.
bool WindowExists(Display* display, uint64_t id) {
  bad_window = false;
  XErrorHandler was = XSetErrorHandler(NoteBadWindow);
  XWindowAttributes attributes;
  bool found = XGetWindowAttributes(display, static_cast<::Window>(id), &attributes) != 0;
  // Waits until the server has answered, so that a late error still reaches NoteBadWindow and not
  // the restored handler.
  XSync(display, False);
  XSetErrorHandler(was);
  return found && !bad_window;
}

}  // namespace

void NoteXErrors() { XSetErrorHandler(NoteError); }

// Nothing resets the flag: one failed request keeps this true.
bool XErrorSeen() { return x_error; }

bool ParseWindowId(const char* text, uint64_t& id) {
  bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  if (*digits == 0) return false;
  id = 0;
  for (const char* c = digits; *c; ++c) {
    int value = *c >= '0' && *c <= '9' ? *c - '0'
                : hex && *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                : hex && *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                                 : -1;
    if (value < 0) return false;
    id = id * (hex ? 16 : 10) + static_cast<uint64_t>(value);
    // Checked at each digit, so id is below 2^29 before the next multiplication and cannot
    // overflow: 0x20000000 fails at its last digit.
    if (id > LargestXId) return false;
  }
  return id != 0;
}

bool FindPlace(bool root, Place& place, std::string& error) {
  const char* given = getenv("XSCREENSAVER_WINDOW");
  // A variable that is set but empty counts as unset; a named window wins over root.
  bool named = given && *given;
  if (!named && !root) return true;
  if (named && !ParseWindowId(given, place.id)) {
    error = "XSCREENSAVER_WINDOW is " + Quoted(given) + ", not a window id";
    return false;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = getenv("DISPLAY");
    error = "cannot open the X display " + Quoted(name ? name : "") + " to draw into its window";
    return false;
  }
  if (!named) place.id = DefaultRootWindow(display);
  bool exists = WindowExists(display, place.id);
  XCloseDisplay(display);
  if (!exists) {
    error = "XSCREENSAVER_WINDOW names " + Quoted(given) + ", which is no window of this display";
    return false;
  }
  place.foreign = true;
  return true;
}

}  // namespace window
