#include "host/control_string.h"

#include "common/utf8.h"

namespace {

void AddHex(std::string& out, std::string_view bytes) {
  static const char Hex[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    out += "\\x";
    out += Hex[c >> 4];
    out += Hex[c & 15];
  }
}

// The characters that reorder or isolate the text around them: embeddings,
// overrides and isolates, and the marks (LRM, RLM, ALM). In a message they
// could make a file name read as another, so they are shown, not obeyed.
bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
         c == 0x061C;
}

// "\u202e": the code point in four hex digits, as \xNN shows a byte.
void AddCodePoint(std::string& out, char32_t c) {
  static const char Hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(c >> shift) & 15];
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  for (size_t p = 0; p < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[p]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
      ++p;
      continue;
    }
    utf8::Decoded d = utf8::Decode(text.data() + p, text.size() - p);
    std::string_view character = text.substr(p, d.length);
    if (d.status != utf8::Status::Ok || (d.character >= 0x80 && d.character < 0xA0)) AddHex(out, character);
    else if (IsBidiControl(d.character)) AddCodePoint(out, d.character);
    else out += character;
    p += d.length;
  }
  return out;
}
