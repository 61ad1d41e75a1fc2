// The flash analyser on small made-up pictures, frame by frame: what it
// counts as a flash of each kind, how large an area must change together,
// and where it finds the worst second.
#include "flash/flashes.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Width = 40, Height = 30;  // a quarter of the picture is 300 pixels
constexpr double Fps = 20;

struct Rgb {
  uint8_t red, green, blue;
};

// The sRGB grey whose relative luminance is nearest `luminance`.
Rgb Grey(double luminance) {
  double c = luminance <= 0.0031308 ? 12.92 * luminance : 1.055 * pow(luminance, 1 / 2.4) - 0.055;
  auto level = static_cast<uint8_t>(lround(255 * c));
  return {level, level, level};
}

const Rgb Black{0, 0, 0}, White{255, 255, 255}, Red{255, 0, 0};
const Rgb MidGrey{127, 127, 127};  // the luminance of Red, to a thousandth

// One frame: the first `share` of the rows in `top`, the rest in `rest`.
struct Picture {
  Rgb top, rest;
  double share = 1;
};

using Film = std::function<Picture(int frame)>;

struct Counted {
  flash::FlashReport report;
  std::vector<flash::Change> changes[flash::Kinds];
};

Counted Count(const Film& film, int frames) {
  flash::FlashCounter counter;
  std::vector<uint8_t> pixels(Width * Height * 3);
  for (int f = 0; f < frames; ++f) {
    Picture p = film(f);
    int rows = static_cast<int>(lround(p.share * Height));
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        Rgb c = y < rows ? p.top : p.rest;
        uint8_t* dot = &pixels[(y * Width + x) * 3];
        dot[0] = c.red, dot[1] = c.green, dot[2] = c.blue;
      }
    EXPECT_TRUE(counter.Add(flash::RgbFrame{Width, Height, Width * 3, pixels.data(), f / Fps}));
  }
  Counted counted{flash::Report(counter), {counter.changes(flash::General), counter.changes(flash::Red)}};
  return counted;
}

// `flashes` times `on` for two frames and `off` for three, from frame 10.
Film Flashing(int flashes, Rgb on, Rgb off, double share = 1) {
  return [=](int f) {
    int k = f - 10;
    bool lit = k >= 0 && k < flashes * 5 && k % 5 < 2;
    return Picture{lit ? on : off, off, share};
  };
}

struct FlashCase {
  const char* name;
  Film film;
  int frames;
  int general, red;  // flashes in the worst second
};

void PrintTo(const FlashCase& c, std::ostream* out) { *out << c.name; }

class Flashes : public ::testing::TestWithParam<FlashCase> {};

TEST_P(Flashes, InTheWorstSecond) {
  const FlashCase& c = GetParam();
  Counted counted = Count(c.film, c.frames);
  EXPECT_EQ(counted.report.worst[flash::General].flashes, c.general);
  EXPECT_EQ(counted.report.worst[flash::Red].flashes, c.red);
  EXPECT_EQ(counted.report.passes, c.general <= 3 && c.red <= 3);
}

// A ramp of `steps` frames from `low` to `high` luminance and back, `times` over.
Film Ramp(double low, double high, int steps, int times) {
  return [=](int f) {
    int k = f % (2 * steps);
    double t = f >= 2 * steps * times ? 0 : k < steps ? double(k) / steps : double(2 * steps - k) / steps;
    return Picture{Grey(low + (high - low) * t), Black};
  };
}

