// The show's platform calls on a real PC under DOS. BIOS services are reached
// through their interrupts; text memory through FS, which the startup set to B800h.
#include "platform/platform.h"

void PortOut(uint16_t port, uint8_t value) {
  // The N constraint lets a constant port up to 255 go into the instruction; other ports travel in
  // DX.
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

uint8_t PortIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

void BiosSetCursorShape(uint8_t start, uint8_t end) {
  // AH = 01h selects the call; CH takes the start line and CL the end line.
  uint16_t ax = 0x0100;
  asm volatile("int $0x10" : "+a"(ax) : "c"(static_cast<uint16_t>(start << 8 | end)) : "cc", "memory");
}

void BiosSetCursorPosition(uint8_t row, uint8_t column) {
  uint16_t ax = 0x0200;
  // BH = 0 addresses page 0; DH and DL count row and column from zero.
  asm volatile("int $0x10"
               : "+a"(ax)
               : "b"(static_cast<uint16_t>(0)), "d"(static_cast<uint16_t>(row << 8 | column))
               : "cc", "memory");
}

void BiosSetBorderColour(uint8_t colour) {
  uint16_t ax = 0x1001;
  asm volatile("int $0x10" : "+a"(ax) : "b"(static_cast<uint16_t>(colour << 8)) : "cc", "memory");
}

void BiosWait(uint16_t high, uint16_t low) {
  uint16_t ax = 0x8600;
  // Function 86h takes the microseconds as one 32-bit number in CX:DX.
  asm volatile("int $0x15" : "+a"(ax) : "c"(high), "d"(low) : "cc", "memory");
}

bool BiosKeyWaiting() {
  uint16_t ax = 0x0100;
  bool waiting;
  // The BIOS clears the zero flag when a key waits and leaves that key in the buffer. The flag is
  // itself an output here, so cc cannot be listed as clobbered.
  asm volatile("int $0x16" : "+a"(ax), "=@ccnz"(waiting) : : "memory");
  return waiting;
}

uint16_t BiosReadKey() {
  // Function 00h blocks until a key comes and removes it: scan code in AH, character in AL.
  uint16_t ax = 0x0000;
  asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
  return ax;
}

void TextPoke(uint16_t offset, uint8_t value) {
  asm volatile("movb %b1, %%fs:(%0)" : : "r"(static_cast<uint32_t>(offset)), "q"(value) : "memory");
}

// The string instructions write through ES, so it borrows FS's segment for the run.
void TextCopy(uint16_t offset, const void* source, uint16_t count) {
  // rep movsb changes all three registers, so it works on widened copies whose upper halves are
  // zero. The source is still read through DS.
  uint32_t to = offset, from = reinterpret_cast<uint32_t>(source), n = count;
  asm volatile("pushw %%es\n\t"
               "pushw %%fs\n\t"
               "popw %%es\n\t"
               "rep movsb\n\t"
               "popw %%es"
               : "+D"(to), "+S"(from), "+c"(n)
               :
               : "memory");
}

// ES must be restored before the asm ends, as in TextCopy, because memset and memcpy store through
// it.
void TextFill(uint16_t offset, uint8_t value, uint16_t count) {
  uint32_t to = offset, n = count;
  asm volatile("pushw %%es\n\t"
               "pushw %%fs\n\t"
               "popw %%es\n\t"
               "rep stosb\n\t"
               "popw %%es"
               : "+D"(to), "+c"(n)
               : "a"(value)
               : "memory");
}

uint32_t TimeOfDay() {
  uint16_t ax = 0x0000, high, low;
  // CX:DX returns the timer ticks since midnight.
  asm volatile("int $0x1A" : "+a"(ax), "=c"(high), "=d"(low) : : "cc", "memory");
  return static_cast<uint32_t>(high) << 16 | low;
}

void ExitProgram(uint8_t code) {
  // Function 4Ch ends the program with AL as its exit code and does not come back.
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}
