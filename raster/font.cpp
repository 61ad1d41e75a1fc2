/*
 * Turns a PSF console font, plain or gzip-compressed, into 256 glyph bitmaps of 8x16 in code page
 * 437 order. The bytes are unpacked if need be, the header is checked and gives the offsets, the
 * bitmaps and Unicode table are read into an intermediate form, and a last step picks a glyph for
 * each code. That last step fills only codes still empty, so several installed fonts can complete
 * one another, while a font named by its path or given as bytes has to do alone. Failures return
 * false with a message in `error`.
 */
#include "raster/font.h"

#include <string.h>
#include <zlib.h>

#include <map>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "host/cp437.h"
#include "host/read_file.h"
#include "raster/installed_fonts.h"

namespace raster {

namespace {

// Bounds both the file as read and what it unpacks to, so a small compressed file cannot grow
// without limit in memory.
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

bool IsGzip(std::string_view b) {
  return b.size() >= 2 && static_cast<uint8_t>(b[0]) == 0x1F && static_cast<uint8_t>(b[1]) == 0x8B;
}

// Unpacks a gzip file member after member, as long as members follow; stops
// once out holds more than MaxFontBytes.
bool Gunzip(std::string_view packed, std::string& out, std::string& error) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return error = "no memory to unpack the font", false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char buffer[65536];
  int rc = Z_OK;
  // The size is tested between chunks, so `out` may pass the limit by up to one buffer before the
  // loop stops. Input that ends early makes inflate return Z_BUF_ERROR, which ends the loop too.
  while (rc == Z_OK && out.size() <= MaxFontBytes) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
    // inflateReset keeps the unread input and returns Z_OK, so the loop goes on into the next
    // member. Trailing bytes that are not gzip leave Z_STREAM_END standing and are ignored.
    if (rc == Z_STREAM_END && IsGzip(rest)) rc = inflateReset(&z);  // another member follows
  }
  const bool ok = rc == Z_STREAM_END && out.size() <= MaxFontBytes;
  if (rc == Z_DATA_ERROR)
    error = std::string("the compressed font is broken: ") + (z.msg ? z.msg : "bad data");
  else if (!ok)
    error = "the compressed font is cut short";
  inflateEnd(&z);
  return ok;
}

// A font file's bytes, unpacked when it is compressed.
bool ReadFontFile(const std::string& path, std::string& bytes, std::string& error) {
  if (!ReadWholeFile(path, MaxFontBytes, "a console font", bytes, error)) return false;
  if (!IsGzip(bytes)) return true;
  std::string unpacked, why;
  if (!Gunzip(bytes, unpacked, why)) {
    // Gunzip reports an oversized result as cut short; the size of what it unpacked tells the two
    // apart, and the message is replaced here.
    error = unpacked.size() > MaxFontBytes ? ReadError(path, ReadStatus::TooLarge, MaxFontBytes, "a console font")
                                           : path + ": " + why;
    return false;
  }
  bytes = std::move(unpacked);
  return true;
}

// The caller makes sure that four bytes exist at `at`. The top byte is widened to unsigned before
// its shift, as shifting it as an int could reach the sign bit. Bytes 72 B5 4A 86 give 0x864AB572.
uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Where a font's glyphs and its Unicode table start, as its header says.
struct PsfLayout {
  bool psf1 = false;  // two-byte table entries, else UTF-8
  // Byte offsets from the start of the file; `table` is also where the bitmaps end, whether or not
  // a table follows.
  size_t glyphs = 0, table = 0;
};

bool IsPsf1(std::string_view b) {
  return b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0x36 && static_cast<uint8_t>(b[1]) == 0x04;
}
bool IsPsf2(std::string_view b) { return b.size() >= 32 && Le32(b, 0) == 0x864AB572; }