// From `from` to `to` in `steps` frames, each channel in even steps of its
// level, and back, once from frame 10.
Film Blend(Rgb from, Rgb to, int steps) {
  return [=](int f) {
    int k = f - 10;
    double t = k < 0 || k > 2 * steps ? 0 : k < steps ? double(k) / steps : double(2 * steps - k) / steps;
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(lround(a + (b - a) * t)); };
    return Picture{Rgb{mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)}, Black};
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Flashes,
    ::testing::
        Values(
            FlashCase{"two_full_screen", Flashing(2, White, Black), 40, 2, 0},
            FlashCase{"three_full_screen", Flashing(3, White, Black), 40, 3, 0},
            FlashCase{"four_full_screen", Flashing(4, White, Black), 40, 4, 0},
            FlashCase{"dark_grey_by_a_tenth", Flashing(4, Grey(0.15), Grey(0.05)), 40, 4, 0},
            FlashCase{"less_than_a_tenth", Flashing(4, Grey(0.14), Grey(0.05)), 40, 0, 0},
            // Both states bright: the darker is at 0.8 or above, which is no flash.
            FlashCase{"bright_states", Flashing(4, Grey(0.98), Grey(0.82)), 40, 0, 0},
            FlashCase{"darker_just_below", Flashing(4, Grey(0.98), Grey(0.78)), 40, 4, 0},
            // Ten frames up by a tenth each, ten down: one change each way, not twenty.
            FlashCase{"slow_ramp", Ramp(0, 1, 10, 1), 40, 1, 0},
            FlashCase{"ramps_in_a_second", Ramp(0, 1, 5, 2), 40, 2, 0},
            FlashCase{"red_on_grey", Flashing(4, Red, MidGrey), 40, 0, 4},
        // Grey to red and back over twenty frames: one red flash, from the
        // greyest to the reddest colour and back.
        FlashCase{"slow_ramp_to_red", Blend(MidGrey, Red, 10), 40, 0, 1},
            FlashCase{"red_on_black", Flashing(4, Red, Black), 40, 4, 4},
            FlashCase{"dark_red_on_black", Flashing(4, Rgb{60, 0, 0}, Black), 40, 0, 4},
            // Orange is no saturated red: R/(R+G+B) is below 0.8 in linear light.
            FlashCase{"orange_on_grey", Flashing(4, Rgb{255, 140, 0}, Grey(0.4)), 40, 0, 0},
            FlashCase{"a_fifth_of_the_picture", Flashing(4, White, Black, 0.2), 40, 0, 0},
            FlashCase{"just_under_a_quarter", Flashing(4, White, Black, 7 / 30.0), 40, 0, 0},
            FlashCase{"a_quarter", Flashing(4, White, Black, 0.25), 40, 4, 0},
            FlashCase{"three_tenths", Flashing(4, White, Black, 0.3), 40, 4, 0},
            FlashCase{"red_on_a_fifth", Flashing(4, Red, MidGrey, 0.2), 40, 0, 0},
            FlashCase{"red_on_three_tenths", Flashing(4, Red, MidGrey, 0.3), 40, 0, 4},
            FlashCase{
                "still",
                [](int) {
                  return Picture{White, Black, 0.5};
                },
                40, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Coding noise of a few levels around two states: the turning points are the
// states, not every wobble between them.
TEST(FlashCounter, NoiseIsNoChange) {
  auto noisy = [](int f) {
    auto wobble = static_cast<uint8_t>((f * 7) % 5);
    bool lit = f >= 10 && f < 20;
    uint8_t level = static_cast<uint8_t>((lit ? 200 : 20) + wobble);
    return Picture{Rgb{level, level, level}, Black};
  };
  Counted counted = Count(noisy, 40);
  EXPECT_EQ(counted.changes[flash::General].size(), 2u);
  EXPECT_EQ(counted.report.worst[flash::General].flashes, 1);
}

// Two halves flashing in turn are two flashes, each half large enough on its own.
TEST(FlashCounter, HalvesInTurnAreFlashesEach) {
  auto halves = [](int f) {
    if (f == 10) return Picture{White, Black, 0.5};
    if (f == 14) return Picture{Black, White, 0.5};
    return Picture{Black, Black};
  };
  EXPECT_EQ(Count(halves, 40).report.worst[flash::General].flashes, 2);
}

// One half lights and stays lit, then the other darkens and stays dark: two
// opposing changes of the picture, but of different areas, so no flash.
TEST(FlashCounter, OpposingChangesOfOtherAreasAreNoFlash) {
  auto halves = [](int f) { return Picture{f < 10 ? Black : White, f < 14 ? White : Black, 0.5}; };
  Counted counted = Count(halves, 40);
  EXPECT_EQ(counted.changes[flash::General].size(), 2u);
  EXPECT_EQ(counted.report.worst[flash::General].flashes, 0);
  EXPECT_TRUE(counted.report.passes);
}

// A band of a fifth of the picture moving down a band a frame: every pixel
// flashes, but never a quarter of the picture together.
TEST(FlashCounter, AMovingBandIsNoFlash) {
  flash::FlashCounter counter;
  std::vector<uint8_t> pixels(Width * Height * 3);
  for (int f = 0; f < 40; ++f) {
    int band = f % 5 * Height / 5;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width * 3; ++x) pixels[y * Width * 3 + x] = y >= band && y < band + Height / 5 ? 255 : 0;
    ASSERT_TRUE(counter.Add(flash::RgbFrame{Width, Height, Width * 3, pixels.data(), f / Fps}));
  }
  EXPECT_EQ(counter.changes(flash::General).size(), 0u);
}

// Three bands of a tenth of the picture lit on three frames running, then
// all dark at once: together within a thirtieth of a second at 70 frames a
// second, so a flash; at 20 frames a second, three small ones that are none.
TEST(FlashCounter, ChangesTogetherWithinAThirtiethOfASecond) {
  for (double fps : {70.0, 20.0}) {
    flash::FlashCounter counter;
    std::vector<uint8_t> pixels(Width * Height * 3);
    for (int f = 0; f < 40; ++f) {
      int lit = f >= 10 && f < 20 ? std::min(3, f - 9) * Height / 10 : 0;
      for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width * 3; ++x) pixels[y * Width * 3 + x] = y < lit ? 255 : 0;
      ASSERT_TRUE(counter.Add(flash::RgbFrame{Width, Height, Width * 3, pixels.data(), f / fps}));
    }
    EXPECT_EQ(flash::Report(counter).worst[flash::General].flashes, fps == 70 ? 1 : 0) << fps;
  }
}

