/*
 * Reads the monotonic clock as a single nanosecond count, and turns the local wall-clock time into
 * whole BIOS ticks, dropping fractions.
 */
#include "host/clock.h"

#include <time.h>

int64_t MonotonicNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

uint32_t TicksSinceMidnight() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  long long seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return static_cast<uint32_t>(seconds * 1193182 / 65536);
}
