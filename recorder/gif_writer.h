// Pictures on a timeline as an animated GIF that loops.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "recorder/render.h"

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
  bool Add(const Picture& picture, uint64_t at, std::string& error);
  // Ends the last picture at `end` centiseconds and closes the GIF.
  bool Finish(uint64_t end, std::string& error);

  int images() const { return images_; }

 private:
  struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> dots;
    Rgb8 colours[PictureColours] = {};
    uint64_t delay = 0;
  };
  bool Settle(const Picture& picture, uint64_t delay, bool merge, std::string& error);
  bool Write(const Image& image, std::string& error);
  bool Fail(int code, std::string& error);

  FILE* file_;
  int min_delay_;
  GifFileType* gif_ = nullptr;
  bool started_ = false;
  Picture pending_;
  uint64_t pending_at_ = 0;
  bool has_pending_ = false;
  Image ready_;  // settled but unwritten, so that its delay can still grow
  bool has_ready_ = false;
  std::vector<Rgb8> canvas_;  // what a viewer shows once `ready_` is drawn
  int images_ = 0;
};

}  // namespace recorder
