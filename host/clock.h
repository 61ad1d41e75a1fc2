// The host's clocks: a monotonic one for pacing and time-outs, and the time
// of day counted the way a PC's BIOS counts it.
#pragma once
#include <stdint.h>

// Nanoseconds on CLOCK_MONOTONIC; safe to call from a signal handler.
int64_t MonotonicNs();

// The local time of day in BIOS timer ticks (1193182 / 65536 a second since
// midnight), as the show reads it on DOS for its random seed.
uint32_t TicksSinceMidnight();
