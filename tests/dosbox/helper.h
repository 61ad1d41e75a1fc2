// What the helper programs need from DOS and the BIOS beyond the show's platform calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr uint16_t BiosDataSegment = 0x40;

inline uint16_t DataSegment() {
  uint16_t ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  return ds;
}

// Far reads go through GS, which nothing else uses.
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%gs\n\tmovb %%gs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(PeekByte(segment, offset) | PeekByte(segment, offset + 1) << 8);
}

// The command tail after the program's name, as DOS left it in the PSP.
struct CommandTail {
  uint8_t length;
  char text[127];
};
void ReadCommandTail(CommandTail& tail);

// Hex numbers separated by spaces, one at a time; false at the end of the tail.
// A malformed number makes the whole program fail.
bool NextHex(const CommandTail& tail, uint8_t& position, uint32_t& value, uint8_t& digits);

// Creates (or truncates) a file and writes it; false if DOS refused.
bool WriteFile(const char* name, const void* data, uint16_t size);
