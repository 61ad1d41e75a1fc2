// Counting the flashes of a moving picture as WCAG 2.3.1 defines them, from
// frames of 8-bit sRGB: general flashes (pairs of opposing changes in
// relative luminance) and red flashes (pairs of opposing transitions to and
// from a saturated red). Plain C++, no decoder: whatever reads a video hands
// its frames in, one at a time, with their times.
//
// How it counts, in two steps:
// - Each pixel follows its own luminance from turning point to turning point:
//   a change only counts once it has gone 0.1 from the last turning point, and
//   a reversal smaller than 0.1 is not a turning point, so a slow ramp is one
//   change, however many frames it takes, and coding noise is none. The same
//   goes for its chromaticity and saturated red.
// - The picture makes a change when pixels covering a quarter of it or more
//   have each made that change (the same kind, the same way) within a
//   thirtieth of a second. A flash is two such changes one after the other,
//   opposing, where a quarter of the picture or more made both.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace flash {

constexpr double LuminanceChange = 0.1;     // a general change: 0.1 of relative luminance or more
constexpr double DarkerBelow = 0.8;         // ... with its darker state below this
constexpr double SaturatedRed = 0.8;        // R / (R + G + B) of a saturated red, in linear light
constexpr double ChromaticityChange = 0.2;  // a red transition: more than this in CIE 1976 u'v'
constexpr double AreaShare = 0.25;          // the share of the picture that must change together
constexpr int AllowedFlashes = 3;           // in any one second, of each kind

enum Kind { General, Red, Kinds };

// One change of the whole picture: where it happened and which way
// (+1 lighter or towards red, -1 darker or away from red).
struct Change {
  uint64_t frame;  // counted from 1, as --frame counts
  double seconds;  // from the first frame
  int direction;
  // With the change before it, a flash: a quarter of the picture or more
  // made both, and the one before closes no other flash.
  bool closes_flash;
};

// One frame of pixels, each three bytes: red, green, blue.
struct RgbFrame {
  int width = 0, height = 0;
  size_t stride = 0;  // bytes from one row to the next
  const uint8_t* pixels = nullptr;
  double seconds = 0;  // its time from the first frame
};

class FlashCounter {
 public:
  FlashCounter();
  ~FlashCounter();
  FlashCounter(const FlashCounter&) = delete;
  FlashCounter& operator=(const FlashCounter&) = delete;

  // Every frame in order, all of the first one's size; false for one of another size.
  bool Add(const RgbFrame& frame);

  const std::vector<Change>& changes(Kind kind) const { return changes_[kind]; }
  uint64_t frames() const { return frames_; }
  double last_seconds() const { return last_seconds_; }

 private:
  struct Pixels;
  Pixels* pixels_ = nullptr;
  std::vector<Change> changes_[Kinds];
  uint64_t frames_ = 0;
  double last_seconds_ = 0;
};

// The most flashes of one kind in any one second, with both their changes in
// it, and the change that second starts at.
struct Worst {
  int flashes = 0;
  uint64_t frame = 0;  // 0 when there was no change at all
  double seconds = 0;
};

// The flashes wholly in each whole second of the video, [second, second + 1).
struct Second {
  int second;
  int flashes[Kinds];
};

struct FlashReport {
  Worst worst[Kinds];
  std::vector<Second> seconds;
  uint64_t frames = 0;
  bool passes = true;  // no second holds more than AllowedFlashes of either kind
};

FlashReport Report(const FlashCounter& counter);

}  // namespace flash
