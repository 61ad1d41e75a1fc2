#include "recorder/gif_writer.h"

#include <errno.h>
#include <sched.h>
#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace recorder {

using raster::Picture;
using raster::PictureColours;
using raster::PictureHeight;
using raster::PictureWidth;
using raster::Rgb8;

namespace {

constexpr int ColourMapSize = 32;  // a power of two above the picture's 17 colours
constexpr uint64_t LongestDelay = 65535;

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int length) {
  return static_cast<int>(fwrite(bytes, 1, length, static_cast<FILE*>(gif->UserData)));
}

int WriteToString(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text ? text : "unknown error");
}

ColorMapObject* MakeColourMap(const Rgb8* colours) {
  GifColorType map[ColourMapSize] = {};
  for (int i = 0; i < PictureColours; ++i) map[i] = GifColorType{colours[i].red, colours[i].green, colours[i].blue};
  return GifMakeMapObject(ColourMapSize, map);
}

// One image with its delay as the blocks of a GIF stream. Compression is the
// slow part, so each image gets an encoder of its own and the blocks after
// its stream header are kept: they stand the same in any GIF of this size.
bool EncodeImage(const GifWriter::Image& image, std::string& blocks, std::string& error) {
  std::string stream;
  int code = 0;
  GifFileType* gif = EGifOpen(&stream, WriteToString, &code);
  if (!gif) return error = GifError(code), false;
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = MakeColourMap(image.colours);
  bool ok = map && EGifPutScreenDesc(gif, PictureWidth, PictureHeight, 8, 0, nullptr) != GIF_ERROR;
  const size_t header = stream.size();
  // A delay too long for the field is spread over copies of the same image.
  uint64_t left = image.delay;
  do {
    uint64_t delay = std::min(left, LongestDelay);
    left -= delay;
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, static_cast<int>(delay), NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
         EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < image.height; ++y)
      ok = EGifPutLine(gif, const_cast<GifPixelType*>(&image.dots[static_cast<size_t>(y) * image.width]),
                       image.width) != GIF_ERROR;
  } while (ok && left > 0);
  if (!ok) error = map ? GifError(gif->Error) : "out of memory";
  const size_t end = stream.size();
  if (map) GifFreeMapObject(map);
  EGifCloseFile(gif, &code);
  if (ok) blocks.assign(stream, header, end - header);
  return ok;
}

}  // namespace

GifWriter::GifWriter(FILE* file, int min_delay)
    : file_(file), min_delay_(std::max(min_delay, GifMinimumDelay)) {
  cpu_set_t cpus;
  size_t cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  threads_ = std::max<size_t>(1, cores);  // compression outweighs the show many times over
  batch_size_ = std::clamp<size_t>(4 * threads_, 4, 48);
}

