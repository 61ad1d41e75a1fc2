#include "recorder/gif_writer.h"

#include <errno.h>
#include <gif_lib.h>
#include <string.h>

#include <algorithm>

#include "host/cpu_count.h"
#include "recorder/picture.h"

namespace recorder {

namespace {

constexpr int ColourMapSize = 32;  // a power of two above the picture's 17 colours
constexpr int ColourMapBits = 5;
constexpr uint64_t LongestDelay = 65535;
constexpr size_t ImageDescriptorBytes = 10;
constexpr size_t RectanglesKept = 16;  // per arrangement of dots, for the colour cycling's few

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

void PutWord(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

struct GifWriter::Compressed {
  std::shared_ptr<const std::vector<uint8_t>> source;  // dropped once compressed
  Rect rect;
  bool scheduled = false, ok = false;
  std::string data, error;  // the image data that follows a colour table
};

struct GifWriter::Dots {
  std::shared_ptr<const std::vector<uint8_t>> dots;
  bool have_boxes = false;
  Rect boxes[PictureColours];  // where each colour index occurs (empty: nowhere)
  std::vector<std::shared_ptr<Compressed>> kept;  // rectangles compressed from these dots

  const Rect* Boxes() {
    if (have_boxes) return boxes;
    int top[PictureColours], bottom[PictureColours], left[PictureColours], right[PictureColours];
    std::fill_n(top, PictureColours, PictureHeight);
    std::fill_n(left, PictureColours, PictureWidth);
    std::fill_n(bottom, PictureColours, -1);
    std::fill_n(right, PictureColours, -1);
    for (int y = 0; y < PictureHeight; ++y) {
      const uint8_t* line = &(*dots)[y * PictureWidth];
      for (int x = 0; x < PictureWidth; ++x) {
        int c = line[x];
        top[c] = std::min(top[c], y);
        bottom[c] = y;
        left[c] = std::min(left[c], x);
        right[c] = std::max(right[c], x);
      }
    }
    for (int c = 0; c < PictureColours; ++c)
      boxes[c] = bottom[c] < 0 ? Rect{} : Rect{left[c], top[c], right[c] - left[c] + 1, bottom[c] - top[c] + 1};
    have_boxes = true;
    return boxes;
  }

  std::shared_ptr<Compressed> Find(const Rect& rect) {
    for (auto& k : kept)
      if (k->rect == rect) return k;
    if (kept.size() == RectanglesKept) kept.erase(kept.begin());
    auto fresh = std::make_shared<Compressed>();
    fresh->source = dots;
    fresh->rect = rect;
    kept.push_back(fresh);
    return fresh;
  }
};

namespace {

// The image data of one rectangle: what giflib writes after an image
// descriptor without a colour table of its own. It depends only on the
// dots, never on their colours, so recoloured images share it.
void Compress(GifWriter::Compressed& job) {
  std::string stream;
  int code = 0;
  GifFileType* gif = EGifOpen(&stream, WriteToString, &code);
  if (!gif) {
    job.error = GifError(code);
    return;
  }
  static const Rgb8 Black[PictureColours] = {};
  ColorMapObject* map = MakeColourMap(Black);
  const GifWriter::Rect& r = job.rect;
  bool ok = map && EGifPutScreenDesc(gif, PictureWidth, PictureHeight, 8, 0, map) != GIF_ERROR;
  // The data starts with its code size, written with the descriptor.
  const size_t start = stream.size() + ImageDescriptorBytes;
  ok = ok && EGifPutImageDesc(gif, r.left, r.top, r.width, r.height, false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < r.height; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(&(*job.source)[(r.top + y) * PictureWidth + r.left]), r.width) !=
         GIF_ERROR;
  if (!ok) job.error = map ? GifError(gif->Error) : "out of memory";
  const size_t end = stream.size();
  if (map) GifFreeMapObject(map);
  EGifCloseFile(gif, &code);
  if (ok) job.data.assign(stream, start, end - start);
  job.ok = ok;
}

}  // namespace

GifWriter::GifWriter(FILE* file, int min_delay)
    : file_(file), min_delay_(std::max(min_delay, GifMinimumDelay)) {
  threads_ = static_cast<size_t>(CpuCount());  // compression outweighs the show many times over
  batch_size_ = std::clamp<size_t>(4 * threads_, 4, 48);
}

GifWriter::~GifWriter() {
  for (std::thread& t : helpers_) t.join();
  if (gif_) EGifCloseFile(gif_, nullptr);
}

bool GifWriter::Add(const Picture& picture, uint64_t at, std::string& error) {
  // Pictures that only recolour the one before share its dots.
  for (const Shown* known : {&pending_, &canvas_}) {
    if (known->dots && *known->dots->dots == picture.dots) {
      Shown shown{known->dots};
      std::copy(picture.colours, picture.colours + PictureColours, shown.colours);
      return Place(std::move(shown), at, error);
    }
  }
  Shown shown{std::make_shared<Dots>()};
  shown.dots->dots = std::make_shared<const std::vector<uint8_t>>(picture.dots);
  std::copy(picture.colours, picture.colours + PictureColours, shown.colours);
  return Place(std::move(shown), at, error);
}

bool GifWriter::AddColours(const Rgb8 (&colours)[PictureColours], uint64_t at, std::string& error) {
  if (!has_pending_) return error = "a recolouring needs a picture before it", false;
  Shown shown{pending_.dots};
  std::copy(colours, colours + PictureColours, shown.colours);
  return Place(std::move(shown), at, error);
}

bool GifWriter::Place(Shown&& shown, uint64_t at, std::string& error) {
  if (has_pending_ && shown.dots == pending_.dots &&
      std::equal(shown.colours, shown.colours + PictureColours, pending_.colours))
    return true;
  if (has_pending_ && at >= pending_at_ + min_delay_) {
    if (!Settle(pending_, at - pending_at_, false, error)) return false;
    pending_at_ = at;
  } else if (!has_pending_) {
    pending_at_ = at;
  }
  pending_ = std::move(shown);
  has_pending_ = true;
  return true;
}

// The smallest rectangle outside which the picture looks like the canvas
// (empty when it looks the same everywhere).
GifWriter::Rect GifWriter::Changed(const Shown& picture) {
  if (!has_canvas_) return Rect{0, 0, PictureWidth, PictureHeight};
  int top = PictureHeight, bottom = -1, left = PictureWidth, right = -1;
  auto cover = [&](const Rect& r) {
    if (r.width == 0) return;
    top = std::min(top, r.top);
    left = std::min(left, r.left);
    bottom = std::max(bottom, r.top + r.height - 1);
    right = std::max(right, r.left + r.width - 1);
  };
  if (picture.dots == canvas_.dots) {
    // Same dots: what changed is where the recoloured indices occur.
    const Rect* boxes = picture.dots->Boxes();
    for (int c = 0; c < PictureColours; ++c)
      if (!(picture.colours[c] == canvas_.colours[c])) cover(boxes[c]);
  } else {
    // same[a][b]: colour a of the picture looks like colour b of the canvas.
    bool same[PictureColours][PictureColours];
    for (int a = 0; a < PictureColours; ++a)
      for (int b = 0; b < PictureColours; ++b) same[a][b] = picture.colours[a] == canvas_.colours[b];
    const std::vector<uint8_t>& now_dots = *picture.dots->dots;
    const std::vector<uint8_t>& shown_dots = *canvas_.dots->dots;
    for (int y = 0; y < PictureHeight; ++y) {
      const uint8_t* now = &now_dots[y * PictureWidth];
      const uint8_t* shown = &shown_dots[y * PictureWidth];
      int first = 0;
      while (first < PictureWidth && same[now[first]][shown[first]]) ++first;
      if (first == PictureWidth) continue;
      int last = PictureWidth - 1;
      while (same[now[last]][shown[last]]) --last;
      cover(Rect{first, y, last - first + 1, 1});
    }
  }
  if (bottom < 0) return Rect{};
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

// Turns a picture into the rectangle that changed since the last one; when
// merging, the picture takes the place of the unqueued one instead.
bool GifWriter::Settle(const Shown& picture, uint64_t delay, bool merge, std::string& error) {
  Rect rect = Changed(picture);
  if (merge && has_ready_) {
    // The dots the unqueued image covered came before it unchanged, so the
    // picture drawn over both rectangles shows right.
    const Rect& r = ready_.rect;
    int top = rect.width ? std::min(rect.top, r.top) : r.top;
    int left = rect.width ? std::min(rect.left, r.left) : r.left;
    int bottom = rect.width ? std::max(rect.top + rect.height, r.top + r.height) : r.top + r.height;
    int right = rect.width ? std::max(rect.left + rect.width, r.left + r.width) : r.left + r.width;
    rect = Rect{left, top, right - left, bottom - top};
    delay += ready_.delay;
  } else if (rect.width == 0) {  // changed and changed back: the earlier image just lasts longer
    ready_.delay += delay;
    return true;
  } else if (has_ready_ && !Queue(error)) {
    return false;
  }
  ready_.rect = rect;
  ready_.data = picture.dots->Find(rect);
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

// Hands the rectangles of the queued images that are new to helper threads
// to compress while the show goes on, after writing out the batch handed
// over before.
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
  for (const Image& image : encoding_) {
    if (image.data->scheduled) continue;
    image.data->scheduled = true;
    jobs_.push_back(image.data);
  }
  compressed_ += static_cast<int>(jobs_.size());
  next_ = 0;
  size_t threads = std::min(threads_, jobs_.size());
  for (size_t t = 0; t < threads; ++t)
    helpers_.emplace_back([this] {
      for (size_t i; (i = next_++) < jobs_.size();) Compress(*jobs_[i]);
    });
  return true;
}

// Waits for the batch being compressed and writes it.
bool GifWriter::Collect(std::string& error) {
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
  for (const auto& job : jobs_) {
    if (!job->ok) return error = job->error, false;
    job->source.reset();
  }
  jobs_.clear();
  for (const Image& image : encoding_)
    if (!Write(image, error)) return false;
  encoding_.clear();
  return true;
}

// An image as its control block, descriptor, colour table and the shared
// data; a delay too long for the field is spread over copies of it.
bool GifWriter::Write(const Image& image, std::string& error) {
  uint64_t left = image.delay;
  do {
    uint64_t delay = std::min(left, LongestDelay);
    left -= delay;
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, static_cast<int>(delay), NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    std::string head = {'\x21', static_cast<char>(GRAPHICS_EXT_FUNC_CODE), static_cast<char>(length)};
    head.append(reinterpret_cast<const char*>(extension), length);
    head += '\0';
    head += '\x2C';
    for (int value : {image.rect.left, image.rect.top, image.rect.width, image.rect.height}) PutWord(head, value);
    head += static_cast<char>(0x80 | (ColourMapBits - 1));  // a local colour table, not interlaced
    for (int i = 0; i < ColourMapSize; ++i) {
      Rgb8 c = i < PictureColours ? image.colours[i] : Rgb8{0, 0, 0};
      head += static_cast<char>(c.red);
      head += static_cast<char>(c.green);
      head += static_cast<char>(c.blue);
    }
    const std::string& data = image.data->data;
    if (fwrite(head.data(), 1, head.size(), file_) != head.size() ||
        fwrite(data.data(), 1, data.size(), file_) != data.size())
      return error = std::string("write failed: ") + strerror(errno), false;
    ++images_;
  } while (left > 0);
  return true;
}

bool GifWriter::Drain(std::string& error) {
  return (batch_.empty() || Flush(error)) && Collect(error);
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
