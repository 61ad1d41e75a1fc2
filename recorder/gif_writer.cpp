#include "recorder/gif_writer.h"

#include <gif_lib.h>
#include <string.h>

#include <algorithm>

namespace recorder {

namespace {

constexpr int ColourMapSize = 32;  // a power of two above the picture's 17 colours
constexpr uint64_t LongestDelay = 65535;

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int length) {
  return static_cast<int>(fwrite(bytes, 1, length, static_cast<FILE*>(gif->UserData)));
}

bool SamePicture(const Picture& a, const Picture& b) {
  if (a.dots == b.dots && std::equal(a.colours, a.colours + PictureColours, b.colours)) return true;
  for (size_t i = 0; i < a.dots.size(); ++i)
    if (!(a.colours[a.dots[i]] == b.colours[b.dots[i]])) return false;
  return true;
}

}  // namespace

GifWriter::GifWriter(FILE* file, int min_delay)
    : file_(file), min_delay_(std::max(min_delay, GifMinimumDelay)) {}

GifWriter::~GifWriter() {
  if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifWriter::Fail(int code, std::string& error) {
  error = std::string("GIF: ") + (GifErrorString(code) ? GifErrorString(code) : "unknown error");
  return false;
}

bool GifWriter::Add(const Picture& picture, uint64_t at, std::string& error) {
  if (has_pending_ && SamePicture(picture, pending_)) return true;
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
// merging, the picture takes the place of the unwritten one instead.
bool GifWriter::Settle(const Picture& picture, uint64_t delay, bool merge, std::string& error) {
  int top = PictureHeight, bottom = -1, left = PictureWidth, right = -1;
  if (canvas_.empty()) {
    top = left = 0;
    bottom = PictureHeight - 1;
    right = PictureWidth - 1;
    canvas_.resize(PictureWidth * PictureHeight);
  } else {
    for (int y = 0; y < PictureHeight; ++y) {
      const Rgb8* shown = &canvas_[y * PictureWidth];
      const uint8_t* dots = &picture.dots[y * PictureWidth];
      int first = 0;
      while (first < PictureWidth && shown[first] == picture.colours[dots[first]]) ++first;
      if (first == PictureWidth) continue;
      int last = PictureWidth - 1;
      while (shown[last] == picture.colours[dots[last]]) --last;
      top = std::min(top, y);
      bottom = y;
      left = std::min(left, first);
      right = std::max(right, last);
    }
  }
  if (merge && has_ready_) {
    // The dots the unwritten image covered came before it unchanged, so the
    // picture drawn over both rectangles shows right.
    top = std::min(top, ready_.top);
    left = std::min(left, ready_.left);
    bottom = std::max(bottom, ready_.top + ready_.height - 1);
    right = std::max(right, ready_.left + ready_.width - 1);
    delay += ready_.delay;
  } else if (bottom < 0) {  // changed and changed back: the earlier image just lasts longer
    ready_.delay += delay;
    return true;
  } else if (has_ready_ && !Write(ready_, error)) {
    return false;
  }
  ready_.left = left;
  ready_.top = top;
  ready_.width = right - left + 1;
  ready_.height = bottom - top + 1;
  ready_.dots.resize(static_cast<size_t>(ready_.width) * ready_.height);
  for (int y = 0; y < ready_.height; ++y) {
    const uint8_t* row = &picture.dots[(top + y) * PictureWidth + left];
    memcpy(&ready_.dots[static_cast<size_t>(y) * ready_.width], row, ready_.width);
    for (int x = 0; x < ready_.width; ++x) canvas_[(top + y) * PictureWidth + left + x] = picture.colours[row[x]];
  }
  std::copy(picture.colours, picture.colours + PictureColours, ready_.colours);
  ready_.delay = delay;
  has_ready_ = true;
  return true;
}

bool GifWriter::Write(const Image& image, std::string& error) {
  GifColorType colours[ColourMapSize] = {};
  for (int i = 0; i < PictureColours; ++i)
    colours[i] = GifColorType{image.colours[i].red, image.colours[i].green, image.colours[i].blue};
  ColorMapObject* map = GifMakeMapObject(ColourMapSize, colours);
  if (!map) return error = "out of memory", false;
  int code = 0;
  bool ok = true;
  if (!started_) {
    gif_ = EGifOpen(file_, WriteToFile, &code);
    if (!gif_) {
      GifFreeMapObject(map);
      return Fail(code, error);
    }
    EGifSetGifVersion(gif_, true);
    static const GifByteType Loop[] = {1, 0, 0};  // sub-block 1: repeat forever
    ok = EGifPutScreenDesc(gif_, PictureWidth, PictureHeight, 8, 0, map) != GIF_ERROR &&
         EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_ERROR &&
         EGifPutExtensionBlock(gif_, sizeof Loop, Loop) != GIF_ERROR &&
         EGifPutExtensionTrailer(gif_) != GIF_ERROR;
    started_ = true;
  }
  // A delay too long for the field is spread over copies of the same image.
  uint64_t left = image.delay;
  do {
    uint64_t delay = std::min(left, LongestDelay);
    left -= delay;
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, static_cast<int>(delay), NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    ok = ok && EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
         EGifPutImageDesc(gif_, image.left, image.top, image.width, image.height, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < image.height; ++y)
      ok = EGifPutLine(gif_, const_cast<GifPixelType*>(&image.dots[static_cast<size_t>(y) * image.width]),
                       image.width) != GIF_ERROR;
    ++images_;
  } while (ok && left > 0);
  GifFreeMapObject(map);
  if (!ok) return Fail(gif_->Error, error);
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
  if (!Settle(pending_, delay, merge, error)) return false;
  if (!Write(ready_, error)) return false;
  int code = 0;
  int result = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (result == GIF_ERROR) return Fail(code, error);
  return true;
}

}  // namespace recorder
