// Writes the installed console font as a C++ source for the web page, so the
// page draws with exactly the glyphs the recorder loads.
#include <stdio.h>

#include <memory>
#include <string>

#include "raster/font.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  auto font = std::make_unique<raster::Font>();
  std::string error;
  if (!raster::LoadInstalledFont(*font, error)) {
    fprintf(stderr, "drip_embed_font: %s\n", error.c_str());
    return 1;
  }
  std::string out = "// Made by web/embed_font from the installed console font.\n#include \"web/embedded_font.h\"\n\n"
                    "namespace raster_font {\nnamespace {\nconst raster::Font TheFont = {{\n";
  char line[160];
  for (int code = 0; code < 256; ++code) {
    out += "  {";
    for (int row = 0; row < raster::GlyphHeight; ++row) {
      snprintf(line, sizeof line, "%s0x%02X", row ? "," : "", font->glyphs[code][row]);
      out += line;
    }
    out += "},\n";
  }
  out += "}, " + std::to_string(font->missing) + "};\n}  // namespace\nconst raster::Font& Font() { return TheFont; }\n}\n";
  FILE* file = fopen(argv[1], "w");
  if (!file || fputs(out.c_str(), file) < 0 || fclose(file) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
