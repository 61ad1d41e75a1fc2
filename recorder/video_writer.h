// Pictures as a video, one frame a retrace: H.264 in MP4 or VP9 in WebM,
// through FFmpeg's libraries. Those load with a module of their own, only
// when a video is recorded: linked into drip they would take over a hundred
// libraries and well over 128 MiB of address space into every run.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "raster/render.h"

namespace recorder {

enum class VideoFormat { Mp4, WebM };

// Encoder options by FFmpeg's names in place of a format's own (when not
// empty): how the benchmark tries other settings on the real recorder.
using EncoderOptions = std::vector<std::pair<std::string, std::string>>;

// What a video is to be.
struct VideoKind {
  VideoFormat format;
  // Players show the picture in the 4:3 shape a VGA monitor gives its 720x400
  // text, as the web page does, or else with a square pixel for every dot.
  bool square_dots = false;
  EncoderOptions tuning;
};

class VideoWriter {
 public:
  virtual ~VideoWriter() = default;
  // The picture the display shows for one retrace from `time_ns`, counted
  // on the model's clock from the first frame.
  virtual bool Add(const raster::Picture& picture, uint64_t time_ns, std::string& error) = 0;
  // Ends the last frame after its retrace and completes the file.
  virtual bool Finish(std::string& error) = 0;
  // What the file holds so far, a few frames behind the encoder.
  virtual uint64_t bytes() const = 0;
  // Each dot of the picture as scale x scale pixels of the video.
  virtual int scale() const = 0;
};

// Writes into the empty file open for reading and writing as `fd`, which it
// leaves open; null with `error` set when it cannot.
std::unique_ptr<VideoWriter> OpenVideo(int fd, const VideoKind& kind, std::string& error);

// The module's entry point, which OpenVideo looks up.
using OpenVideoFunction = VideoWriter* (*)(int fd, const VideoKind& kind, std::string& error);
constexpr const char* VideoModule = "drip-video.so";
constexpr const char* VideoModuleEntry = "drip_open_video";

}  // namespace recorder
