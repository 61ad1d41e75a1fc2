// RUNSHOW.COM: writes the machine's state to START.DAT, runs DRIP.COM, then
// writes the state it left, with its exit code, to END.DAT and the BIOS calls
// it made (border, wait, key read, time of day), timed, to CALLS.DAT. An argument, in hex, is a number of BIOS timer
// ticks (18.2 a second) to keep the processor busy first, so that an emulator
// running as fast as it can has come up to its full speed when the show starts.
// Exit code 1 when the show could not be started, 2 when a file could not be
// written, 3 for a malformed argument.
#include <stdint.h>

#include "platform/platform.h"
#include "tests/dosbox/helper.h"
#include "tests/dosbox/state_dump.h"
#include "tests/dosbox/call_log.h"

// Written in assembly: its arguments come on the stack, whatever the compiler's default.
extern "C" [[gnu::regparm(0)]] uint32_t RunChild(const char* path, const void* parameter_block);

namespace {

struct [[gnu::packed]] ExecBlock {
  uint16_t environment;  // 0: a copy of ours
  uint16_t tail_offset, tail_segment;
  uint16_t fcb1_offset, fcb1_segment;
  uint16_t fcb2_offset, fcb2_segment;
};

StateDump Dump;

void ReadText(uint8_t* to) {
  uint32_t from = 0, n = sizeof Dump.text, dest = reinterpret_cast<uint32_t>(to);
  asm volatile("pushw %%ds\n\t"
               "pushw %%fs\n\t"
               "popw %%ds\n\t"
               "rep movsb\n\t"
               "popw %%ds"
               : "+D"(dest), "+S"(from), "+c"(n)
               :
               : "memory");
}

void Capture() {
  for (uint8_t i = 0; i < 4; ++i) Dump.magic[i] = StateMagic[i];
  ReadText(Dump.text);
  PortOut(0x3C7, 0);
  for (uint8_t i = 0; i < 64; ++i) {
    for (uint8_t c = 0; c < 3; ++c) Dump.dac[i][c] = PortIn(0x3C9);
  }
  Dump.cursor_column = PeekByte(BiosDataSegment, 0x50);
  Dump.cursor_row = PeekByte(BiosDataSegment, 0x51);
  Dump.cursor_end = PeekByte(BiosDataSegment, 0x60);
  Dump.cursor_start = PeekByte(BiosDataSegment, 0x61);

  uint16_t ax = 0x1008, bx = 0;
  asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "cc", "memory");
  Dump.border = static_cast<uint8_t>(bx >> 8);

  uint16_t head = PeekWord(BiosDataSegment, 0x1A), tail = PeekWord(BiosDataSegment, 0x1C);
  uint16_t start = PeekWord(BiosDataSegment, 0x80), end = PeekWord(BiosDataSegment, 0x82);
  Dump.key_count = 0;
  while (head != tail && Dump.key_count < DumpKeysMax) {
    Dump.keys[Dump.key_count++] = PeekWord(BiosDataSegment, head);
    head = static_cast<uint16_t>(head + 2);
    if (head >= end) head = start;
  }
  Dump.ticks = PeekWord(BiosDataSegment, 0x6C) | static_cast<uint32_t>(PeekWord(BiosDataSegment, 0x6E)) << 16;
}

// A .COM program owns all free memory; the show needs some of it back.
void KeepOneSegment() {
  uint16_t ax = 0x4A00;
  asm volatile("pushw %%es\n\t"
               "pushw %%ds\n\t"
               "popw %%es\n\t"
               "int $0x21\n\t"
               "popw %%es"
               : "+a"(ax)
               : "b"(static_cast<uint16_t>(0x1000))
               : "cc", "memory");
}

void KeepBusy(uint32_t ticks) {
  uint16_t start = PeekWord(BiosDataSegment, 0x6C);
  while (static_cast<uint16_t>(PeekWord(BiosDataSegment, 0x6C) - start) < ticks) {
  }
}

}  // namespace

extern "C" uint8_t HelperMain() {
  CommandTail tail;
  ReadCommandTail(tail);
  uint8_t position = 0, digits;
  uint32_t busy_ticks = 0;
  if (NextHex(tail, position, busy_ticks, digits) && digits > 4) return 3;
  KeepOneSegment();
  KeepBusy(busy_ticks);
  Capture();
  if (!WriteFile("START.DAT", &Dump, sizeof Dump)) return 2;

  static const uint8_t no_arguments[] = {0, 0x0D};
  uint16_t segment = DataSegment();
  ExecBlock block = {0, static_cast<uint16_t>(reinterpret_cast<uint32_t>(no_arguments)), segment, 0x5C, segment, 0x6C, segment};
  StartLoggingCalls();
  uint32_t result = RunChild("DRIP.COM", &block);
  StopLoggingCalls();
  if (result & 0x10000) return 1;

  Capture();
  Dump.ran = 1;
  Dump.exit_code = static_cast<uint8_t>(result);
  Dump.exit_kind = static_cast<uint8_t>(result >> 8);
  if (!WriteFile("END.DAT", &Dump, sizeof Dump)) return 2;
  for (uint8_t i = 0; i < 4; ++i) LoggedCalls.magic[i] = CallLogMagic[i];
  if (!WriteFile("CALLS.DAT", &LoggedCalls, sizeof LoggedCalls)) return 2;
  return 0;
}
