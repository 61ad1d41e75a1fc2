/*
 * Sorts SDL events into the press count and flags of Inputs, which add up until the caller clears
 * them. Only a resize and a fullscreen toggle act on the canvas at once; both also ask for a
 * redraw.
 */
#include "window/input.h"

namespace window {

namespace {

// SDL numbers the keys from left Ctrl to right GUI in one run, so the range covers Ctrl, Shift,
// Alt and GUI on both sides.
bool IsModifier(SDL_Keycode key) {
  return (key >= SDLK_LCTRL && key <= SDLK_RGUI) || key == SDLK_CAPSLOCK || key == SDLK_NUMLOCKCLEAR ||
         key == SDLK_SCROLLLOCK || key == SDLK_MODE;
}

bool TogglesFullscreen(const SDL_KeyboardEvent& key) {
  bool enter = key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER;
  return key.keysym.sym == SDLK_F11 || (enter && (key.keysym.mod & KMOD_ALT));
}

void TakeKey(const SDL_KeyboardEvent& key, Canvas& canvas, Inputs& inputs) {
  // Tested first so that a held F11 toggles just once.
  if (key.repeat || IsModifier(key.keysym.sym)) return;
  if (TogglesFullscreen(key)) {
    canvas.ToggleFullscreen();
    inputs.redraw = true;
    return;
  }
  ++inputs.presses;
}

void TakeWindowEvent(const SDL_WindowEvent& event, Canvas& canvas, Inputs& inputs) {
  if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED) canvas.Fit();
  if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.event == SDL_WINDOWEVENT_EXPOSED) inputs.redraw = true;
  if (event.event == SDL_WINDOWEVENT_CLOSE) inputs.closed = true;
}

}  // namespace

void TakeEvent(const SDL_Event& event, Canvas& canvas, Inputs& inputs) {
  switch (event.type) {
    case SDL_KEYDOWN: TakeKey(event.key, canvas, inputs); break;
    case SDL_MOUSEBUTTONDOWN: ++inputs.presses; break;
    case SDL_WINDOWEVENT: TakeWindowEvent(event.window, canvas, inputs); break;
    case SDL_QUIT: inputs.closed = true; break;
    default: break;
  }
}

}  // namespace window
