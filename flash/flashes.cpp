#include "flash/flashes.h"

#include "common/srgb.h"

#include <math.h>

#include <algorithm>

namespace flash {

namespace {

// Below this relative luminance a colour is taken as black, whose chromaticity
// is the white point's: near black, a code value or two of noise would
// otherwise swing the chromaticity across the whole diagram.
constexpr float BlackLuminance = 0.002f;
constexpr float WhiteU = 0.1978f, WhiteV = 0.4683f;  // D65 in u'v'
constexpr float RedU = 0.4507f, RedV = 0.5229f;      // the sRGB red primary in u'v'

// Pixels whose changes fall within this time of each other change together:
// one frame of a video at 30 frames a second, three of drip's 70.
constexpr double Together = 1.0 / 30;

// A changed state must last past the edge of a whole second by this much to
// fall in the next one; it keeps frame times computed in floating point on
// the side of the second they were meant for.
constexpr double Edge = 1e-6;

struct Linear {
  float level[256];
  constexpr Linear() : level() {
    for (int i = 0; i < 256; ++i) level[i] = static_cast<float>(srgb::Decoded(i / 255.0));
  }
};
constexpr Linear Levels;

// One pixel's colour as the definitions measure it.
struct Colour {
  float luminance;
  float u, v;  // CIE 1976 UCS chromaticity
  bool red;    // a saturated red
};

Colour Measure(const uint8_t* rgb) {
  float r = Levels.level[rgb[0]], g = Levels.level[rgb[1]], b = Levels.level[rgb[2]];
  Colour c;
  c.luminance = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  if (c.luminance < BlackLuminance) {
    c.u = WhiteU, c.v = WhiteV, c.red = false;
    return c;
  }
  float x = 0.4124f * r + 0.3576f * g + 0.1805f * b, z = 0.0193f * r + 0.1192f * g + 0.9505f * b;
  float scale = 1.0f / (x + 15 * c.luminance + 3 * z);
  c.u = 4 * x * scale;
  c.v = 9 * c.luminance * scale;
  c.red = r >= static_cast<float>(SaturatedRed) * (r + g + b);
  return c;
}

// Distances in u'v' are only compared, so their squares do.
float Distance2(float u1, float v1, float u2, float v2) { return (u1 - u2) * (u1 - u2) + (v1 - v2) * (v1 - v2); }
constexpr float Apart2 = static_cast<float>(ChromaticityChange * ChromaticityChange);

// A pixel's luminance from turning point to turning point. Until it has
// moved 0.1 either way, `pivot` and `extreme` hold its lowest and highest.
struct Swing {
  float pivot, extreme;
  int8_t direction = 0;  // +1 rising, -1 falling, 0 not yet moved
  bool counted = false;  // this swing has already made its change

  void Start(float v) { pivot = extreme = v; }

  // +1 or -1 on the frame this swing becomes a change, else 0.
  int Step(float v) {
    const float step = static_cast<float>(LuminanceChange);
    if (direction == 0) {
      if (v - pivot >= step)
        direction = 1, extreme = v;
      else if (extreme - v >= step)
        direction = -1, pivot = extreme, extreme = v;
      else
        return pivot = std::min(pivot, v), extreme = std::max(extreme, v), 0;
    } else if ((v - extreme) * direction > 0) {
      extreme = v;
    } else if ((extreme - v) * direction >= step) {
      direction = static_cast<int8_t>(-direction), pivot = extreme, extreme = v, counted = false;
    }
    if (counted || fabsf(extreme - pivot) < step || std::min(extreme, pivot) >= static_cast<float>(DarkerBelow))
      return 0;
    counted = true;
    return direction;
  }
};

// A pixel's chromaticity between saturated red and the other colours, from
// turning point to turning point: while red, (u, v) is its reddest colour
// since it turned red; while not, its colour farthest from red since it left
// red. A slow ramp either way is measured from there.
struct RedState {
  float u, v;
  bool red;

  void Start(const Colour& c) { u = c.u, v = c.v, red = c.red; }

