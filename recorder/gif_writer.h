// Pictures on a timeline as an animated GIF that loops.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raster/render.h"

struct GifFileType;

namespace recorder {

// GIF's delays are in 1/100 s, and viewers stretch delays under 2/100 s.
constexpr int GifMinimumDelay = 2;

class GifWriter {
 public:
  // Frames are at least `min_delay` centiseconds apart.
  GifWriter(FILE* file, int min_delay);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // A picture that the display shows from `at` centiseconds on. Pictures
  // closer than the minimum delay to the previous one replace it; an
  // unchanged picture adds nothing.
  bool Add(const raster::Picture& picture, uint64_t at, std::string& error);
  // The same for a picture whose dots are those of the last one added, so
  // that only its colours need reading.
  bool AddColours(const Rgb8 (&colours)[raster::PictureColours], uint64_t at, std::string& error);
  // Ends the last picture at `end` centiseconds and closes the GIF.
  bool Finish(uint64_t end, std::string& error);

  // Writes out every image queued so far, so that the file shows how the GIF grows.
  bool Drain(std::string& error);

  int images() const { return images_; }
  // How many of them needed compressing: the others repeat an earlier
  // image's dots in its rectangle and differ only in colours.
  int compressed() const { return compressed_; }

  struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };
  struct Compressed;  // one rectangle of an arrangement of dots, compressed once
  struct Dots;        // one arrangement of dots, shared by the pictures that have it

 private:
  struct Shown {
    std::shared_ptr<Dots> dots;
    Rgb8 colours[raster::PictureColours] = {};
  };
  struct Image {
    Rect rect;
    Rgb8 colours[raster::PictureColours] = {};
    uint64_t delay = 0;
    std::shared_ptr<Compressed> data;
  };

  bool Place(Shown&& shown, uint64_t at, std::string& error);
  Rect Changed(const Shown& picture);
  bool Settle(const Shown& picture, uint64_t delay, bool merge, std::string& error);
  bool Queue(std::string& error);
  bool Flush(std::string& error);
  bool Collect(std::string& error);
  bool Write(const Image& image, std::string& error);

  FILE* file_;
  int min_delay_;
  GifFileType* gif_ = nullptr;
  Shown pending_;
  uint64_t pending_at_ = 0;
  bool has_pending_ = false;
  Image ready_;  // settled but not queued, so that its delay can still change
  bool has_ready_ = false;
  Shown canvas_;  // the same colours everywhere as what a viewer shows once `ready_` is drawn
  bool has_canvas_ = false;
  std::vector<Image> batch_;  // queued images, compressed side by side
  size_t batch_size_, threads_;
  // The batch being compressed by the helpers, and the compressions it needs.
  std::vector<Image> encoding_;
  std::vector<std::shared_ptr<Compressed>> jobs_;
  std::atomic<size_t> next_{0};
  std::vector<std::thread> helpers_;
  int images_ = 0;
  int compressed_ = 0;
};

}  // namespace recorder
