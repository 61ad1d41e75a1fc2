#include "recorder/recording.h"

#include <math.h>

#include <string>

#include "raster/frame_change.h"
#include "recorder/record_error.h"

namespace recorder {

namespace {

// Larger recordings need --force.
constexpr double LargestUnforced = static_cast<double>(LargestUnforcedRecordingBytes);
// The size is extrapolated from the bytes two points this far into the colour cycling have written.
constexpr double FirstSample = 1, SecondSample = 2;

}  // namespace

Recording::Recording(const Options& options, const raster::Font& font, FILE* file)
    : options_(options),
      font_(font),
      file_(file),
      key_(options.recording().key_after_ns) {
  if (options.format == Format::Gif) {
    int min_delay = (100 + options.fps - 1) / options.fps;
    gif_ = std::make_unique<GifWriter>(file, min_delay);
  } else if (options.format != Format::Png) {
    std::string error;
    VideoKind kind{options.format == Format::Mp4 ? VideoFormat::Mp4 : VideoFormat::WebM, options.square_dots,
                   options.tuning};
    video_ = OpenVideo(fileno(file), kind, error);
    if (!video_) throw RecordFailure{error};
  }
}

void Recording::Finish(model::Machine& machine) {
  model::Frame last = run::ScreenLeft(machine, change_.last());
  AddFrame(last);
  // The VGA goes on showing the last screen, a frame a retrace.
  for (uint64_t i = 1; video_ && i <= options_.held_frames; ++i) AddVideoFrame(last.time_ns + i * model::FramePeriodNs);
  std::string error;
  if (video_ && !video_->Finish(error)) throw RecordFailure{error};
  if (gif_) {
    uint64_t end = last.time_ns + model::FramePeriodNs + options_.hold_ns;
    if (!gif_->Finish(Centiseconds(end), error)) throw RecordFailure{error};
  }
}

// Draws the frame again only where it changed: all of it for new dots, the
// colours alone for new colours, nothing when it is the last one again.
void Recording::AddFrame(const model::Frame& frame) {
  if (frames_ == 0) first_ns_ = frame.time_ns;
  ++frames_;
  if (options_.recording().frame && frame.number == *options_.recording().frame) {
    still_ = frame;
    have_still_ = true;
  }
  raster::Change change = change_.Next(frame);
  if (gif_ || video_) raster::Redraw(change, frame, font_, picture_);
  if (video_) AddVideoFrame(frame.time_ns);
  CheckSize(frame.time_ns);
  if (gif_ && change != raster::Change::None) {
    std::string error;
    uint64_t at = Centiseconds(frame.time_ns);
    if (!(change == raster::Change::Colours ? gif_->AddColours(picture_.colours, at, error)
                                            : gif_->Add(picture_, at, error)))
      throw RecordFailure{error};
  }
}

// What the file holds so far.
double Recording::Bytes() {
  std::string error;
  if (gif_ && !gif_->Drain(error)) throw RecordFailure{error};
  return video_ ? static_cast<double>(video_->bytes()) : static_cast<double>(ftell(file_));
}

// The colour cycling writes at a steady rate, so the bytes of its first
// seconds tell how large the whole recording will be. The hold adds little:
// nothing to a GIF, unchanged frames to a video.
void Recording::CheckSize(uint64_t time_ns) {
  if (options_.recording().force || !(gif_ || video_) || options_.KeyAfterSeconds() <= SecondSample ||
      !key_.started())
    return;
  double into = (static_cast<double>(time_ns) - static_cast<double>(key_.cycling_start_ns())) / 1e9;
  if (!first_bytes_ && into >= FirstSample) {
    first_bytes_ = Bytes();
    first_at_ = into;
  } else if (first_bytes_ && !checked_ && into >= SecondSample) {
    checked_ = true;
    double bytes = Bytes();
    double estimate = bytes + (bytes - first_bytes_) / (into - first_at_) * (options_.KeyAfterSeconds() - into);
    if (estimate > LargestUnforced) {
      char size[32];
      snprintf(size, sizeof size, "%.2f GB", estimate / 1e9);
      throw BadInput{"--record " + options_.recording().output + ": the recording would be about " + size +
                     ", more than " + SizeCapText() + "; give --force to write it"};
    }
  }
}

void Recording::AddVideoFrame(uint64_t time_ns) {
  std::string error;
  if (!video_->Add(picture_, time_ns - first_ns_, error)) throw RecordFailure{error};
}

}  // namespace recorder
