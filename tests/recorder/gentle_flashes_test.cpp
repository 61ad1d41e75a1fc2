// The gentle show passes the flash check for 20 seeds and 2, 5 and 60 seconds
// of colour cycling: every frame `drip --record x.mp4 --gentle` would write,
// drawn as the recorder draws it (raster's picture of each retrace, then the
// screen the show leaves), goes to the flash counter in the dots
// --check-flashes reads back from such a video, and no second holds more than
// WCAG 2.3.1's three general or three red flashes. gentle_flashes_test.sh
// runs one such recording as a real video through drip --check-flashes.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "flash/flashes.h"
#include "host/sample_screen.h"
#include "host/screen_text.h"
#include "raster/font.h"
#include "raster/render.h"
#include "recorder/video_reader.h"
#include "run/show.h"

namespace {

// A recorded MP4 is the picture at twice its size; --check-flashes reads
// every step-th pixel of it each way: here every (step / 2)-th dot of the picture.
constexpr int VideoScale = 2;
constexpr int Step =
    recorder::SamplingStep(raster::PictureWidth * VideoScale, raster::PictureHeight * VideoScale) / VideoScale;
static_assert(Step >= 1);

// Counts the flashes of every frame the display shows, with the key sent
// `key_after` seconds into the cycling, as the recorder sends it.
class Counted : public model::Observer {
 public:
  Counted(const raster::Font& font, double key_after)
      : font_(font), key_(static_cast<uint64_t>(key_after * 1e9)) {}
  void OnRetrace(const model::Frame& frame) override {
    last_ = frame;
    Add(frame);
  }
  void PumpKeyboard(model::Machine& machine, bool) override { key_.Look(machine); }

  void Add(const model::Frame& frame) {
    if (!counter_.frames()) first_ns_ = frame.time_ns;
    raster::Render(frame, font_, picture_);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        Rgb8 colour = picture_.At(x * Step, y * Step);
        uint8_t* dot = &rgb_[(static_cast<size_t>(y) * Width + x) * 3];
        dot[0] = colour.red, dot[1] = colour.green, dot[2] = colour.blue;
      }
    double seconds = static_cast<double>(frame.time_ns - first_ns_) / 1e9;
    ASSERT_TRUE(counter_.Add(flash::RgbFrame{Width, Height, Width * 3, rgb_.data(), seconds}));
  }
  const model::Frame& last() const { return last_; }
  const flash::FlashCounter& counter() const { return counter_; }

 private:
  static constexpr int Width = raster::PictureWidth / Step, Height = raster::PictureHeight / Step;
  const raster::Font& font_;
  run::KeyIntoCycling key_;
  raster::Picture picture_;
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(static_cast<size_t>(Width) * Height * 3);
  flash::FlashCounter counter_;
  model::Frame last_{};
  uint64_t first_ns_ = 0;
};

// The recorder's show: the screen it melts by default, the seed for the
// time of day, a closing allowed long after the key.
flash::FlashReport GentleRecording(const raster::Font& font, uint32_t seed, double key_after) {
  uint8_t cells[ScreenTextBytes];
  SampleScreen(cells);
  model::Machine machine;
  machine.SetTimeOfDay(seed);
  machine.LoadText(cells, ScreenTextBytes);
  Counted counted(font, key_after);
  machine.SetObserver(&counted);
  machine.StopAfter(static_cast<uint64_t>((key_after + 600) * 1e9));
  model::RunResult result = run::RunShow(machine, run::Style::Gentle);
  EXPECT_TRUE(result.exited);
  counted.Add(run::ScreenLeft(machine, counted.last()));
  return flash::Report(counted.counter());
}

// One recording a case: how long the colours cycle, and the seed.
class GentleFlashes : public testing::TestWithParam<std::tuple<double, uint32_t>> {};

TEST_P(GentleFlashes, NoSecondOfTheRecordingHoldsMoreThanThreeOfEitherKind) {
  const auto [seconds, seed] = GetParam();
  raster::Font font;
  std::string error;
  ASSERT_TRUE(raster::LoadInstalledFont(font, error)) << error;
  flash::FlashReport report = GentleRecording(font, seed, seconds);
  const int general = report.worst[flash::General].flashes, red = report.worst[flash::Red].flashes;
  printf("gentle, %g s of cycling, seed %u: worst second %d general and %d red flashes\n", seconds, seed, general, red);
  EXPECT_LE(general, flash::AllowedFlashes);
  EXPECT_LE(red, flash::AllowedFlashes);
  EXPECT_TRUE(report.passes);
}

INSTANTIATE_TEST_SUITE_P(Recordings, GentleFlashes,
                         testing::Combine(testing::Values(2.0, 5.0, 60.0), testing::Range(1u, 21u)),
                         [](const testing::TestParamInfo<GentleFlashes::ParamType>& info) {
                           return std::to_string(static_cast<int>(std::get<0>(info.param))) + "s_seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
