// Reading back what the recorder wrote, with the same libraries a viewer uses.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct Rgb8Pixel {
  uint8_t red, green, blue;
  bool operator==(const Rgb8Pixel&) const = default;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb8Pixel> pixels;
  Rgb8Pixel At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Image&) const = default;
};

// A PNG as 8-bit RGB; false with `error` set when it does not decode.
bool ReadPng(const std::string& path, Image& image, std::string& error);

// An animated GIF as a viewer shows it: each image drawn over the ones before.
struct Animation {
  int width = 0, height = 0;
  std::vector<int> delays;  // centiseconds, one per image
  bool loops_forever = false;
  Image last;               // the canvas after the last image
  int TotalCentiseconds() const;
};
// `visit`, when given, sees the whole canvas after each image and its delay.
bool ReadGif(const std::string& path, Animation& animation, std::string& error,
             const std::function<void(const Image& canvas, int delay)>& visit = nullptr);

std::string ReadFileBytes(const std::string& path);

// A video decoded frame by frame with FFmpeg's libraries, each frame turned
// into 8-bit RGB by the colour matrix the stream names, with its time in
// seconds. The chroma is interpolated as players do, or with `block_chroma`
// each chroma sample is taken for the pixels it covers.
struct VideoInfo {
  int width = 0, height = 0;
  int frames = 0;
  std::string codec, pixel_format;
  std::pair<int, int> sample_aspect;  // a pixel's width to its height, as the container and the stream say; 0:1 when unsaid
};
bool ReadVideo(const std::string& path, VideoInfo& info, std::string& error,
               const std::function<void(int index, double seconds, const Image& frame)>& visit = nullptr,
               bool block_chroma = false);
