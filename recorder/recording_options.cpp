/*
 * Turns the recording settings into the options the recorder works from. The output's ending
 * decides the format first, because the checks that follow depend on it; a choice that does not
 * suit the format throws BadInput before any file is touched.
 */
#include "recorder/recording_options.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <utility>

#include "platform/vga.h"
#include "recorder/gif_writer.h"
#include "recorder/record_error.h"

namespace recorder {

// Delays are whole centiseconds: 100 / 2 gives 50 frames a second.
static_assert(FastestGifFps == 100 / GifMinimumDelay, "--fps goes up to what a GIF can show");

namespace {

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  // Without this, a name shorter than the ending would put the pointer before the start of the
  // string.
  if (s.size() < n) return false;
  // Case is ignored, so SHOW.GIF counts as a GIF.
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

Options RecordingOptions(const run::Settings& settings) {
  const run::RecordingChoices& asked = settings.recording;
  Options o;
  o.format = FormatOf(asked.output);
  o.settings = settings;
  o.fps = asked.fps.value_or(FastestGifFps);
  double hold = asked.hold.value_or(0);
  o.hold_ns = static_cast<uint64_t>(llround(hold * 1e9));
  // The same hold counted in retraces, for video, rounded to the nearest: under half a retrace
  // adds no frame.
  o.held_frames = static_cast<uint64_t>(llround(hold * 1e9 / vga::FramePeriodNs));
  o.square_dots = settings.aspect == run::Aspect::Square;
  bool video = o.format == Format::Mp4 || o.format == Format::WebM;
  if (o.format != Format::Png && asked.frame) throw BadInput{"--frame picks the still of a .png recording"};
  if (video && asked.fps)
    throw BadInput{"--fps is for a .gif: a video has a frame for every retrace, " + RetraceRateText() + " a second"};
  // What counts is that the option was given, so even a hold of 0 is refused here.
  if (o.format == Format::Png && (asked.fps || asked.hold)) throw BadInput{"--fps and --hold shape an animation"};
  if (!video && settings.aspect) throw BadInput{"--aspect shapes a video: a .gif or a .png has square dots"};
  return o;
}

}  // namespace recorder
