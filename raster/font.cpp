#include "raster/font.h"

#include <string.h>
#include <zlib.h>

#include <map>
#include <vector>

#include "common/utf8.h"
#include "host/cp437.h"
#include "raster/installed_fonts.h"

namespace raster {

namespace {

constexpr size_t MaxFontBytes = 4 << 20;

// Characters fonts often carry instead of the one CP437 names.
const std::pair<char32_t, char32_t> Alternatives[] = {
    {0x25BA, 0x25B6}, {0x25C4, 0x25C0}, {0x00A0, 0x0020}, {0x2219, 0x00B7}, {0x00DF, 0x03B2},
    {0x00B5, 0x03BC}, {0x03A9, 0x2126}, {0x03A3, 0x2211}, {0x03B5, 0x2208}, {0x03C6, 0x0278},
    {0x2302, 0x25B3}, {0x25A0, 0x25AA}, {0x221F, 0x2514}};

struct ParsedFont {
  int count = 0, height = 0, width = 0, row_bytes = 0;
  std::vector<uint8_t> bitmaps;  // count glyphs of height * row_bytes
  bool has_table = false;            // without one the glyphs stand in CP437 order
  std::map<char32_t, int> glyph_of;  // from the Unicode table
};

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error) {
  gzFile file = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (!file) {
    error = path + ": " + strerror(errno);
    return false;
  }
  char buffer[65536];
  int got;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, got);
    if (bytes.size() > MaxFontBytes) {
      gzclose(file);
      error = path + ": too large for a console font";
      return false;
    }
  }
  int code = Z_OK;
  const char* message = got < 0 ? gzerror(file, &code) : nullptr;
  if (got < 0) error = path + ": " + (code == Z_ERRNO ? strerror(errno) : message);
  gzclose(file);
  return got == 0;
}

uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

bool ParsePsf(std::string_view b, ParsedFont& f, std::string& error) {
  size_t table = 0;
  bool psf1 = false;
  if (b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0x36 && static_cast<uint8_t>(b[1]) == 0x04) {
    psf1 = true;
    uint8_t mode = b[2];
    f.count = mode & 1 ? 512 : 256;
    f.height = static_cast<uint8_t>(b[3]);
    f.width = 8;
    f.row_bytes = 1;
    f.has_table = mode & 6;
    table = 4 + static_cast<size_t>(f.count) * f.height;
    if (b.size() < table) return error = "the font file is cut short", false;
    f.bitmaps.assign(b.begin() + 4, b.begin() + table);
  } else if (b.size() >= 32 && Le32(b, 0) == 0x864AB572) {
    uint32_t header = Le32(b, 8), flags = Le32(b, 12), count = Le32(b, 16), bytes = Le32(b, 20);
    f.height = static_cast<int>(Le32(b, 24));
    f.width = static_cast<int>(Le32(b, 28));
    if (count == 0 || count > 65536 || f.width <= 0 || f.width > 64 || f.height <= 0 || f.height > 64)
      return error = "the font's header is not that of a console font", false;
    f.count = static_cast<int>(count);
    f.row_bytes = (f.width + 7) / 8;
    if (bytes != static_cast<uint32_t>(f.row_bytes * f.height))
      return error = "the font's glyph size does not match its width and height", false;
    f.has_table = flags & 1;
    table = header + static_cast<size_t>(count) * bytes;
    if (header < 32 || b.size() < table) return error = "the font file is cut short", false;
    f.bitmaps.assign(b.begin() + header, b.begin() + table);
  } else {
    return error = "not a PSF console font", false;
  }
  if (f.width != GlyphWidth || f.height != GlyphHeight)
    return error = "the font's glyphs are " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                   ", the text screen needs 8x16",
           false;
  if (!f.has_table) {
    if (f.count < 256) return error = "the font has fewer than 256 glyphs and no Unicode table", false;
    return true;
  }
  // Each glyph lists its characters, then sequences after a separator; only
  // single characters can stand for a CP437 code.
  int glyph = 0;
  bool in_sequences = false;
  size_t at = table;
  while (glyph < f.count && at < b.size()) {
    char32_t c;
    if (psf1) {
      if (at + 2 > b.size()) break;
      c = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
      at += 2;
      if (c == 0xFFFF) {
        ++glyph;
        in_sequences = false;
        continue;
      }
      if (c == 0xFFFE) {
        in_sequences = true;
        continue;
      }
    } else {
      uint8_t lead = b[at];
      if (lead == 0xFF || lead == 0xFE) {
        ++at;
        if (lead == 0xFF) ++glyph;
        in_sequences = lead == 0xFE;
        continue;
      }
      utf8::Decoded d = utf8::Decode(b.data() + at, b.size() - at);
      if (d.status != utf8::Status::Ok) return error = "the font's Unicode table is malformed", false;
      c = d.character;
      at += d.length;
    }
    if (!in_sequences) f.glyph_of.emplace(c, glyph);
  }
  if (glyph < f.count) return error = "the font's Unicode table is cut short", false;
  return true;
}

