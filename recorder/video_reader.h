// A video read back frame by frame as 8-bit RGB, for the flash analyser:
// any file FFmpeg's libraries read (drip's own MP4, WebM and GIF among them).
// The decoders live in the video module beside the encoders (video_writer.h),
// loaded only when a video is read.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>

#include "flash/flashes.h"

namespace recorder {

// A frame is analysed at most this large: a larger video is sampled at
// every second, third... dot each way, which keeps the shares of its area.
constexpr int MostAnalysedPixels = 100000;

// Every dot, or every second, third... dot each way for a large video.
constexpr int SamplingStep(int width, int height) {
  int step = 1;
  while (static_cast<int64_t>(width / step) * (height / step) > MostAnalysedPixels) ++step;
  return step;
}

class VideoReader {
 public:
  virtual ~VideoReader() = default;
  // The next frame, valid until the next call, its time counted from the
  // first frame. False at the end, or with `error` set when the file is broken.
  virtual bool Next(flash::RgbFrame& frame, std::string& error) = 0;
};

// Null with `error` set when the file cannot be read as a video.
std::unique_ptr<VideoReader> OpenVideoReader(const std::string& path, std::string& error);

// The module's entry point for reading, which OpenVideoReader looks up.
using OpenVideoReaderFunction = VideoReader* (*)(const std::string& path, std::string& error);
constexpr const char* VideoReaderEntry = "drip_open_video_reader";

}  // namespace recorder
