/*
 * Draws model frames into an SDL window. Open must succeed before anything else is called: it
 * makes the window, then the renderer, then two surfaces and a texture. Show redraws the dots only
 * when a frame differs and passes them through Upload into the texture, while Present puts that
 * texture on the screen, so the same picture can be presented again without redrawing. Fit picks
 * the scaling rule whenever the output size changes.
 */
#include "window/canvas.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>

namespace window {

namespace {

using raster::PictureHeight;
using raster::PictureWidth;

// Call this right after the failing SDL call, since a later one may replace the stored reason.
std::string SdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

}  // namespace

Canvas::~Canvas() {
  // The texture goes before its renderer, because destroying a renderer also frees its textures.
  // The null checks let a Canvas whose Open failed halfway be destroyed too.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  // A foreign window stays its owner's: SDL lets go of it without destroying it.
  if (window_) SDL_DestroyWindow(window_);
  if (rgb_) SDL_FreeSurface(rgb_);
  if (indexed_) SDL_FreeSurface(indexed_);
}

bool Canvas::Open(const Place& place, bool monitor_shape, std::string& error) {
  monitor_shape_ = monitor_shape;
  foreign_ = place.foreign;
  // Only the logical width carries the monitor's shape; the surfaces and texture stay PictureWidth
  // wide and are stretched when drawn.
  logical_width_ = monitor_shape ? static_cast<int>(lround(PictureWidth * raster::DotAspect))
                                                   : PictureWidth;
  if (foreign_) {
    window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(place.id)));
    if (!window_) return error = SdlError("cannot draw into the window given"), false;
  } else if (!OpenOwnWindow(error)) {
    return false;
  }
  // The renderer may make the window again for its own kind of drawing: only then is it shown.
  if (!MakeRenderer(error)) return false;
  if (!foreign_) SDL_ShowWindow(window_);
  // This surface borrows the memory of picture_.dots instead of copying it, so that storage must
  // stay in place while the surface lives.
  indexed_ = SDL_CreateRGBSurfaceWithFormatFrom(picture_.dots.data(), PictureWidth, PictureHeight, 8, PictureWidth,
                                                SDL_PIXELFORMAT_INDEX8);
  rgb_ = SDL_CreateRGBSurfaceWithFormat(0, PictureWidth, PictureHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, PictureWidth,
                               PictureHeight);
  if (!indexed_ || !rgb_ || !texture_) return error = SdlError("cannot make the picture"), false;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  Fit();
  return true;
}

// The largest whole-number scale whose window fits the screen's usable area, borders included.
bool Canvas::OpenOwnWindow(std::string& error) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return error = SdlError("cannot tell the screen's size"), false;
  // Integer division rounds down: room for 2.6 pictures across and 1.9 down gives scale 1. A
  // screen smaller than the picture still gets 1.
  int scale = std::max(1, std::min(usable.w / logical_width_, usable.h / PictureHeight));
  window_ = SDL_CreateWindow("drip", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_width_ * scale,
                             PictureHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window_) return error = SdlError("cannot open a window"), false;
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right);
  while (scale > 1 && (logical_width_ * scale + left + right > usable.w ||
                       PictureHeight * scale + top + bottom > usable.h))
    --scale;
  SDL_SetWindowSize(window_, logical_width_ * scale, PictureHeight * scale);
  SDL_SetWindowMinimumSize(window_, 1, 1);
  return true;
}

bool Canvas::MakeRenderer(std::string& error) {
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  // A foreign window's visual may suit no accelerated renderer; SDL's own always draws.
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) return error = SdlError("cannot draw in the window"), false;
  SDL_RenderSetLogicalSize(renderer_, logical_width_, PictureHeight);
  return true;
}

void Canvas::Fit() {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  bool fits_once = width >= logical_width_ && height >= PictureHeight;
  // Whole-number scaling would crop a picture larger than the output, so it is switched off there
  // and the picture shrinks instead. With square dots, an output 2.6 pictures wide and 2.5 high
  // shows it at 2, with black around it.
  SDL_RenderSetIntegerScale(renderer_, !monitor_shape_ && fits_once ? SDL_TRUE : SDL_FALSE);
}

void Canvas::ToggleFullscreen() {
  if (foreign_) return;
  // The desktop fullscreen flag contains this bit, so the test recognises the mode set below.
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Fit();
}

bool Canvas::Show(const model::Frame& frame) {
  raster::Change change = change_.Next(frame);
  if (change == raster::Change::None) return false;
  raster::Redraw(change, frame, font_, picture_);
  Upload();
  return true;
}

// SDL turns the 17 colour numbers into colours and the texture takes them.
void Canvas::Upload() {
  SDL_Color colours[raster::PictureColours];
  for (int i = 0; i < raster::PictureColours; ++i)
    colours[i] = {picture_.colours[i].red, picture_.colours[i].green, picture_.colours[i].blue, 0xFF};
  // The palette must be set before the blit, which looks up each dot's colour in it.
  SDL_SetPaletteColors(indexed_->format->palette, colours, 0, raster::PictureColours);
  SDL_BlitSurface(indexed_, nullptr, rgb_, nullptr);
  SDL_UpdateTexture(texture_, nullptr, rgb_->pixels, rgb_->pitch);
}

void Canvas::Present() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace window