bool ParsePsf1Header(std::string_view b, ParsedFont& f, PsfLayout& at, std::string& error) {
  const uint8_t mode = b[2];
  f.count = mode & 1 ? 512 : 256;
  f.height = static_cast<uint8_t>(b[3]);
  f.width = 8;
  f.row_bytes = 1;
  f.has_table = mode & 6;
  // With 256 glyphs of height 16 the table starts at 4 + 256 * 16 = 4100, with 512 at 8196.
  at = {true, 4, 4 + static_cast<size_t>(f.count) * f.height};
  if (b.size() < at.table) return error = "the font file is cut short", false;
  return true;
}

bool ParsePsf2Header(std::string_view b, ParsedFont& f, PsfLayout& at, std::string& error) {
  uint32_t header = Le32(b, 8), flags = Le32(b, 12), count = Le32(b, 16), bytes = Le32(b, 20);
  f.height = static_cast<int>(Le32(b, 24));
  f.width = static_cast<int>(Le32(b, 28));
  // These limits come before any multiplication: a glyph takes at most 8 * 64 = 512 bytes, so the
  // products below stay small. A height or width too large for an int turns negative and is
  // refused here as well.
  if (count == 0 || count > 65536 || f.width <= 0 || f.width > 64 || f.height <= 0 || f.height > 64)
    return error = "the font's header is not that of a console font", false;
  f.count = static_cast<int>(count);
  // Rows are padded to whole bytes: a width of 8 takes one byte, a width of 12 takes two.
  f.row_bytes = (f.width + 7) / 8;
  if (bytes != static_cast<uint32_t>(f.row_bytes * f.height))
    return error = "the font's glyph size does not match its width and height", false;
  f.has_table = flags & 1;
  at = {false, header, header + static_cast<size_t>(count) * bytes};
  if (header < 32 || b.size() < at.table) return error = "the font file is cut short", false;
  return true;
}

// The header of either version; only 8x16 glyphs fit the text screen.
bool ParsePsfHeader(std::string_view b, ParsedFont& f, PsfLayout& at, std::string& error) {
  if (IsPsf1(b)) {
    if (!ParsePsf1Header(b, f, at, error)) return false;
  } else if (IsPsf2(b)) {
    if (!ParsePsf2Header(b, f, at, error)) return false;
  } else {
    return error = "not a PSF console font", false;
  }
  // Past this check a row is one byte and a glyph 16 bytes, which Arrange relies on when it steps
  // through the bitmaps.
  if (f.width != GlyphWidth || f.height != GlyphHeight)
    return error = "the font's glyphs are " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                   ", the text screen needs 8x16",
           false;
  return true;
}

enum class TableEntry { Character, GlyphEnd, Sequences, End, Malformed };

// The Unicode table's entry at `at`, which it moves past.
TableEntry NextTableEntry(std::string_view b, bool psf1, size_t& at, char32_t& c) {
  if (psf1) {
    if (at + 2 > b.size()) return TableEntry::End;  // an odd byte left over
    c = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
    at += 2;
    if (c == 0xFFFF) return TableEntry::GlyphEnd;
    return c == 0xFFFE ? TableEntry::Sequences : TableEntry::Character;
  }
  const uint8_t lead = b[at];
  // Neither byte can occur in UTF-8, so they are told apart from characters before decoding.
  if (lead == 0xFF || lead == 0xFE) {
    ++at;
    return lead == 0xFF ? TableEntry::GlyphEnd : TableEntry::Sequences;
  }
  utf8::Decoded d = utf8::Decode(b.data() + at, b.size() - at);
  if (d.status != utf8::Status::Ok) return TableEntry::Malformed;
  c = d.character;
  at += d.length;
  return TableEntry::Character;
}

// Each glyph lists its characters, then sequences after a separator; only
// single characters can stand for a CP437 code.
bool ParseUnicodeTable(std::string_view b, bool psf1, size_t at, ParsedFont& f, std::string& error) {
  int glyph = 0;
  bool in_sequences = false;
  while (glyph < f.count && at < b.size()) {
    char32_t c = 0;
    switch (NextTableEntry(b, psf1, at, c)) {
      case TableEntry::Character:
        // emplace keeps the first glyph listed for a character; later duplicates change nothing.
        if (!in_sequences) f.glyph_of.emplace(c, glyph);
        break;
      case TableEntry::GlyphEnd:
        ++glyph;
        in_sequences = false;
        break;
      case TableEntry::Sequences: in_sequences = true; break;
      case TableEntry::End: at = b.size(); break;
      case TableEntry::Malformed: return error = "the font's Unicode table is malformed", false;
    }
  }
  // Every glyph needs its end mark, the last one included. Bytes after the last mark are not
  // looked at.
  if (glyph < f.count) return error = "the font's Unicode table is cut short", false;
  return true;
}

