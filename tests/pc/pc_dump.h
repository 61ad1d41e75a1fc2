// What the boot floppy's second stage writes to the debug port at the end of a
// run, as tests/pc/layout.inc lays it out: a header, the state before and after
// the show, how it ended, the call log, a trailer.
#pragma once
#include <stdint.h>

namespace pc {

constexpr char DumpMagic[8] = {'D', 'R', 'I', 'P', 'P', 'C', '0', '1'};
constexpr char DumpTrailer[8] = {'D', 'R', 'I', 'P', 'D', 'O', 'N', 'E'};
constexpr int KeysMax = 16;

struct [[gnu::packed]] Header {
  char magic[8];
  uint16_t state_bytes, record_bytes;
  uint16_t key_ticks, key_code, watchdog_ticks;
};

struct [[gnu::packed]] State {
  uint8_t text[4000];                      // page 0: character, attribute per cell
  uint8_t dac[256][3];                     // read through 3C7h/3C9h
  uint8_t cursor_column, cursor_row;       // BIOS data area 0040:0050
  uint8_t cursor_end, cursor_start;        // 0040:0060
  uint8_t crtc_cursor_start, crtc_cursor_end;        // CRTC 0Ah, 0Bh
  uint8_t crtc_location_high, crtc_location_low;     // CRTC 0Eh, 0Fh
  uint8_t overscan;                        // attribute controller 11h
  uint8_t key_count;                       // keys in the BIOS buffer, oldest first
  uint16_t keys[KeysMax];
  uint32_t ticks;                          // 0040:006C
};
static_assert(sizeof(State) == 4814);

enum EndKind : uint8_t { EndExit = 1, EndInt20 = 2, EndOtherCall = 3, EndWatchdog = 4, EndBootFailed = 5 };

struct [[gnu::packed]] End {
  uint8_t kind, unused;
  uint16_t ax;  // AX of the int 21h or int 20h that ended it
  uint16_t record_count, records_dropped;
};

// One logged call: registers at the call and at its return, and the time at
// each as the BIOS tick count and timer channel 0's count (65536 a tick, down).
// Vector 1Ch is the key going into the buffer (AX the key, BX 1 when it went
// in); 20h and 21h are the end.
struct [[gnu::packed]] Record {
  uint8_t vector, depth;  // depth: calls this one was made inside
  uint16_t ax, bx, cx, dx;
  uint16_t ax_out, bx_out, cx_out, dx_out, flags_out;
  uint32_t ticks_in;
  uint16_t count_in;
  uint32_t ticks_out;
  uint16_t count_out;
};
static_assert(sizeof(Record) == 32);

constexpr uint16_t ZeroFlag = 0x40;
constexpr double TimerHz = 1193182;  // the timer chip's input clock

}  // namespace pc
