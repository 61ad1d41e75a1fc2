#include "tests/recorder/decode.h"

#include <gif_lib.h>
#include <png.h>
#include <string.h>

#include <fstream>
#include <sstream>

bool ReadPng(const std::string& path, Image& image, std::string& error) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

int Animation::TotalCentiseconds() const {
  int total = 0;
  for (int d : delays) total += d;
  return total;
}

// Streams the file record by record, so a long recording needs one canvas of memory.
bool ReadGif(const std::string& path, Animation& animation, std::string& error,
             const std::function<void(const Image&, int)>& visit) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) {
    error = GifErrorString(code);
    return false;
  }
  auto fail = [&](const std::string& message) {
    error = message;
    DGifCloseFile(gif, &code);
    return false;
  };
  Image canvas;
  canvas.width = gif->SWidth;
  canvas.height = gif->SHeight;
  canvas.pixels.resize(static_cast<size_t>(canvas.width) * canvas.height);
  GraphicsControlBlock control{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
  bool netscape = false;
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(GifErrorString(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      bool first = true;
      while (block) {
        if (function == GRAPHICS_EXT_FUNC_CODE && first) DGifExtensionToGCB(block[0], block + 1, &control);
        if (function == APPLICATION_EXT_FUNC_CODE && first) netscape = block[0] == 11 && !memcmp(block + 1, "NETSCAPE2.0", 11);
        if (function == APPLICATION_EXT_FUNC_CODE && !first && netscape && block[0] >= 3 && block[1] == 1)
          animation.loops_forever = block[2] == 0 && block[3] == 0;
        first = false;
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(GifErrorString(gif->Error));
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Interlace || d.Left + d.Width > canvas.width || d.Top + d.Height > canvas.height)
      return fail("image " + std::to_string(animation.delays.size()) + " has no colours or lies outside the canvas");
    line.resize(d.Width);
    for (int y = 0; y < d.Height; ++y) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      for (int x = 0; x < d.Width; ++x) {
        int index = line[x];
        if (index == control.TransparentColor) continue;
        if (index >= map->ColorCount) return fail("a pixel outside the colour map");
        const GifColorType& c = map->Colors[index];
        canvas.pixels[static_cast<size_t>(d.Top + y) * canvas.width + d.Left + x] = {c.Red, c.Green, c.Blue};
      }
    }
    animation.delays.push_back(control.DelayTime);
    if (visit) visit(canvas, control.DelayTime);
    control = GraphicsControlBlock{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
  }
  animation.width = canvas.width;
  animation.height = canvas.height;
  animation.last = std::move(canvas);
  DGifCloseFile(gif, &code);
  return true;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
