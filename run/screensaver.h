// The screensaver: show after show until a key, each melting the screen the
// last one left. The rules live here so that every front end (a terminal, a
// window) loops the same way; the front end only draws and says when a key
// came.
#pragma once
#include <stdint.h>

#include <optional>

#include "host/command_line.h"
#include "platform/model/machine.h"
#include "platform/text_mode.h"
#include "run/show.h"

namespace run {

// Without a fixed cycling time each show's colours cycle for a time drawn in
// whole milliseconds from this range, both ends included. The range is kept
// with the option table, whose help for --screensaver tells it.
using ::SaverLongestCyclingNs;
using ::SaverShortestCyclingNs;

struct SaverSettings {
  uint32_t seed = 0;                   // the first show's seed (--seed, else the time of day)
  std::optional<uint64_t> cycling_ns = {};  // every show's cycling (--key-after), else drawn for each
  Style style = Style::Flashing;             // every show's (--gentle)
};

// One show of a run.
struct SaverShow {
  uint32_t seed;        // its time of day in BIOS ticks, which seeds its random source
  uint64_t cycling_ns;  // how long its colours cycle when no key ends them sooner
};

// Show n of a run, counted from 1: seeded with the run's seed plus n - 1, so
// that one seed repeats the whole run, and without a fixed time cycling for
// 20 s plus a draw below 20001 milliseconds from a generator of the loop's
// own, the show's kind (common/xorshift.h) seeded with the complement of that
// seed; the show's random source is left alone.
SaverShow SaverShowNumber(const SaverSettings& settings, uint64_t n);

// What a front end does for the loop.
class SaverFrontEnd {
 public:
  virtual ~SaverFrontEnd() = default;
  // A fresh machine about to run show n, its text and seed loaded: the front
  // end adds what is its own, such as the user's palette.
  virtual void PrepareShow(model::Machine&, uint64_t /*n*/) {}
  // Every retrace to draw, numbered and timed on the loop's clock: the shows
  // follow each other without a gap, and the hurried part of one is left out.
  virtual void OnRetrace(const model::Frame&) {}
  // Takes one keystroke typed since the loop began, if one is there, so that
  // it reaches nothing else: true when it took one.
  virtual bool TakeKey() = 0;
  // Show n is over and left this screen (timed on the loop's clock).
  virtual void ShowEnded(const model::Frame& /*left*/, uint64_t /*n*/) {}
};

struct SaverResult {
  model::RunResult last;  // how the last show ran (its exit code ends the loop's program)
  uint64_t shows = 0;     // how many shows were played, the last included
  model::Frame left;      // the screen the last show left
};

// Plays the shows, the first over `cells`, on `clock` (nullptr: virtual
// time), until a key: it ends the loop at once, with the closing. A key in
// the cycling ends it as in a single show; a key before it hurries the rest
// of that show's opening through in no time on the clock, undrawn, so that
// the closing follows; a key in a closing, or between shows, lets that
// closing end and starts no other show. Ends early only if a show does not
// exit (a stop time set in PrepareShow).
SaverResult RunScreensaver(const uint8_t cells[ScreenBytes], const SaverSettings& settings,
                           SaverFrontEnd& front_end, model::Clock* clock);

}  // namespace run
