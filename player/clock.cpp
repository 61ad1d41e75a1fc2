#include "player/clock.h"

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
    terminal::SleepUntil(wall);
  }
}

uint64_t RealClock::Behind(uint64_t time_ns) const {
  int64_t late = MonotonicNs() - WallFor(time_ns);
  return late > 0 ? static_cast<uint64_t>(late) : 0;
}
