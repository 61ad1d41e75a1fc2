// The BIOS waits a child program made, timed with the timer chip, as the
// timing helper writes them and the test on the host reads them back.
#pragma once
#include <stdint.h>

constexpr uint16_t WaitLogMax = 512;
constexpr uint32_t TimerHz = 1193182;  // the timer chip's input clock

// One int 15h AH=86h call. The counts are channel 0's, counting down by one
// from 65536 and wrapping every 54.9 ms, so two close counts give the time between.
struct [[gnu::packed]] WaitRecord {
  uint16_t high, low;  // CX:DX, the microseconds asked for
  uint16_t count_at_call, count_at_return;
};

struct [[gnu::packed]] WaitLogFile {
  char magic[4];  // "DRWT"
  uint16_t count;
  WaitRecord waits[WaitLogMax];
};

constexpr char WaitLogMagic[4] = {'D', 'R', 'W', 'T'};

// In the helper: from Start to Stop, the first WaitLogMax BIOS waits are
// recorded into TimedWaits, all but its magic.
extern "C" [[gnu::regparm(0)]] void StartTimingWaits();
extern "C" [[gnu::regparm(0)]] void StopTimingWaits();
extern "C" WaitLogFile TimedWaits;
