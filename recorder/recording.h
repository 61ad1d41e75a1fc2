// Watches the show on the model: every retrace into the GIF or the video, or
// the chosen one kept for the still.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <memory>

#include "platform/model/machine.h"
#include "raster/font.h"
#include "raster/frame_change.h"
#include "raster/render.h"
#include "recorder/gif_writer.h"
#include "recorder/recording_options.h"
#include "recorder/video_writer.h"
#include "run/show.h"

namespace recorder {

class Recording : public model::Observer {
 public:
  // Writes into `file`, a video through its descriptor. Throws
  // RecordFailure when the video encoders cannot start.
  Recording(const Options& options, const raster::Font& font, FILE* file);

  void OnRetrace(const model::Frame& frame) override { AddFrame(frame); }
  void PumpKeyboard(model::Machine& machine, bool) override { key_.Look(machine); }

  // The screen the show leaves, then the hold; completes the GIF or the video.
  void Finish(model::Machine& machine);

  uint64_t frames() const { return frames_; }
  // The frame --frame chose, null when the show did not get that far.
  const model::Frame* still() const { return have_still_ ? &still_ : nullptr; }
  const model::Frame& last() const { return change_.last(); }

 private:
  uint64_t Centiseconds(uint64_t time_ns) const { return (time_ns - first_ns_ + 5000000) / 10000000; }
  void AddFrame(const model::Frame& frame);
  double Bytes();
  void CheckSize(uint64_t time_ns);
  void AddVideoFrame(uint64_t time_ns);

  const Options& options_;
  const raster::Font& font_;
  std::unique_ptr<GifWriter> gif_;
  std::unique_ptr<VideoWriter> video_;
  FILE* file_;
  double first_bytes_ = 0, first_at_ = 0;
  bool checked_ = false;
  raster::Picture picture_;
  raster::FrameChange change_;
  model::Frame still_;
  bool have_still_ = false;
  run::KeyIntoCycling key_;
  uint64_t frames_ = 0;
  uint64_t first_ns_ = 0;
};

}  // namespace recorder
