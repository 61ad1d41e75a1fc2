// An 8x16 console font arranged as code page 437, the VGA's own glyph set.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>

namespace raster {

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 16;

struct Font {
  // One byte per scan line, top first, the leftmost dot in bit 7.
  uint8_t glyphs[256][GlyphHeight] = {};
  int missing = 0;  // CP437 codes the font has no glyph for (drawn blank)
};

// Reads a PSF (version 1 or 2, gzip-compressed or plain) of 8x16 glyphs. A
// font with a Unicode table is arranged as CP437 through it; one without is
// taken to be in CP437 order already.
bool LoadFont(const std::string& path, Font& font, std::string& error);

// The same from the bytes of an uncompressed PSF file, wherever they come from.
bool ParseFont(std::string_view bytes, Font& font, std::string& error);

// The installed console fonts of the VGA design, the first found giving the
// glyphs and the others filling in the few it lacks.
bool LoadInstalledFont(Font& font, std::string& error);

}  // namespace raster