  // +1 on the frame it turns red, -1 on the frame it leaves red, else 0.
  int Step(const Colour& c) {
    if (red && c.red) {
      if (Distance2(c.u, c.v, RedU, RedV) < Distance2(u, v, RedU, RedV)) u = c.u, v = c.v;
      return 0;
    }
    bool apart = Distance2(u, v, c.u, c.v) > Apart2;
    if (red) return apart ? (Start(c), -1) : 0;
    if (c.red) return apart ? (Start(c), 1) : 0;
    if (Distance2(c.u, c.v, RedU, RedV) > Distance2(u, v, RedU, RedV)) u = c.u, v = c.v;
    return 0;
  }
};

// A change of the whole picture: its way, and whether the pixels that made
// it, a quarter of the picture or more, also made the picture's change before.
struct PictureChange {
  int direction = 0;
  bool back = false;
};

// Which pixels have changed each way together: within `Together` of the
// frame being counted, and since the picture's last change of the kind. A
// pixel counts once a way, at its latest change.
struct Area {
  static constexpr uint32_t Frames = 16;  // more than `Together` spans at any rate a video has
  std::vector<uint32_t> marks[2];         // the frame (from 1) of each pixel's latest change each way
  std::vector<uint32_t> joined;           // the picture's last change (from 1) each pixel took part in
  // Of the recent frames: the pixels whose latest change is in it, and those
  // of them that took part in the picture's last change.
  uint32_t counts[2][Frames] = {}, returning[2][Frames] = {};
  std::vector<uint32_t> changed_in[2][Frames];  // the pixels that changed in each recent frame
  double times[Frames] = {};
  uint32_t frame = 0;    // the frame being counted
  uint32_t since = 0;    // the frame of the picture's last change
  uint32_t changes = 0;  // the picture's changes so far
  int last = 0;          // the last one's way, or 0 before the first

  explicit Area(size_t pixels) : marks{std::vector<uint32_t>(pixels), std::vector<uint32_t>(pixels)}, joined(pixels) {}

  void Begin(uint32_t f, double seconds) {
    frame = f;
    for (int way = 0; way < 2; ++way) {
      counts[way][f % Frames] = returning[way][f % Frames] = 0;
      changed_in[way][f % Frames].clear();
    }
    times[f % Frames] = seconds;
  }

  bool Recent(uint32_t f) const {
    return f > since && f + Frames > frame && times[frame % Frames] - times[f % Frames] < Together - Edge;
  }

  void Mark(size_t pixel, int direction) {
    int way = direction > 0;
    uint32_t& mark = marks[way][pixel];
    bool returns = changes && joined[pixel] == changes;
    if (mark && Recent(mark)) {
      --counts[way][mark % Frames];
      returning[way][mark % Frames] -= returns;
    }
    mark = frame;
    changed_in[way][frame % Frames].push_back(static_cast<uint32_t>(pixel));
    ++counts[way][frame % Frames];
    returning[way][frame % Frames] += returns;
  }

  // The picture's change at the end of the frame: none, or one way.
  PictureChange End(size_t needed) {
    size_t changed[2] = {0, 0}, back[2] = {0, 0};
    for (uint32_t ago = 0; ago < Frames && ago < frame; ++ago)
      if (Recent(frame - ago))
        for (int way = 0; way < 2; ++way) {
          changed[way] += counts[way][(frame - ago) % Frames];
          back[way] += returning[way][(frame - ago) % Frames];
        }
    int best = 0;
    for (int direction : {1, -1})
      if (direction != last && changed[direction > 0] >= needed &&
          (!best || changed[direction > 0] > changed[best > 0]))
        best = direction;
    if (!best) return {};
    Join(best);
    last = best, since = frame;
    return {best, back[best > 0] >= needed};
  }

  // Notes the pixels that made the picture's change, for the next one to be measured against.
  void Join(int direction) {
    ++changes;
    int way = direction > 0;
    for (uint32_t ago = 0; ago < Frames && ago < frame; ++ago)
      if (Recent(frame - ago))
        for (uint32_t pixel : changed_in[way][(frame - ago) % Frames])
          if (marks[way][pixel] == frame - ago) joined[pixel] = changes;
  }
};

uint32_t Packed(const uint8_t* rgb) { return rgb[0] | rgb[1] << 8 | rgb[2] << 16; }

// The colours met lately, so that a picture of few colours is measured once a colour.
struct Colours {
  static constexpr size_t Size = 4096;
  uint32_t keys[Size];
  Colour colours[Size];
  Colours() { std::fill(std::begin(keys), std::end(keys), UINT32_MAX); }
  const Colour& Of(const uint8_t* rgb) {
    uint32_t key = Packed(rgb);
    size_t slot = (key * 2654435761u) >> 20;
    if (keys[slot] != key) keys[slot] = key, colours[slot] = Measure(rgb);
    return colours[slot];
  }
};

}  // namespace

struct FlashCounter::Pixels {
  int width, height;
  size_t needed;               // pixels that make a quarter of the picture
  std::vector<uint32_t> last;  // each pixel's colour in the frame before
  Colours colours;
  std::vector<Swing> swings;
  std::vector<RedState> reds;
  Area areas[Kinds];

