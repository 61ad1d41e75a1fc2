/*
 * Writes a picture as a palette PNG through libpng. An error inside libpng stores its message in
 * the caller's string and jumps back into WritePng, which frees both structs and returns false.
 */
#include "recorder/png_writer.h"

#include <png.h>

#include "recorder/picture.h"

namespace recorder {

namespace {

void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(FILE* file, const Picture& picture, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (!png) return error = "out of memory", false;
  png_infop info = png_create_info_struct(png);
  // libpng's errors arrive here a second time, with setjmp returning non-zero. A failed info
  // allocation takes the same branch with no message set, hence the fallback text.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error.empty()) error = "out of memory";
    return false;
  }
  png_init_io(png, file);
  // Seventeen colours fit a palette; five bits would do, but PNG has only 1, 2, 4 and 8.
  png_set_IHDR(png, info, PictureWidth, PictureHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[PictureColours];
  for (int i = 0; i < PictureColours; ++i)
    palette[i] = png_color{picture.colours[i].red, picture.colours[i].green, picture.colours[i].blue};
  png_set_PLTE(png, info, palette, PictureColours);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // Each dot is one byte, matching the bit depth of 8, so row 2 starts at 2 * PictureWidth.
  for (int y = 0; y < PictureHeight; ++y)
    png_write_row(png, picture.dots.data() + static_cast<size_t>(y) * PictureWidth);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace recorder
