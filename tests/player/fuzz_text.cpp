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

  // Terminal input, cut wherever the bytes happen to arrive, with replies
  // owed or not as the first byte says.
  TerminalReport report;
  ReplyParser parser(report);
  bool replies_owed = size > 0 && (data[0] & 1);
  for (size_t p = 0; p < size;) {
    InputEvent event;
    size_t used = DecodeInput(bytes.substr(p), {.complete = true, .replies_expected = replies_owed}, event);
    if (used == 0 || used > size - p) __builtin_trap();
    if (event.kind == InputEvent::Reply) parser.Parse(event.reply);
    p += used;
  }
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
