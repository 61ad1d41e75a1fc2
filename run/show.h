// The show on the software PC, and the rules every front end shares about
// it: the screen it leaves and the key that ends its colour cycling. The
// machine models only the PC; this is where the two meet.
#pragma once
#include <stdint.h>

#include "platform/model/machine.h"

namespace run {

// How the show is shown: as DRIP.COM shows it, or gently, with the same
// phases, draws and cycling but no colour change fast or large enough to
// flash: the background and border drift between the random colours, the
// artwork's colours turn where they would wrap, the closing takes a second.
enum class Style { Flashing, Gentle };

// Runs the show from the start, every variable of it as at program start,
// until it exits or the machine's stop time passes.
model::RunResult RunShow(model::Machine& machine, Style style = Style::Flashing);

// The screen the show leaves, as the retrace after `last`, the last one it
// ran through, shows it: one frame on, with what the machine holds at exit.
model::Frame ScreenLeft(const model::Machine& machine, const model::Frame& last);

// The key that ends the colour cycling in every front end: Enter, scan code 1Ch.
constexpr uint16_t EnterKey = 0x1C0D;

// Sends a key a given time into the colour cycling. The cycling is the first
// phase of the show to look at the keyboard, right after its first retrace, so
// on that first look it began one retrace ago. Call Look from
// Observer::PumpKeyboard.
class KeyIntoCycling {
 public:
  explicit KeyIntoCycling(uint64_t after_ns, uint16_t code = EnterKey) : after_ns_(after_ns), code_(code) {}
  // On the first look: notes the start and queues the key or schedules it. True on that look.
  bool Look(model::Machine& machine);
  bool started() const { return started_; }
  uint64_t cycling_start_ns() const { return start_ns_; }
  uint64_t key_ns() const { return start_ns_ + after_ns_; }

 private:
  uint64_t after_ns_;
  uint16_t code_;
  bool started_ = false;
  uint64_t start_ns_ = 0;
};

}  // namespace run
