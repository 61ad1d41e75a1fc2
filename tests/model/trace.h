// Helpers for tests that watch the show through the model's access trace.
#pragma once
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "intro/intro.h"
#include "platform/model/machine.h"
#include "tests/support/print.h"

using Events = std::vector<model::IoEvent>;
using Palette = std::array<model::Rgb, 64>;

// One palette entry as written on the ports: the bytes as sent, before the DAC drops bits.
struct DacWrite {
  int entry;
  uint8_t red, green, blue;
};

inline Palette PaletteOf(const model::Machine& m) {
  Palette p;
  for (int i = 0; i < 64; ++i) p[i] = m.Card().Colour(static_cast<uint8_t>(i));
  return p;
}

inline Palette Uniform(model::Rgb colour) {
  Palette p;
  p.fill(colour);
  return p;
}

// Follows the palette writes of a trace, so a test can ask what the display
// showed at any event, not only at the end.
class DacFollower {
 public:
  explicit DacFollower(const Palette& start) : shown_(start) {}

  // The entry write this event completes, if it completes one.
  std::optional<DacWrite> Apply(const model::IoEvent& e) {
    if (e.kind != model::IoEvent::PortOut) return std::nullopt;
    if (e.a == vga::DacWriteIndexPort) {
      index_ = e.b;
      channel_ = 0;
    } else if (e.a == vga::DacDataPort) {
      sent_[channel_++] = static_cast<uint8_t>(e.b);
      if (channel_ == 3) {
        DacWrite w{index_, sent_[0], sent_[1], sent_[2]};
        if (index_ < 64) shown_[index_] = model::Rgb{uint8_t(w.red & 63), uint8_t(w.green & 63), uint8_t(w.blue & 63)};
        channel_ = 0;
        index_ = (index_ + 1) & 0xFF;
        return w;
      }
    }
    return std::nullopt;
  }

  const Palette& Shown() const { return shown_; }

 private:
  Palette shown_;
  int index_ = 0, channel_ = 0;
  uint8_t sent_[3] = {};
};

// Every palette write of the events [begin, end), in order.
inline std::vector<DacWrite> DacWritesIn(const Events& events, size_t begin, size_t end) {
  DacFollower follower(Palette{});
  std::vector<DacWrite> writes;
  for (size_t i = begin; i < end && i < events.size(); ++i)
    if (auto w = follower.Apply(events[i])) writes.push_back(*w);
  return writes;
}

inline std::vector<size_t> IndicesOf(const Events& events, model::IoEvent::Kind kind) {
  std::vector<size_t> found;
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].kind == kind) found.push_back(i);
  return found;
}

// What the DAC shows after each wait of the trace, one palette per wait.
inline std::vector<Palette> ShownAtEachWait(const Palette& start, const Events& events) {
  DacFollower follower(start);
  std::vector<Palette> shown;
  for (const model::IoEvent& e : events) {
    follower.Apply(e);
    if (e.kind == model::IoEvent::Wait) shown.push_back(follower.Shown());
  }
  return shown;
}

// Ends a show that keeps looking at the keyboard while no time passes, as one
// with a broken retrace wait would: the stop time can never end that loop.
class Watchdog : public model::Observer {
 public:
  void PumpKeyboard(model::Machine& m, bool) override {
    if (m.Now() != last_ns_) {
      last_ns_ = m.Now();
      looks_ = 0;
    }
    if (++looks_ > 1000) throw std::runtime_error("the show looks at the keyboard over and over while no time passes");
  }

 private:
  uint64_t last_ns_ = 0;
  int looks_ = 0;
};

// A machine at power-on that the show's routines reach, with its trace recorded.
class OnMachine : public ::testing::Test {
 protected:
  OnMachine() {
    ResetShowState();
    m.SetTrace(&events);
  }
  model::Machine m;
  model::MachineScope scope{m};
  Events events;
};

inline bool operator==(const DacWrite& a, const DacWrite& b) {
  return a.entry == b.entry && a.red == b.red && a.green == b.green && a.blue == b.blue;
}
