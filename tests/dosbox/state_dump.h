// What the dumping helper writes about the machine, read back by the test on
// the host. Both sides are little-endian x86, so the layout is shared as is.
#pragma once
#include <stdint.h>

constexpr int DumpKeysMax = 16;  // the BIOS buffer holds at most 15, plus room to spare

struct [[gnu::packed]] StateDump {
  char magic[4];                  // "DRST"
  uint8_t text[4000];             // page 0: character, attribute per cell
  uint8_t dac[64][3];             // red, green, blue of DAC entries 0..63
  uint8_t cursor_column;          // BIOS data area 0040:0050, page 0
  uint8_t cursor_row;
  uint8_t cursor_end;             // 0040:0060
  uint8_t cursor_start;
  uint8_t border;                 // overscan register
  uint8_t key_count;              // keystrokes queued, oldest first
  uint16_t keys[DumpKeysMax];
  uint32_t ticks;                 // 0040:006C, timer ticks since midnight
  uint8_t ran;                    // 1 when a program ran before this dump
  uint8_t exit_code;              // its exit code and how it ended (0: normally)
  uint8_t exit_kind;
};

constexpr char StateMagic[4] = {'D', 'R', 'S', 'T'};