// The worst second starts at its first change, named by frame (from 1) and
// time; each whole second has its own count.
TEST(FlashCounter, SaysWhereTheWorstSecondIs) {
  auto late = [](int f) {
    int k = f - 30;  // two flashes in the first second, then five from 1.5 s
    bool lit = (f >= 4 && f < 12 && f % 4 < 2) || (k >= 0 && k < 20 && k % 4 < 2);
    return Picture{lit ? White : Black, Black};
  };
  Counted counted = Count(late, 60);
  const flash::Worst& worst = counted.report.worst[flash::General];
  EXPECT_EQ(worst.flashes, 5);
  EXPECT_EQ(worst.frame, 31u);
  EXPECT_DOUBLE_EQ(worst.seconds, 1.5);
  ASSERT_EQ(counted.report.seconds.size(), 3u);
  // A whole second holds the flashes wholly in it: from 1.5 and 1.7 s, then
  // from 2.1 and 2.3 s; the one from 1.9 s to 2.0 s is in neither.
  EXPECT_EQ(counted.report.seconds[0].flashes[flash::General], 2);
  EXPECT_EQ(counted.report.seconds[1].flashes[flash::General], 2);
  EXPECT_EQ(counted.report.seconds[2].flashes[flash::General], 2);
  EXPECT_FALSE(counted.report.passes);
  ASSERT_GE(counted.changes[flash::General].size(), 2u);
  EXPECT_EQ(counted.changes[flash::General][0].direction, 1);
  EXPECT_EQ(counted.changes[flash::General][1].direction, -1);
}

TEST(FlashCounter, RefusesAFrameOfAnotherSize) {
  flash::FlashCounter counter;
  std::vector<uint8_t> pixels(Width * Height * 3);
  EXPECT_TRUE(counter.Add(flash::RgbFrame{Width, Height, Width * 3, pixels.data(), 0}));
  EXPECT_FALSE(counter.Add(flash::RgbFrame{Width - 1, Height, Width * 3, pixels.data(), 0.05}));
  EXPECT_FALSE(counter.Add(flash::RgbFrame{0, 0, 0, pixels.data(), 0.1}));
}

}  // namespace
