// PAL.COM: sets DAC entries before the show starts.
// Arguments: entries as eight hex digits each, index, red, green, blue.
// Exit code 1 for a malformed argument.
#include <stdint.h>

#include "platform/platform.h"
#include "tests/dosbox/helper.h"

extern "C" uint8_t HelperMain() {
  CommandTail tail;
  ReadCommandTail(tail);
  uint8_t position = 0, digits;
  uint32_t entry;
  while (NextHex(tail, position, entry, digits)) {
    if (digits != 8) return 1;
    PortOut(0x3C8, static_cast<uint8_t>(entry >> 24));
    PortOut(0x3C9, static_cast<uint8_t>(entry >> 16));
    PortOut(0x3C9, static_cast<uint8_t>(entry >> 8));
    PortOut(0x3C9, static_cast<uint8_t>(entry));
  }
  return 0;
}
