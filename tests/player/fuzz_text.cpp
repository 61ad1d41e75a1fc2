// Fuzz target: every parser of outside bytes takes anything without crashing.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

#include "common/utf8.h"
#include "host/screen_text.h"
#include "player/input.h"
#include "player/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  uint8_t cells[ScreenTextBytes];
  std::string error;
  ParseScreenText(bytes, cells, error);
  ParseTmuxCapture(bytes, cells, error);
  ParseVcsa(bytes, bytes.substr(size / 2), cells, error);

  // Terminal input, all of it come at once, with replies expected or not as
  // the first byte says: decoded whole, once a reply's time is up.
  TerminalReport report;
  ReplyParser parser(report);
  InputDecoder decoder;
  if (size > 0 && (data[0] & 1)) decoder.ExpectReplies();
  decoder.Add(bytes, 0);
  InputEvent event;
  std::string raw;
  size_t decoded = 0;
  for (int64_t now : {int64_t{0}, ReplyEndMs + 1})
    while (decoder.Next(now, true, event, raw)) {
      if (raw.empty() && event.kind != InputEvent::Broken) __builtin_trap();
      decoded += raw.size();
      if (event.kind == InputEvent::Reply) parser.Parse(event.reply);
    }
  if (!decoder.Pending().empty() || decoded != size) __builtin_trap();
  parser.Finish();

  // The decoder always moves on, and what it takes as a character is its shortest form.
  for (size_t p = 0; p < size;) {
    utf8::Decoded d = utf8::Decode(data + p, size - p);
    if (d.length == 0 || d.length > 4 || d.length > size - p) __builtin_trap();
    if (d.status == utf8::Status::Ok) {
      char32_t c = d.character;
      size_t shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      if (d.length != shortest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) __builtin_trap();
      char again[4];
      if (utf8::Encode(c, again) != d.length || memcmp(again, data + p, d.length) != 0) __builtin_trap();
    }
    p += d.length;
  }
  Rgb8 colour;
  ParseColourValue(bytes, colour);
  return 0;
}
