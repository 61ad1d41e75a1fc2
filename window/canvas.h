// The window's picture: the raster library's dots of a model frame, turned
// into colours, uploaded and scaled by SDL into a window of our own or one
// handed over.
#pragma once
#include <SDL.h>

#include <string>

#include "platform/model/machine.h"
#include "raster/font.h"
#include "raster/frame_change.h"
#include "raster/render.h"
#include "window/place.h"

namespace window {

class Canvas {
 public:
  explicit Canvas(const raster::Font& font) : font_(font) {}
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Opens the window, its renderer and its texture, with square dots or in
  // the 4:3 of a VGA monitor; false with SDL's reason.
  bool Open(const Place& place, bool monitor_shape, std::string& error);
  // Takes the frame into the texture where it differs from the last one;
  // false when it does not.
  bool Show(const model::Frame& frame);
  // Puts the texture on the screen, scaled; with vsync, at the display's next refresh.
  void Present();
  // After a resize: whole-number scales while the picture fits at least once.
  void Fit();
  void ToggleFullscreen();
  bool foreign() const { return foreign_; }

 private:
  bool OpenOwnWindow(std::string& error);
  bool MakeRenderer(std::string& error);
  void Upload();

  const raster::Font& font_;
  bool monitor_shape_ = false;
  bool foreign_ = false;
  int logical_width_ = raster::PictureWidth;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Surface* indexed_ = nullptr;  // the picture's dots as SDL sees them, with its 17 colours as a palette
  SDL_Surface* rgb_ = nullptr;      // the same in 32-bit colour, for the texture
  raster::Picture picture_;
  raster::FrameChange change_;
};

}  // namespace window
