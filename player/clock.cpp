#include "player/clock.h"

#include <errno.h>
#include <time.h>

#include "player/terminal.h"

namespace {

int64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

RealClock::RealClock() : epoch_ns_(Now() - terminal::StoppedNs()) {}

int64_t RealClock::WallFor(uint64_t time_ns) const {
  return epoch_ns_ + terminal::StoppedNs() + static_cast<int64_t>(time_ns);
}

void RealClock::WaitUntil(uint64_t time_ns) {
  // A stop while asleep moves the target: look again after every wake-up.
  for (;;) {
    int64_t wall = WallFor(time_ns);
    if (Now() >= wall) return;
    timespec until{static_cast<time_t>(wall / 1000000000), static_cast<long>(wall % 1000000000)};
    int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    if (rc != 0 && rc != EINTR) return;
  }
}

uint64_t RealClock::Behind(uint64_t time_ns) const {
  int64_t late = Now() - WallFor(time_ns);
  return late > 0 ? static_cast<uint64_t>(late) : 0;
}
