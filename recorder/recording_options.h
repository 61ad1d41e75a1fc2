// The recording's settings: the run's (run/settings.h) and what only a
// recording has, derived from them and the output's name in one place.
#pragma once
#include <stdint.h>

#include "recorder/video_writer.h"
#include "run/settings.h"

namespace recorder {

enum class Format { Png, Gif, Mp4, WebM };

struct Options {
  run::Settings settings;    // the show's choices and the recording's (settings.recording)
  Format format = Format::Png;  // from the output's name
  int fps = 0;                  // a GIF's most frames a second: --fps, else the fastest a GIF shows
  uint64_t hold_ns = 0;         // how long a GIF keeps the last screen up: --hold, else none
  uint64_t held_frames = 0;     // the retraces a video repeats the last screen for
  bool square_dots = false;     // a video's pixels square (--aspect square), else the monitor's 4:3
  EncoderOptions tuning;        // none from the command line: the benchmark's

  const run::RecordingChoices& recording() const { return settings.recording; }
  double KeyAfterSeconds() const { return static_cast<double>(settings.recording.key_after_ns) / 1e9; }
};

// The recording the settings ask for; throws BadInput for a name or options
// that do not fit its format.
Options RecordingOptions(const run::Settings& settings);

}  // namespace recorder
