/*
 * Turns a parsed command line into the Settings that front ends read, keeping an option the user
 * left out apart from one given its default value, and derives the screensaver's settings from
 * those.
 */
#include "run/settings.h"

#include <math.h>

#include "host/clock.h"

namespace run {

namespace {

// Rounds to the nearest nanosecond, since a cast alone would cut off a product landing just below
// a whole number.
uint64_t Nanoseconds(double seconds) { return static_cast<uint64_t>(llround(seconds * 1e9)); }

template <typename T>
std::optional<T> IfGiven(const CommandLine& line, const char* name, T value) {
  return Given(line, name) ? std::optional<T>(value) : std::nullopt;
}

}  // namespace

Settings SettingsFrom(const CommandLine& line) {
  Settings s;
  // Assigns the PlainChoices base alone; the members Settings adds are filled in below.
  static_cast<PlainChoices&>(s) = line;
  s.mode = line.mode;
  s.style = line.gentle ? Style::Gentle : Style::Flashing;
  s.key_after_ns = IfGiven(line, "--key-after", Nanoseconds(line.key_after));
  s.aspect = IfGiven(line, "--aspect", line.square_dots ? Aspect::Square : Aspect::Monitor);
  s.recording = {.output = line.output,
                 .frame = line.frame,
                 .fps = IfGiven(line, "--fps", line.fps),
                 .hold = IfGiven(line, "--hold", line.hold),
                 .force = line.force,
                 .key_after_ns = Nanoseconds(line.key_after)};
  return s;
}

uint32_t SeedOr(std::optional<uint32_t> seed) { return seed ? *seed : TicksSinceMidnight(); }

SaverSettings SaverSettingsOf(const Settings& settings) {
  return {.seed = SeedOr(settings.seed), .cycling_ns = settings.key_after_ns, .style = settings.style};
}

}  // namespace run
