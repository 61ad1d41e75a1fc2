// Fuzz target: every parser of outside bytes takes anything without crashing.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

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

  // Terminal input, cut wherever the bytes happen to arrive.
  TerminalReport report;
  ReplyParser parser(report);
  for (size_t p = 0; p < size;) {
    InputEvent event;
    size_t used = DecodeInput(bytes.substr(p), true, event);
    if (used == 0 || used > size - p) __builtin_trap();
    if (event.kind == InputEvent::Reply) parser.Take(event.reply);
    p += used;
  }
  parser.Finish();
  Rgb8 colour;
  ParseColourValue(bytes, colour);
  return 0;
}
