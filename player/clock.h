// The model's time on the wall clock, less the time the program spent stopped
// or paused.
#pragma once
#include <stdint.h>

#include "platform/model/machine.h"

class RealClock : public model::Clock {
 public:
  RealClock();
  // Sleeps until the wall clock reaches the virtual time.
  void WaitUntil(uint64_t time_ns) override;
  // How far the wall clock has run past a virtual time (0 when it has not).
  uint64_t Behind(uint64_t time_ns) const;
  // The model's time stood still for this long: it goes on from where it was.
  void Hold(int64_t ns) { epoch_ns_ += ns; }

 private:
  int64_t WallFor(uint64_t time_ns) const;
  int64_t epoch_ns_;
};