  Pixels(int w, int h)
      : width(w),
        height(h),
        needed(static_cast<size_t>(ceil(AreaShare * w * h))),
        last(static_cast<size_t>(w) * h),
        swings(last.size()),
        reds(last.size()),
        areas{Area(last.size()), Area(last.size())} {}

  void First(const RgbFrame& frame) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = frame.pixels + static_cast<size_t>(y) * frame.stride;
      for (int x = 0; x < width; ++x) {
        size_t i = static_cast<size_t>(y) * width + x;
        const Colour& c = colours.Of(row + 3 * x);
        last[i] = Packed(row + 3 * x);
        swings[i].Start(c.luminance);
        reds[i].Start(c);
      }
    }
  }

  void Next(const RgbFrame& frame, uint32_t number) {
    for (Area& area : areas) area.Begin(number, frame.seconds);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = frame.pixels + static_cast<size_t>(y) * frame.stride;
      for (int x = 0; x < width; ++x) {
        size_t i = static_cast<size_t>(y) * width + x;
        // A pixel that keeps its colour changes nothing: both steps take a colour twice as once.
        uint32_t packed = Packed(row + 3 * x);
        if (packed == last[i]) continue;
        last[i] = packed;
        const Colour& c = colours.Of(row + 3 * x);
        if (int d = swings[i].Step(c.luminance)) areas[General].Mark(i, d);
        if (int d = reds[i].Step(c)) areas[Red].Mark(i, d);
      }
    }
  }
};

FlashCounter::FlashCounter() = default;
FlashCounter::~FlashCounter() { delete pixels_; }

bool FlashCounter::Add(const RgbFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  ++frames_;
  last_seconds_ = frame.seconds;
  if (!pixels_) {
    pixels_ = new Pixels(frame.width, frame.height);
    pixels_->First(frame);
    return true;
  }
  if (frame.width != pixels_->width || frame.height != pixels_->height) return false;
  pixels_->Next(frame, static_cast<uint32_t>(frames_));
  for (int kind = 0; kind < Kinds; ++kind) {
    PictureChange change = pixels_->areas[kind].End(pixels_->needed);
    if (!change.direction) continue;
    std::vector<Change>& made = changes_[kind];
    // A flash: this change brings back the area of the one before, which opens no other flash.
    bool closes = change.back && !made.empty() && !made.back().closes_flash;
    made.push_back(Change{frames_, frame.seconds, change.direction, closes});
  }
  return true;
}

namespace {

struct Flash {
  const Change* opens;
  const Change* closes;
};

std::vector<Flash> Flashes(const std::vector<Change>& changes) {
  std::vector<Flash> flashes;
  for (size_t i = 1; i < changes.size(); ++i)
    if (changes[i].closes_flash) flashes.push_back(Flash{&changes[i - 1], &changes[i]});
  return flashes;
}

// The one second that holds the most whole flashes, from a flash's first
// change: a second that starts elsewhere holds no more than the one starting
// at the first change of its first flash.
Worst WorstSecond(const std::vector<Flash>& flashes) {
  Worst worst;
  size_t end = 0;
  for (size_t start = 0; start < flashes.size(); ++start) {
    end = std::max(end, start);
    while (end < flashes.size() && flashes[end].closes->seconds - flashes[start].opens->seconds < 1 - Edge) ++end;
    int count = static_cast<int>(end - start);
    if (count > worst.flashes) worst = Worst{count, flashes[start].opens->frame, flashes[start].opens->seconds};
  }
  return worst;
}

int SecondOf(double seconds) { return static_cast<int>(floor(seconds + Edge)); }

}  // namespace

FlashReport Report(const FlashCounter& counter) {
  FlashReport report;
  report.frames = counter.frames();
  int seconds = counter.frames() ? SecondOf(counter.last_seconds()) + 1 : 0;
  std::vector<int> per_second[Kinds];
  for (int kind = 0; kind < Kinds; ++kind) {
    std::vector<Flash> flashes = Flashes(counter.changes(static_cast<Kind>(kind)));
    report.worst[kind] = WorstSecond(flashes);
    report.passes = report.passes && report.worst[kind].flashes <= AllowedFlashes;
    per_second[kind].assign(static_cast<size_t>(seconds), 0);
    for (const Flash& flash : flashes) {
      int second = std::clamp(SecondOf(flash.opens->seconds), 0, seconds - 1);
      if (SecondOf(flash.closes->seconds) == second) ++per_second[kind][static_cast<size_t>(second)];
    }
  }
  for (int s = 0; s < seconds; ++s) report.seconds.push_back(Second{s, {per_second[General][s], per_second[Red][s]}});
  return report;
}

}  // namespace flash
