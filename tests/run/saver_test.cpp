// The screensaver loop on the model in virtual time: show after show over
// the screen the last one left, the cycling's length, and the key that ends
// the loop at once, with the closing.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "display/display.h"
#include "intro/intro.h"
#include "run/screensaver.h"
#include "run/show.h"
#include "tests/support/print.h"
#include "tests/support/screen.h"

namespace {

constexpr uint64_t Second = 1000000000;

// A screen of letters, white on blue, as a shell might leave it.
std::vector<uint8_t> ShellText() {
  std::vector<uint8_t> text(ScreenBytes);
  for (int i = 0; i < ScreenBytes; i += 2) {
    text[i] = static_cast<uint8_t>('a' + i / 2 % 26);
    text[i + 1] = 0x1F;
  }
  return text;
}

std::string Credit(const uint8_t* line) { return std::string(reinterpret_cast<const char*>(line + 1), line[0]); }

// The characters of cells [from, from + count) of a 0-based row, as bytes.
std::string Cells(const model::Frame& f, int row, int from, int count) {
  std::string s;
  for (int c = from; c < from + count; ++c) s += static_cast<char>(f.text[row * RowBytes + c * 2]);
  return s;
}

bool SameCharacters(const model::Frame& a, const model::Frame& b) {
  for (int i = 0; i < ScreenBytes; i += 2)
    if (a.text[i] != b.text[i]) return false;
  return true;
}

// All sixteen text colours near this one: the closing's flash toward it.
bool AllNear(const model::Frame& f, model::Rgb colour) {
  auto near = [](uint8_t a, uint8_t b) { return a > b ? a - b <= 4 : b - a <= 4; };
  for (const model::Rgb& c : f.colours)
    if (!near(c.red, colour.red) || !near(c.green, colour.green) || !near(c.blue, colour.blue)) return false;
  return true;
}

// A user watching: keys typed at given times on the loop's clock, what each
// show showed first and left, and the frames drawn after the first key.
class Watcher : public run::SaverFrontEnd {
 public:
  explicit Watcher(std::vector<uint64_t> key_times = {}, uint64_t most_shows = 8)
      : keys_(key_times.begin(), key_times.end()), most_shows_(most_shows) {}

  void PrepareShow(model::Machine& machine, uint64_t) override {
    // A show that misses its key would cycle for ever: the stop makes that a failure.
    machine.StopAfter(60 * Second);
    starting_ = true;
  }

  void OnRetrace(const model::Frame& frame) override {
    if (starting_) firsts.push_back(frame);
    starting_ = false;
    EXPECT_GT(frame.time_ns, now_) << "the loop's clock runs on";
    now_ = frame.time_ns;
    ++frames;
    if (!taken.empty()) after_key.push_back(frame);
    if (keep_all) all.push_back(frame);
  }

  // One key at a time, and only once it has been typed.
  bool TakeKey() override {
    if (lefts.size() >= most_shows_) return true;
    if (keys_.empty() || keys_.front() > now_) return false;
    taken.push_back(keys_.front());
    keys_.pop_front();
    return true;
  }

  void ShowEnded(const model::Frame& left, uint64_t) override { lefts.push_back(left); }

  size_t KeysLeft() const { return keys_.size(); }

  std::vector<model::Frame> firsts, lefts, after_key, all;
  bool keep_all = false;
  std::vector<uint64_t> taken;
  uint64_t frames = 0;