// Fills the glyphs of `font` that `have` still lacks from a parsed font.
void Arrange(const ParsedFont& f, Font& font, bool have[256]) {
  for (int code = 0; code < 256; ++code) {
    if (have[code]) continue;
    int glyph = -1;
    if (!f.has_table) {
      glyph = code;
    } else {
      char32_t c = Cp437ToUnicode(static_cast<uint8_t>(code));
      auto it = f.glyph_of.find(c);
      for (size_t i = 0; it == f.glyph_of.end() && i < std::size(Alternatives); ++i)
        if (Alternatives[i].first == c) it = f.glyph_of.find(Alternatives[i].second);
      if (it != f.glyph_of.end()) glyph = it->second;
    }
    if (glyph < 0) continue;
    memcpy(font.glyphs[code], &f.bitmaps[static_cast<size_t>(glyph) * GlyphHeight], GlyphHeight);
    have[code] = true;
  }
}

bool LoadParsed(const std::string& path, ParsedFont& parsed, std::string& error) {
  std::string bytes;
  if (!ReadWhole(path, bytes, error)) return false;
  if (!ParsePsf(bytes, parsed, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

int CountMissing(const bool have[256]) {
  int missing = 0;
  for (int code = 0; code < 256; ++code) missing += !have[code];
  return missing;
}

}  // namespace

bool ParseFont(std::string_view bytes, Font& font, std::string& error) {
  ParsedFont parsed;
  if (!ParsePsf(bytes, parsed, error)) return false;
  font = Font{};
  bool have[256] = {};
  Arrange(parsed, font, have);
  font.missing = CountMissing(have);
  if (font.missing > 128) {
    error = "the font has glyphs for only " + std::to_string(256 - font.missing) +
            " of the 256 code page 437 characters";
    return false;
  }
  return true;
}

bool LoadFont(const std::string& path, Font& font, std::string& error) {
  std::string bytes;
  if (!ReadWhole(path, bytes, error)) return false;
  if (!ParseFont(bytes, font, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool LoadInstalledFont(Font& font, std::string& error) {
  font = Font{};
  bool have[256] = {};
  bool found = false;
  for (const char* directory : FontDirectories) {
    for (const char* name : InstalledFonts) {
      ParsedFont parsed;
      std::string ignored;
      if (!LoadParsed(std::string(directory) + "/" + name, parsed, ignored)) continue;
      found = true;
      Arrange(parsed, font, have);
      if (CountMissing(have) == 0) return true;
    }
  }
  font.missing = CountMissing(have);
  if (!found) {
    error = "no 8x16 console font is installed (Debian's console-setup-linux has them); give one with --font FILE";
    return false;
  }
  return true;
}

}  // namespace raster
