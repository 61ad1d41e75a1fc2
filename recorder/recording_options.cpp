/*
 * Turns the parsed command line into the recording's settings. The output's ending chooses the
 * format, then options that do not belong to that format are refused with BadInput, the first
 * misfit ending the check.
 */
#include "recorder/recording_options.h"

#include <string.h>
#include <strings.h>

#include <utility>

#include "recorder/gif_writer.h"
#include "recorder/record_error.h"

namespace recorder {

// GIF delays count hundredths of a second, so a shortest delay of 2, say, would allow 100 / 2 = 50
// frames a second.
static_assert(FastestGifFps == 100 / GifMinimumDelay, "--fps goes up to what a GIF can show");

namespace {

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  // Without this a name shorter than the suffix would be compared from before its start. clip.GIF,
  // 8 characters, is compared with .gif from index 4, case ignored.
  if (s.size() < n) return false;
  return strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

Format FormatOf(const std::string& output) {
  if (output.empty()) throw BadInput{"--record needs a FILE ending in .gif, .png, .mp4 or .webm"};
  static const std::pair<const char*, Format> Endings[] = {
      {".png", Format::Png}, {".gif", Format::Gif}, {".mp4", Format::Mp4}, {".webm", Format::WebM}};
  for (auto [ending, format] : Endings)
    if (EndsWith(output, ending)) return format;
  throw BadInput{"--record " + output + ": the name must end in .gif (animation), .png (still), .mp4 or .webm (video)"};
}

}  // namespace

Options RecordingOptions(const CommandLine& line) {
  Options o;
  o.output = line.record;
  o.format = FormatOf(o.output);
  o.seed = line.seed;
  o.key_after = line.key_after;
  o.screen = line.screen;
  o.font = line.font;
  o.frame = line.frame;
  o.fps = line.fps;
  o.hold = line.hold;
  o.force = line.force;
  o.gentle = line.gentle;
  o.square_dots = line.square_dots;
  bool video = o.format == Format::Mp4 || o.format == Format::WebM;
  if (o.format != Format::Png && o.frame) throw BadInput{"--frame picks the still of a .png recording"};
  // Given is asked because fps holds a value even when the option was not typed; frame is an
  // optional and shows that by itself.
  if (video && Given(line, "--fps"))
    throw BadInput{"--fps is for a .gif: a video has a frame for every retrace, 70.086 a second"};
  if (o.format == Format::Png && (Given(line, "--fps") || Given(line, "--hold")))
    throw BadInput{"--fps and --hold shape an animation"};
  if (!video && Given(line, "--aspect")) throw BadInput{"--aspect shapes a video: a .gif or a .png has square dots"};
  return o;
}

}  // namespace recorder