 private:
  std::deque<uint64_t> keys_;
  uint64_t most_shows_;
  uint64_t now_ = 0;
  bool starting_ = false;
};

run::SaverResult Loop(Watcher& watcher, run::SaverSettings settings) {
  std::vector<uint8_t> text = ShellText();
  return run::RunScreensaver(text.data(), settings, watcher, nullptr);
}

TEST(Screensaver, EachShowMeltsTheScreenTheLastOneLeft) {
  Watcher watcher({}, 3);
  run::SaverResult result = Loop(watcher, {.seed = 1994, .cycling_ns = 2 * Second});
  ASSERT_EQ(result.shows, 3u);
  ASSERT_EQ(watcher.firsts.size(), 3u);
  std::vector<uint8_t> text = ShellText();
  for (int i = 0; i < ScreenBytes; i += 2) ASSERT_EQ(watcher.firsts[0].text[i], text[i]) << "cell " << i / 2;
  for (size_t n = 1; n < 3; ++n) {
    // The melt recolours cells, it never changes their characters.
    EXPECT_TRUE(SameCharacters(watcher.firsts[n], watcher.lefts[n - 1])) << "show " << n + 1;
    EXPECT_EQ(Cells(watcher.firsts[n], 20, 64, 16), Credit(CreditLine1));
    EXPECT_FALSE(watcher.firsts[n].cursor_visible);
    // The next show starts where the last one ended.
    EXPECT_LE(watcher.firsts[n].time_ns - watcher.lefts[n - 1].time_ns, 2 * model::FramePeriodNs);
  }
}

// What a single show does with this seed and cycling time, as the recorder plays it.
struct SingleShow : model::Observer {
  explicit SingleShow(uint64_t cycling_ns) : key(cycling_ns) {}
  void OnRetrace(const model::Frame& frame) override { frames.push_back(frame); }
  void PumpKeyboard(model::Machine& machine, bool) override { key.Look(machine); }
  run::KeyIntoCycling key;
  std::vector<model::Frame> frames;
};

class FirstShow : public ::testing::TestWithParam<run::Style> {};

INSTANTIATE_TEST_SUITE_P(Screensaver, FirstShow, ::testing::Values(run::Style::Flashing, run::Style::Gentle),
                         [](const auto& info) {
                           return std::string(info.param == run::Style::Gentle ? "Gentle" : "Flashing");
                         });

// Frame for frame, the gentle one gently.
TEST_P(FirstShow, IsTheRecordersWithTheSameSeedTimeAndStyle) {
  Watcher watcher({}, 1);
  watcher.keep_all = true;
  run::SaverResult result = Loop(watcher, {.seed = 77, .cycling_ns = 3 * Second, .style = GetParam()});
  model::Machine machine;
  std::vector<uint8_t> text = ShellText();
  machine.LoadText(text.data(), ScreenBytes);
  machine.SetTimeOfDay(77);
  SingleShow single(3 * Second);
  machine.SetObserver(&single);
  ASSERT_TRUE(run::RunShow(machine, GetParam()).exited);
  ASSERT_EQ(watcher.all.size(), single.frames.size());
  for (size_t i = 0; i < single.frames.size(); ++i) {
    const model::Frame &a = watcher.all[i], &b = single.frames[i];
    ASSERT_EQ(a.number, b.number);
    ASSERT_EQ(a.time_ns, b.time_ns);
    ASSERT_EQ(memcmp(a.text, b.text, ScreenBytes), 0) << "frame " << i;
    ASSERT_EQ(memcmp(a.colours, b.colours, sizeof a.colours), 0) << "frame " << i;
    ASSERT_EQ(a.border, b.border) << "frame " << i;
  }
  model::Frame left = run::ScreenLeft(machine, single.frames.back());
  EXPECT_EQ(result.left.number, left.number);
  EXPECT_EQ(memcmp(result.left.text, left.text, ScreenBytes), 0);
}

TEST(Screensaver, CyclingTimesAreDrawnFrom20To40SecondsAndRepeatWithTheSeed) {
  std::vector<uint64_t> times;
  for (uint64_t n = 1; n <= 200; ++n) {
    run::SaverShow show = run::SaverShowNumber({.seed = 4242}, n);
    EXPECT_EQ(show.seed, 4242u + n - 1);
    EXPECT_GE(show.cycling_ns, run::SaverShortestCyclingNs);
    EXPECT_LE(show.cycling_ns, run::SaverLongestCyclingNs);
    EXPECT_EQ(show.cycling_ns % 1000000, 0u) << "whole milliseconds";
    EXPECT_EQ(show.cycling_ns, run::SaverShowNumber({.seed = 4242}, n).cycling_ns);
    times.push_back(show.cycling_ns);
  }
  std::sort(times.begin(), times.end());
  // Spread over the range, not stuck at one value or one end.
  EXPECT_LT(times.front(), 22 * Second);
  EXPECT_GT(times.back(), 38 * Second);
  EXPECT_GT(std::unique(times.begin(), times.end()) - times.begin(), 150);
  EXPECT_EQ(run::SaverShowNumber({.seed = 1, .cycling_ns = 5 * Second}, 9).cycling_ns, 5 * Second);
  EXPECT_EQ(run::SaverShowNumber({.seed = UINT32_MAX}, 2).seed, 0u);
}

// The cycling times of the first three shows for a run's seed, in
// milliseconds, as the screensaver drew them from the show's random source
// before it had a generator of its own: a run repeats from its seed, so they
// stay. Among them the seeds whose shows' complements are scrambled to the
// generator's fallback (0x9E3779B8 for show 1, 0x9E3779B7 for show 2).
struct SaverTimes {
  uint32_t seed;
  uint32_t ms[3];
};
constexpr SaverTimes PinnedTimes[] = {
    {0x00000000u, {35410, 34808, 20316}}, {0x00000001u, {34808, 20316, 25569}},
    {0x00000005u, {39579, 22576, 34220}}, {0x00000007u, {34220, 38200, 37704}},
    {0x00000009u, {37704, 32260, 25692}}, {0x0000004Du, {27320, 37613, 25853}},
    {0x000007CAu, {24042, 20866, 27552}}, {0x00001092u, {25989, 37744, 24907}},
    {0x00010000u, {33022, 24287, 25660}}, {0x7FFFFFFFu, {24525, 24275, 37708}},
    {0x9E3779B9u, {28062, 27945, 33564}}, {0x6D2B79F5u, {32814, 26603, 25808}},
    {0xFFFFFFFEu, {38805, 28476, 35410}}, {0xFFFFFFFFu, {28476, 35410, 34808}},
    {0x9E3779B8u, {21806, 28062, 27945}}, {0x9E3779B7u, {39802, 21806, 28062}},
    {0x001800B2u, {20612, 30296, 38015}},
};

TEST(Screensaver, CyclingTimesStayThoseOfEarlierRunsWithTheSameSeed) {
  for (const SaverTimes& pinned : PinnedTimes)
    for (uint64_t n = 1; n <= 3; ++n)
      EXPECT_EQ(run::SaverShowNumber({.seed = pinned.seed}, n).cycling_ns, pinned.ms[n - 1] * 1000000ull)
          << "seed " << pinned.seed << ", show " << n;
}

// A front end that, as each show ends, seeds the show's random source with a
// mark of its own, and before the next show looks whether the draws that follow
// are still the mark's: nothing of the loop between them drew from it.
class RandomMark : public Watcher {
 public:
  using Watcher::Watcher;
  static constexpr uint32_t Mark = 0xC0FFEE;