GifWriter::~GifWriter() {
  for (std::thread& t : helpers_) t.join();
  if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifWriter::Add(const Picture& picture, uint64_t at, std::string& error) {
  // Different dots can still show the same colours; Settle finds those out.
  if (has_pending_ && picture.dots == pending_.dots &&
      std::equal(picture.colours, picture.colours + PictureColours, pending_.colours))
    return true;
  if (has_pending_ && at >= pending_at_ + min_delay_) {
    if (!Settle(pending_, at - pending_at_, false, error)) return false;
    pending_at_ = at;
  } else if (!has_pending_) {
    pending_at_ = at;
  }
  pending_ = picture;
  has_pending_ = true;
  return true;
}

// Turns a picture into the rectangle that changed since the last one; when
// merging, the picture takes the place of the unqueued one instead.
bool GifWriter::Settle(const Picture& picture, uint64_t delay, bool merge, std::string& error) {
  int top = PictureHeight, bottom = -1, left = PictureWidth, right = -1;
  if (!has_canvas_) {
    top = left = 0;
    bottom = PictureHeight - 1;
    right = PictureWidth - 1;
  } else {
    // same[a][b]: colour a of the picture looks like colour b of the canvas.
    bool same[PictureColours][PictureColours];
    for (int a = 0; a < PictureColours; ++a)
      for (int b = 0; b < PictureColours; ++b) same[a][b] = picture.colours[a] == canvas_.colours[b];
    for (int y = 0; y < PictureHeight; ++y) {
      const uint8_t* now = &picture.dots[y * PictureWidth];
      const uint8_t* shown = &canvas_.dots[y * PictureWidth];
      int first = 0;
      while (first < PictureWidth && same[now[first]][shown[first]]) ++first;
      if (first == PictureWidth) continue;
      int last = PictureWidth - 1;
      while (same[now[last]][shown[last]]) --last;
      top = std::min(top, y);
      bottom = y;
      left = std::min(left, first);
      right = std::max(right, last);
    }
  }
  if (merge && has_ready_) {
    // The dots the unqueued image covered came before it unchanged, so the
    // picture drawn over both rectangles shows right.
    top = std::min(top, ready_.top);
    left = std::min(left, ready_.left);
    bottom = std::max(bottom, ready_.top + ready_.height - 1);
    right = std::max(right, ready_.left + ready_.width - 1);
    delay += ready_.delay;
  } else if (bottom < 0) {  // changed and changed back: the earlier image just lasts longer
    ready_.delay += delay;
    return true;
  } else if (has_ready_ && !Queue(error)) {
    return false;
  }
  ready_.left = left;
  ready_.top = top;
  ready_.width = right - left + 1;
  ready_.height = bottom - top + 1;
  ready_.dots.resize(static_cast<size_t>(ready_.width) * ready_.height);
  for (int y = 0; y < ready_.height; ++y)
    memcpy(&ready_.dots[static_cast<size_t>(y) * ready_.width], &picture.dots[(top + y) * PictureWidth + left],
           ready_.width);
  std::copy(picture.colours, picture.colours + PictureColours, ready_.colours);
  ready_.delay = delay;
  has_ready_ = true;
  // Outside the rectangle the two already look alike, so the picture stands for the canvas.
  canvas_ = picture;
  has_canvas_ = true;
  return true;
}

bool GifWriter::Queue(std::string& error) {
  batch_.push_back(std::move(ready_));
  ready_ = Image{};
  has_ready_ = false;
  return batch_.size() < batch_size_ || Flush(error);
}

// Hands the queued images to helper threads to compress while the show goes
// on, after writing out the batch handed over before.
bool GifWriter::Flush(std::string& error) {
  if (!gif_) {
    int code = 0;
    gif_ = EGifOpen(file_, WriteToFile, &code);
    if (!gif_) return error = GifError(code), false;
    EGifSetGifVersion(gif_, true);
    ColorMapObject* map = MakeColourMap(batch_.front().colours);
    if (!map) return error = "out of memory", false;
    static const GifByteType Loop[] = {1, 0, 0};  // sub-block 1: repeat forever
    bool ok = EGifPutScreenDesc(gif_, PictureWidth, PictureHeight, 8, 0, map) != GIF_ERROR &&
              EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
              EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_ERROR &&
              EGifPutExtensionBlock(gif_, sizeof Loop, Loop) != GIF_ERROR &&
              EGifPutExtensionTrailer(gif_) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) return error = GifError(gif_->Error), false;
  }
  if (!Collect(error)) return false;
  std::swap(batch_, encoding_);
  blocks_.assign(encoding_.size(), std::string());
  errors_.assign(encoding_.size(), std::string());
  ok_.assign(encoding_.size(), 0);
  next_ = 0;
  size_t threads = std::min(threads_, encoding_.size());
  for (size_t t = 0; t < threads; ++t)
    helpers_.emplace_back([this] {
      for (size_t i; (i = next_++) < encoding_.size();) ok_[i] = EncodeImage(encoding_[i], blocks_[i], errors_[i]);
    });
  return true;
}

// Waits for the batch being compressed and writes it.
bool GifWriter::Collect(std::string& error) {
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
  for (size_t i = 0; i < encoding_.size(); ++i) {
    if (!ok_[i]) return error = errors_[i], false;
    if (fwrite(blocks_[i].data(), 1, blocks_[i].size(), file_) != blocks_[i].size())
      return error = std::string("write failed: ") + strerror(errno), false;
    images_ += static_cast<int>(std::max<uint64_t>(1, (encoding_[i].delay + LongestDelay - 1) / LongestDelay));
  }
  encoding_.clear();
  return true;
}

bool GifWriter::Finish(uint64_t end, std::string& error) {
  if (!has_pending_) return error = "no frame to write", false;
  uint64_t delay = end > pending_at_ ? end - pending_at_ : 0;
  bool merge = false;
  if (delay < static_cast<uint64_t>(min_delay_)) {
    // Too short to show: move the boundary earlier when the image before can
    // spare the time, or else let the last picture replace that image.
    uint64_t short_by = min_delay_ - delay;
    if (has_ready_ && ready_.delay >= min_delay_ + short_by) {
      ready_.delay -= short_by;
      delay = min_delay_;
    } else if (has_ready_) {
      merge = true;
    } else {
      delay = min_delay_;
    }
  }
  if (!Settle(pending_, delay, merge, error) || !Queue(error) || !Flush(error) || !Collect(error)) return false;
  int code = 0;
  int result = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (result == GIF_ERROR) return error = GifError(code), false;
  return true;
}

}  // namespace recorder
