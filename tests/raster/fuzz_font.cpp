// Fuzz target: the console font parser takes any file without crashing, and
// what it accepts is a font the text screen can be drawn with.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "raster/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  raster::Font font;
  std::string error;
  bool ok = raster::ParseFont(bytes, font, error);
  if (ok == !error.empty()) __builtin_trap();  // an error exactly when refused
  if (ok && (font.missing < 0 || font.missing > 128)) __builtin_trap();
  if (!ok && error.find('\n') != std::string::npos) __builtin_trap();  // a one-line message
  return 0;
}