  static std::vector<uint16_t> MarkDraws() {
    SeedRandom(Mark);
    std::vector<uint16_t> draws(16);
    for (uint16_t& d : draws) d = draw(64);
    return draws;
  }

  void ShowEnded(const model::Frame& left, uint64_t n) override {
    Watcher::ShowEnded(left, n);
    SeedRandom(Mark);
  }

  void PrepareShow(model::Machine& machine, uint64_t n) override {
    Watcher::PrepareShow(machine, n);
    if (n == 1) return;
    std::vector<uint16_t> draws(16);
    for (uint16_t& d : draws) d = draw(64);
    EXPECT_EQ(draws, MarkDraws()) << "before show " << n;
    ++looked;
  }

  int looked = 0;
};

TEST(Screensaver, DrawingTheCyclingTimesLeavesTheShowsRandomSourceAlone) {
  RandomMark watcher({}, 3);
  run::SaverSettings settings{.seed = 1994};
  ASSERT_EQ(Loop(watcher, settings).shows, 3u);
  EXPECT_EQ(watcher.looked, 2);
  // Nor does asking for a show's time outside the loop.
  std::vector<uint16_t> expected = RandomMark::MarkDraws();
  SeedRandom(RandomMark::Mark);
  std::vector<uint16_t> got;
  for (uint64_t n = 1; n <= 16; ++n) {
    run::SaverShowNumber(settings, n);
    got.push_back(draw(64));
  }
  EXPECT_EQ(got, expected);
}

TEST(Screensaver, EachShowCyclesForItsDrawnTime) {
  Watcher watcher({}, 3);
  run::SaverSettings settings{.seed = 5};
  ASSERT_EQ(Loop(watcher, settings).shows, 3u);
  // The opening and the closing take the same time in every show; only the cycling differs.
  auto fixed_part = [&](size_t n) {
    uint64_t start = n == 0 ? 0 : watcher.lefts[n - 1].time_ns;
    return static_cast<int64_t>(watcher.lefts[n].time_ns - start) -
           static_cast<int64_t>(run::SaverShowNumber(settings, n + 1).cycling_ns);
  };
  for (size_t n = 1; n < 3; ++n) EXPECT_NEAR(fixed_part(n), fixed_part(0), 2.0 * model::FramePeriodNs) << n + 1;
  EXPECT_GT(fixed_part(0), 0);
  EXPECT_LT(fixed_part(0), 5 * static_cast<int64_t>(Second));
}

// Where the key comes: in the first show's cycling or closing, or in the
// second show's melt or slide-in. The loop ends with that show's closing.
struct KeyCase {
  const char* when;
  uint64_t shows;
  bool flash_to_come;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.when; }

class KeyEndsIt : public ::testing::TestWithParam<KeyCase> {};

INSTANTIATE_TEST_SUITE_P(Screensaver, KeyEndsIt,
                         ::testing::Values(KeyCase{"cycling", 1, true}, KeyCase{"closing", 1, false},
                                           KeyCase{"melt", 2, true}, KeyCase{"slide_in", 2, true}),
                         [](const auto& info) { return std::string(info.param.when); });

constexpr run::SaverSettings FourSeconds{.seed = 9, .cycling_ns = 4 * Second};

// A time in that phase, found from a run without keys.
uint64_t KeyTimeFor(const std::string& when) {
  Watcher plain({}, 1);
  Loop(plain, FourSeconds);
  uint64_t end = plain.lefts[0].time_ns;
  if (when == "cycling") return end - 2 * Second;
  if (when == "closing") return end - 100000000;
  if (when == "melt") return end + 150000000;
  return end + 500000000;  // the melt takes 0.35 s, the palette's preparation no time
}

TEST_P(KeyEndsIt, AtOnceWithTheClosing) {
  uint64_t key = KeyTimeFor(GetParam().when);
  Watcher watcher({key, key + 10000000});
  run::SaverResult result = Loop(watcher, FourSeconds);
  EXPECT_TRUE(result.last.exited);
  EXPECT_EQ(result.last.exit_code, 0);
  EXPECT_EQ(result.shows, GetParam().shows);
  ASSERT_FALSE(watcher.after_key.empty());
  // The show's own closing, drawn at once: the artwork, the flash toward the
  // user's light red, then the credits and the cursor below.
  bool flashed = false;
  for (const model::Frame& f : watcher.after_key) {
    EXPECT_EQ(ScreenRow(f, 2), ScreenRow(result.left, 2)) << "frame " << f.number << ": the artwork";
    flashed = flashed || AllNear(f, watcher.firsts[0].colours[12]);
  }
  EXPECT_EQ(flashed, GetParam().flash_to_come);
  EXPECT_EQ(Cells(result.left, 20, 64, 16), Credit(CreditLine1));
  EXPECT_EQ(Cells(result.left, 21, 64, 16), Credit(CreditLine2));
  EXPECT_TRUE(result.left.cursor_visible);
  EXPECT_EQ(result.left.cursor_row, 22);
  EXPECT_EQ(memcmp(result.left.colours, watcher.firsts[0].colours, sizeof result.left.colours), 0)
      << "the palette as the loop found it";
  // At once: the closing's own time after the key, with nothing of an opening between.
  EXPECT_LT(result.left.time_ns - key, 300000000u);
  // That one key is taken; the one typed after it stays for the shell.
  EXPECT_EQ(watcher.taken, std::vector<uint64_t>{key});
  EXPECT_EQ(watcher.KeysLeft(), 1u);
}

}  // namespace
