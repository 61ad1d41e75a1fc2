// The recorder's videos decoded with FFmpeg's libraries: a frame for every
// retrace at the VGA's rate, each close to the recorder's still of that
// retrace, for the text it was given to melt and with the last screen held.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/screen_text.h"
#include "platform/model/machine.h"
#include "run/show.h"
#include "recorder/record.h"
#include "tests/recorder/decode.h"

namespace {

constexpr double FrameSeconds = model::FramePeriodNs / 1e9;
constexpr double MostMeanDifference = 3.0;  // levels of 255, over every channel of every pixel

int Record(std::vector<std::string> args) {
  args.insert(args.begin(), "drip");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RecordCommand(static_cast<int>(args.size()), argv.data());
}

// How many retraces the show has with this seed and key time, the screen left at exit included.
uint64_t ModelFrames(uint32_t seed, double key_after, const std::string& screen = "") {
  struct Counter : model::Observer {
    double after;
    uint64_t frames = 0;
    bool sent = false;
    void OnRetrace(const model::Frame&) override { ++frames; }
    void PumpKeyboard(model::Machine& m, bool) override {
      if (sent) return;
      sent = true;
      m.ScheduleKey(m.Now() - model::FramePeriodNs + static_cast<uint64_t>(std::llround(after * 1e9)), 0x1C0D);
    }
  } counter;
  counter.after = key_after;
  auto machine = std::make_unique<model::Machine>();
  machine->SetTimeOfDay(seed);
  if (!screen.empty()) {
    uint8_t cells[ScreenTextBytes];
    std::string error;
    EXPECT_TRUE(LoadScreenFile(screen, cells, error)) << error;
    machine->LoadText(cells, ScreenTextBytes);
  }
  machine->SetObserver(&counter);
  EXPECT_TRUE(run::RunShow(*machine).exited);
  return counter.frames + 1;
}

// Mean of |video - still| over the still's dots, each dot being a square of video pixels.
double MeanDifference(const Image& video, const Image& still) {
  int scale = video.width / still.width;
  EXPECT_EQ(video.width, still.width * scale);
  EXPECT_EQ(video.height, still.height * scale);
  double total = 0;
  for (int y = 0; y < video.height; ++y)
    for (int x = 0; x < video.width; ++x) {
      Rgb8Pixel a = video.At(x, y), b = still.At(x / scale, y / scale);
      total += std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
    }
  return total / (3.0 * video.width * video.height);
}

struct VideoCase {
  const char* name;
  const char* extension;
  const char* codec;
};
const VideoCase Formats[] = {{"mp4_h264", ".mp4", "h264"}, {"webm_vp9", ".webm", "vp9"}};
void PrintTo(const VideoCase& c, std::ostream* out) { *out << c.name; }

class VideoTest : public ::testing::TestWithParam<VideoCase> {
 protected:
  void SetUp() override {
    std::string base = ::testing::TempDir() + "recorder-video-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base + "/";
    // Coloured text to melt, so that the first frames test colours too.
    std::ofstream(dir_ + "screen.txt") << "\x1b[1;33mYellow \x1b[0;36mcyan \x1b[1;31;44mred on blue\x1b[0m\n"
                                       << "\x1b[35m" << std::string(70, '#') << "\x1b[0m\n";
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  Image Still(std::vector<std::string> args, uint64_t frame) {
    std::string out = dir_ + "still.png";
    args.insert(args.begin(), {"--record", out, "--frame", std::to_string(frame)});
    EXPECT_EQ(Record(args), 0);
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPng(out, image, error)) << error;
    return image;
  }
  std::string dir_;
};

// Frames from the screen that melts, the melt, the slide-in, the cycling
// with its strobe, the fades and the screen left: each against the still of
// the same retrace. The timestamps step one retrace of the model's clock.
TEST_P(VideoTest, EveryRetraceIsAFrameLikeItsStill) {
  const VideoCase& c = GetParam();
  const std::vector<std::string> show = {"--seed", "31", "--key-after", "1", "--screen", dir_ + "screen.txt"};
  std::string out = dir_ + "show" + c.extension;
  std::vector<std::string> args = {"--record", out};
  args.insert(args.end(), show.begin(), show.end());
  ASSERT_EQ(Record(args), 0);
  const uint64_t frames = ModelFrames(31, 1, dir_ + "screen.txt");

  std::map<int, Image> decoded;  // by frame number, counted from 1 like the model's retraces
  std::vector<int> picked;  // ten spread over the show, the first and the last among them
  for (int i = 0; i < 10; ++i) picked.push_back(1 + static_cast<int>(i * (frames - 1) / 9));
  VideoInfo info;
  std::string error;
  double worst_time_error = 0;
  ASSERT_TRUE(ReadVideo(out, info, error, [&](int index, double seconds, const Image& frame) {
    worst_time_error = std::max(worst_time_error, std::abs(seconds - index * FrameSeconds));
    if (std::count(picked.begin(), picked.end(), index + 1)) decoded[index + 1] = frame;
  })) << error;
  EXPECT_EQ(info.codec, c.codec);
  EXPECT_EQ(static_cast<uint64_t>(info.frames), frames);
  EXPECT_LE(worst_time_error, 0.0006) << "timestamps of a container that counts in milliseconds are rounded to them";

  double sum = 0, worst = 0;
  for (int number : picked) {
    ASSERT_TRUE(decoded.count(number)) << "frame " << number;
    double difference = MeanDifference(decoded[number], Still(show, number));
    EXPECT_LE(difference, MostMeanDifference) << "frame " << number;
    sum += difference;
    worst = std::max(worst, difference);
  }
  printf("%s (%s, %dx%d): mean difference from the stills %.2f levels of 255, worst frame %.2f\n", c.name,
         info.pixel_format.c_str(), info.width, info.height, sum / picked.size(), worst);
  RecordProperty("mean_difference", std::to_string(sum / picked.size()));
}

// Players show the text area 4:3, as a VGA monitor does, or with --aspect=square
// a square for every dot; the pixels are the same.
TEST_P(VideoTest, ShapeIsTheMonitorsOrSquareDots) {
  const VideoCase& c = GetParam();
  for (bool square : {false, true}) {
    std::string out = dir_ + (square ? "square" : "vga") + c.extension;
    std::vector<std::string> args = {"--record", out, "--seed", "5", "--key-after", "0"};
    if (square) args.insert(args.end(), {"--aspect", "square"});
    ASSERT_EQ(Record(args), 0);
    VideoInfo info;
    std::string error;
    ASSERT_TRUE(ReadVideo(out, info, error)) << error;
    auto [across, down] = info.sample_aspect;
    ASSERT_GT(across, 0);
    ASSERT_GT(down, 0);
    const int scale = info.width / 752;
    const double shown = 720.0 * scale * across / down / (400.0 * scale);
    // WebM keeps the shape as a display size in whole pixels.
    EXPECT_NEAR(shown, square ? 720.0 / 400 : 4.0 / 3, 0.001) << across << ":" << down;
    EXPECT_EQ(info.height, 432 * scale);
  }
}

// --hold goes on showing the last screen a frame a retrace.
TEST_P(VideoTest, HoldRepeatsTheLastScreen) {
  const VideoCase& c = GetParam();
  std::string out = dir_ + "held" + c.extension;
  ASSERT_EQ(Record({"--record", out, "--seed", "4", "--key-after", "0.2", "--hold", "1"}), 0);
  const uint64_t frames = ModelFrames(4, 0.2);
  const Image last = Still({"--seed", "4", "--key-after", "0.2"}, frames);
  VideoInfo info;
  std::string error;
  double worst = 0, seconds_of_last = 0;
  ASSERT_TRUE(ReadVideo(out, info, error, [&](int index, double seconds, const Image& frame) {
    if (static_cast<uint64_t>(index) + 1 < frames) return;
    worst = std::max(worst, MeanDifference(frame, last));
    seconds_of_last = seconds;
  })) << error;
  const uint64_t held = std::llround(1.0 / FrameSeconds);  // 70
  EXPECT_EQ(static_cast<uint64_t>(info.frames), frames + held);
  EXPECT_NEAR(seconds_of_last, (frames + held - 1) * FrameSeconds, 0.001);
  EXPECT_LE(worst, MostMeanDifference);
}

// A name with a colon is a file's name, not an address: drip-12:30:00.mp4
// here, and x.mp4 in a folder named "file:", given as file:/x.mp4.
TEST_P(VideoTest, NamesWithAColonAreFiles) {
  const VideoCase& c = GetParam();
  ASSERT_EQ(mkdir((dir_ + "file:").c_str(), 0755), 0);
  const std::vector<std::string> names = {std::string("drip-12:30:00") + c.extension,
                                          std::string("file:/x") + c.extension};
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::vector<int> codes;
  for (std::string name : names) codes.push_back(Record({"--record", name, "--seed", "4", "--key-after", "0.2"}));
  ASSERT_EQ(chdir(here), 0);
  const uint64_t frames = ModelFrames(4, 0.2);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(codes[i], 0) << names[i];
    VideoInfo info;
    std::string error;
    EXPECT_TRUE(ReadVideo(dir_ + names[i], info, error)) << names[i] << ": " << error;
    EXPECT_EQ(static_cast<uint64_t>(info.frames), frames) << names[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoTest, ::testing::ValuesIn(Formats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
