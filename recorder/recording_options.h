// The recording's settings, from drip's command line.
#pragma once
#include <stdint.h>

#include <optional>
#include <string>

#include "host/command_line.h"
#include "recorder/video_writer.h"

namespace recorder {

enum class Format { Png, Gif, Mp4, WebM };

struct Options {
  std::string output;
  Format format = Format::Png;
  std::optional<uint32_t> seed;
  double key_after = 0;
  std::string screen;
  std::string font;
  std::optional<uint64_t> frame;
  int fps = 0;
  double hold = 0;
  bool force = false;
  bool gentle = false;
  bool square_dots = false;
  EncoderOptions tuning;  // none from the command line: the benchmark's
};

// The command line's settings (the option table gives the defaults), the
// format from the output's name; throws BadInput for a name or options that do not fit.
Options RecordingOptions(const CommandLine& line);

}  // namespace recorder
