// The BIOS calls of the show a child program made, timed with the timer chip,
// as the logging helper writes them and the test on the host reads them back.
#pragma once
#include <stdint.h>

constexpr uint16_t CallLogMax = 512;
constexpr uint32_t TimerHz = 1193182;  // the timer chip's input clock

// One logged call: int 10h AX=1001h (border), int 15h AH=86h (wait), int 16h
// AH=00h (key read) or int 1Ah AH=00h (time of day). The counts are channel 0's,
// counting down by one from 65536 and wrapping every 54.9 ms, so two close
// counts give the time between.
struct [[gnu::packed]] CallRecord {
  uint8_t vector, unused;
  uint16_t ax, bx, cx, dx;          // at the call
  uint16_t ax_out, cx_out, dx_out;  // at the return
  uint16_t count_at_call, count_at_return;
};
static_assert(sizeof(CallRecord) == 20);

struct [[gnu::packed]] CallLogFile {
  char magic[4];  // "DRCL"
  uint16_t count;
  CallRecord calls[CallLogMax];
};

constexpr char CallLogMagic[4] = {'D', 'R', 'C', 'L'};

// In the helper: from Start to Stop, the first CallLogMax of those calls are
// recorded into LoggedCalls, all but its magic.
extern "C" [[gnu::regparm(0)]] void StartLoggingCalls();
extern "C" [[gnu::regparm(0)]] void StopLoggingCalls();
extern "C" CallLogFile LoggedCalls;
