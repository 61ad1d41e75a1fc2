// One description of a run: every choice a show needs, made once from the
// command line (or the web page's query, set through SetOption), so that
// every front end takes the same facts from one place and none reads the
// command line itself. std::optional marks what the user may leave out.
#pragma once
#include <stdint.h>

#include <optional>
#include <string>

#include "host/command_line.h"
#include "run/screensaver.h"
#include "run/show.h"

namespace run {

// --aspect: the shape a VGA monitor gives its text, or a square pixel a dot.
enum class Aspect { Monitor, Square };

// What a recording is asked for.
struct RecordingChoices {
  std::string output;             // --record FILE
  std::optional<uint64_t> frame;  // --frame: a .png's still
  std::optional<int> fps;         // --fps: a .gif's most frames a second
  std::optional<double> hold;     // --hold, in seconds: the last screen kept up
  bool force = false;             // --force: written even when larger than the cap
  uint64_t key_after_ns = 0;      // --key-after, else its default: a recording always sends its key
};

// The choices as the table stores them (seed, screen, font, ...), and
// those worked out from what it stores.
struct Settings : PlainChoices {
  OptionUse mode = OptionUse::Terminal;  // the front end the command line chose
  Style style = Style::Flashing;         // --gentle
  std::optional<uint64_t> key_after_ns;  // --key-after: a key that far into the cycling, else the user's
  std::optional<Aspect> aspect;          // --aspect
  RecordingChoices recording;
};

// The run the command line describes.
Settings SettingsFrom(const CommandLine& line);

// A show's seed, its time of day in BIOS ticks: the one given, else the time
// of day now.
uint32_t SeedOr(std::optional<uint32_t> seed);

// The screensaver's loop as the settings ask: --seed seeds the first show,
// --key-after fixes every show's cycling, --gentle makes every show gentle.
SaverSettings SaverSettingsOf(const Settings& settings);

}  // namespace run
