/*
 * Gives the helper programs their arguments and their output files through direct DOS calls.
 * ReadCommandTail has to fill a CommandTail first; NextHex then walks it, one number a call,
 * keeping its place in the caller's position, which starts at 0. WriteFile shares nothing with
 * them and takes one block through create, write and close.
 */
#include "tests/dosbox/helper.h"

void ReadCommandTail(CommandTail& tail) {
  uint16_t psp = DataSegment();
  tail.length = PeekByte(psp, 0x80);
  if (tail.length > sizeof tail.text) tail.length = sizeof tail.text;
  for (uint8_t i = 0; i < tail.length; ++i) tail.text[i] = static_cast<char>(PeekByte(psp, 0x81 + i));
}

bool NextHex(const CommandTail& tail, uint8_t& position, uint32_t& value, uint8_t& digits) {
  while (position < tail.length && tail.text[position] == ' ') ++position;
  value = 0;
  digits = 0;
  while (position < tail.length && tail.text[position] != ' ') {
    char c = tail.text[position++];
    uint8_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint8_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint8_t>(c - 'a' + 10);
    } else {
      // A tail of 127 characters can't hold 255 digits, so 0xFF is never a real count and fails
      // the callers' checks, such as digits != 4. Returning true keeps it apart from the end of
      // the tail.
      digits = 0xFF;
      return true;
    }
    value = value << 4 | digit;
    ++digits;
  }
  return digits != 0;
}

bool WriteFile(const char* name, const void* data, uint16_t size) {
  uint16_t ax = 0x3C00;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(static_cast<uint16_t>(0)), "d"(name) : "memory");
  if (failed) return false;
  uint16_t handle = ax;
  ax = 0x4000;
  asm volatile("int $0x21"
               : "+a"(ax), "=@ccc"(failed)
               : "b"(handle), "c"(size), "d"(data)
               : "memory");
  // On a full disk DOS leaves carry clear but reports fewer bytes in AX, so both are checked. The
  // handle is closed either way.
  bool written = !failed && ax == size;
  ax = 0x3E00;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(handle) : "memory");
  return written && !failed;
}
