// KEYS.COM: queues keystrokes in the BIOS keyboard buffer, as if typed ahead.
// Arguments: keystrokes as four hex digits each, scan code then character.
// Exit code 1 for a malformed argument, 2 when the buffer is full.
#include <stdint.h>

#include "tests/dosbox/helper.h"

extern "C" uint8_t HelperMain() {
  CommandTail tail;
  ReadCommandTail(tail);
  uint8_t position = 0, digits;
  uint32_t key;
  while (NextHex(tail, position, key, digits)) {
    if (digits != 4) return 1;
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(static_cast<uint16_t>(key)) : "cc", "memory");
    if ((ax & 0xFF) != 0) return 2;
  }
  return 0;
}