bool ParsePsf(std::string_view b, ParsedFont& f, std::string& error) {
  PsfLayout at;
  if (!ParsePsfHeader(b, f, at, error)) return false;
  // The header check has already made sure that the file reaches `at.table`.
  f.bitmaps.assign(b.begin() + at.glyphs, b.begin() + at.table);
  if (f.has_table) return ParseUnicodeTable(b, at.psf1, at.table, f, error);
  // Arrange uses the code itself as the glyph index here, up to 255.
  if (f.count < 256) return error = "the font has fewer than 256 glyphs and no Unicode table", false;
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
      // Tried only when the font lacks the character itself: without U+00DF, for instance, the
      // glyph of U+03B2 is taken.
      for (size_t i = 0; it == f.glyph_of.end() && i < std::size(Alternatives); ++i)
        if (Alternatives[i].first == c) it = f.glyph_of.find(Alternatives[i].second);
      if (it != f.glyph_of.end()) glyph = it->second;
    }
    if (glyph < 0) continue;
    // Glyph 3 starts at byte 48. The index is below `count`, as the table parser stops there.
    memcpy(font.glyphs[code], &f.bitmaps[static_cast<size_t>(glyph) * GlyphHeight], GlyphHeight);
    have[code] = true;
  }
}

// Reads the font file at path and hands its bytes to parse; the error names the file.
template <typename Parse>
bool LoadWith(const std::string& path, std::string& error, Parse parse) {
  std::string bytes;
  // Errors from here already name the file, so the path is put in front of parse errors only.
  if (!ReadFontFile(path, bytes, error)) return false;
  if (parse(bytes, error)) return true;
  error = path + ": " + error;
  return false;
}

bool LoadParsed(const std::string& path, ParsedFont& parsed, std::string& error) {
  return LoadWith(path, error, [&](std::string_view b, std::string& e) { return ParsePsf(b, parsed, e); });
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
  // Cleared only after parsing succeeded, so a malformed file leaves the caller's font as it was;
  // one refused below for too few glyphs has already replaced it.
  font = Font{};
  bool have[256] = {};
  Arrange(parsed, font, have);
  font.missing = CountMissing(have);
  // Exactly 128 missing still passes; 129 fails, and the message then says 127.
  if (font.missing > 128) {
    error = "the font has glyphs for only " + std::to_string(256 - font.missing) +
            " of the 256 code page 437 characters";
    return false;
  }
  return true;
}

bool LoadFont(const std::string& path, Font& font, std::string& error) {
  return LoadWith(path, error, [&](std::string_view b, std::string& e) { return ParseFont(b, font, e); });
}

bool LoadInstalledFont(Font& font, std::string& error) {
  font = Font{};
  bool have[256] = {};
  bool found = false;
  for (const char* directory : FontDirectories) {
    for (const char* name : InstalledFonts) {
      // Fresh for each file, so that no table entries of the previous font remain.
      ParsedFont parsed;
      std::string ignored;
      if (!LoadParsed(std::string(directory) + "/" + name, parsed, ignored)) continue;
      found = true;
      // Earlier names and directories take precedence: a later font adds only the codes still
      // lacking.
      Arrange(parsed, font, have);
      if (CountMissing(have) == 0) return true;
    }
  }
  // An incomplete set still counts as success once one font was read; `missing` tells the caller
  // how many codes have no glyph.
  font.missing = CountMissing(have);
  if (!found) {
    error = "no 8x16 console font is installed (Debian's console-setup-linux has them); give one with --font FILE";
    return false;
  }
  return true;
}

}  // namespace raster
