// Pictures as a video, one frame a retrace: H.264 in MP4 or VP9 in WebM,
// through FFmpeg's libraries.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>

#include "raster/render.h"

namespace recorder {

enum class VideoFormat { Mp4, WebM };

class VideoWriter {
 public:
  // Writes into the file at `path`, replacing what it holds.
  static std::unique_ptr<VideoWriter> Open(const std::string& path, VideoFormat format, std::string& error);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // The picture the display shows for one retrace from `time_ns`, counted
  // on the model's clock from the first frame.
  bool Add(const raster::Picture& picture, uint64_t time_ns, std::string& error);
  // Ends the last frame after its retrace and completes the file.
  bool Finish(std::string& error);

  // What the file holds so far, a few frames behind the encoder.
  uint64_t bytes() const;
  // Each dot of the picture as scale x scale pixels of the video.
  int scale() const;

  struct State;

 private:
  explicit VideoWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace recorder
