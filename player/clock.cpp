#include "player/clock.h"

#include <errno.h>
#include <time.h>

#include "host/clock.h"
#include "player/terminal.h"

RealClock::RealClock() : epoch_ns_(MonotonicNs() - terminal::StoppedNs()) {}

int64_t RealClock::WallFor(uint64_t time_ns) const {
  return epoch_ns_ + terminal::StoppedNs() + static_cast<int64_t>(time_ns);
}

void RealClock::WaitUntil(uint64_t time_ns) {
  // A stop while asleep moves the target: look again after every wake-up.
  for (;;) {
    int64_t wall = WallFor(time_ns);
    if (MonotonicNs() >= wall) return;
    timespec until{static_cast<time_t>(wall / 1000000000), static_cast<long>(wall % 1000000000)};
    int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    if (rc != 0 && rc != EINTR) return;
  }
}

uint64_t RealClock::Behind(uint64_t time_ns) const {
  int64_t late = MonotonicNs() - WallFor(time_ns);
  return late > 0 ? static_cast<uint64_t>(late) : 0;
}
