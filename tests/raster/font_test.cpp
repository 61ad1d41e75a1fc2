// Loading console font files: plain or gzip-compressed, and the errors for
// compressed files that are cut short, broken or too large when unpacked.
#include "raster/font.h"

#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "tests/support/temp_files.h"

namespace {

// Appends the low byte first: a shift by 8 * i brings byte i to the bottom and the cast drops the
// rest, so 256 becomes 00 01 00 00.
void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// PSF2, 256 glyphs of 8x16 in code page order, each glyph's lines different.
std::string Psf2() {
  std::string s;
  // The third word is the header's own size: eight words of four bytes make 32. The zero after it
  // means no Unicode table follows the glyphs.
  for (uint32_t v : {0x864AB572u, 0u, 32u, 0u, 256u, 16u, 16u, 8u}) PutLe32(s, v);
  for (int code = 0; code < 256; ++code)
    for (int line = 0; line < 16; ++line) s += static_cast<char>(code * 37 + line * 11);
  return s;
}

// One gzip member holding `bytes`.
std::string Gzip(const std::string& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst case, so a single Z_FINISH call can reach the end of the stream.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

using FontFile = TempFiles;

TEST_F(FontFile, CompressedInOneOrTwoMembersLoadsAsThePlainFile) {
  const std::string font = Psf2();
  raster::Font plain, packed, split;
  std::string error;
  ASSERT_TRUE(raster::LoadFont(Write("plain.psf", font), plain, error)) << error;
  EXPECT_TRUE(raster::LoadFont(Write("packed.psf.gz", Gzip(font)), packed, error)) << error;
  // The cut at 1000 falls inside glyph 60, so a loader that stopped after the first member would
  // lack more than half the font.
  const std::string two = Gzip(font.substr(0, 1000)) + Gzip(font.substr(1000));
  EXPECT_TRUE(raster::LoadFont(Write("split.psf.gz", two), split, error)) << error;
  EXPECT_EQ(plain.missing, 0);
  EXPECT_EQ(plain.glyphs[65][3], static_cast<uint8_t>(65 * 37 + 3 * 11));
  EXPECT_EQ(memcmp(plain.glyphs, packed.glyphs, sizeof plain.glyphs), 0);
  EXPECT_EQ(memcmp(plain.glyphs, split.glyphs, sizeof plain.glyphs), 0);
}

TEST_F(FontFile, BadCompressedFilesAreNamedWithTheReason) {
  const std::string packed = Gzip(Psf2());
  std::string broken = packed;
  // A plain gzip header is 10 bytes, so it stays intact and the failure has to come from
  // unpacking.
  for (size_t i = 12; i < 40; ++i) broken[i] = static_cast<char>(0xFF);  // into the compressed blocks
  struct Case {
    const char* name;
    std::string contents;
    const char* error;
  };
  const Case cases[] = {
      {"cut.psf.gz", packed.substr(0, packed.size() / 2), "the compressed font is cut short"},
      {"header.psf.gz", packed.substr(0, 5), "the compressed font is cut short"},
      {"broken.psf.gz", broken, "the compressed font is broken: "},
      {"huge.psf.gz", Gzip(Psf2() + std::string(5 << 20, '\0')), "too large for a console font (over 4 MiB)"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.contents);
    raster::Font font;
    std::string error;
    EXPECT_FALSE(raster::LoadFont(path, font, error)) << c.name;
    // Searching backwards from position 0 is a prefix test, which leaves room for a detail after
    // "broken: ".
    EXPECT_EQ(error.rfind(path + ": " + c.error, 0), 0u) << error;
  }
}

}  // namespace
