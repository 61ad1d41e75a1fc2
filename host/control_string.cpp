/*
 * Walks the text one UTF-8 character at a time, copying what prints and rewriting the rest.
 */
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

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  for (size_t p = 0; p < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[p]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      // ESC, 0x1B, plus 0x40 is 0x5B, '['.
      out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
      ++p;
      continue;
    }
    utf8::Decoded d = utf8::Decode(text.data() + p, text.size() - p);
    std::string_view character = text.substr(p, d.length);
    // U+0080 to U+009F are valid UTF-8 yet still controls: U+009B comes out as \xc2\x9b.
    if (d.status != utf8::Status::Ok || (d.character >= 0x80 && d.character < 0xA0)) AddHex(out, character);
    else out += character;
    p += d.length;
  }
  return out;
}
