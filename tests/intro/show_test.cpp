// Whole shows on the model: the keystroke that ends the cycling, the closing,
// and the screen and palette handed back.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "run/show.h"
#include "tests/model/trace.h"

namespace {

using Kind = model::IoEvent::Kind;

// A screen of letters, white on blue, as a shell might leave it.
std::vector<uint8_t> ShellText() {
  std::vector<uint8_t> text(model::TextBytes);
  for (int i = 0; i < model::TextBytes; i += 2) {
    text[i] = static_cast<uint8_t>('a' + i / 2 % 26);
    text[i + 1] = 0x1F;
  }
  return text;
}

Palette Ega() { return PaletteOf(model::Machine()); }

// Entry 60 black and everything else at most 45, so the fade back needs 45 passes.
Palette Dim() {
  Palette p;
  for (int i = 0; i < 64; ++i) p[i] = model::Rgb{uint8_t(i * 5 % 46), uint8_t(i * 3 % 46), uint8_t(i * 7 % 46)};
  p[60] = {0, 0, 0};
  return p;
}

// The flash colour already everywhere: the fade back still makes one pass.
Palette Flat() { return Uniform({20, 30, 40}); }

class Show : public ::testing::Test {
 protected:
  // A show that misses its key would cycle for ever; the stop turns that into a failure.
  model::RunResult RunShow(const Palette& palette, uint64_t stop_ns = 60000000000) {
    start = palette;
    std::vector<uint8_t> text = ShellText();
    m.LoadText(text.data(), model::TextBytes);
    m.LoadPalette(start.data(), 64);
    m.SetTimeOfDay(31337);
    m.SetTrace(&events);
    m.StopAfter(stop_ns);
    if (!observer_set) m.SetObserver(&watchdog);
    return run::RunShow(m);
  }
  int Count(Kind kind) const { return int(IndicesOf(events, kind).size()); }

  model::Machine m;
  Events events;
  Palette start;
  Watchdog watchdog;
  bool observer_set = false;
};

struct ClosingCase {
  const char* name;
  Palette (*palette)();
};
void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }
class Closing : public Show, public ::testing::WithParamInterface<ClosingCase> {
 protected:
  void SetUp() override {
    m.ScheduleKeySeconds(2.0, 0x1C0D);
    result = RunShow(GetParam().palette());
    ASSERT_EQ(Count(Kind::KeyRead), 1);
    size_t key_read = IndicesOf(events, Kind::KeyRead)[0];
    // What the display showed after each wait of the closing.
    DacFollower dac(start);
    for (size_t i = 0; i < events.size(); ++i) {
      dac.Apply(events[i]);
      if (i > key_read && events[i].kind == Kind::Wait) {
        (border_zero ? back : flash).push_back(dac.Shown());
        waits.push_back(uint32_t(events[i].a) << 16 | events[i].b);
      }
      if (i > key_read && events[i].kind == Kind::Border) {
        EXPECT_EQ(events[i].a, 0);
        border_zero = true;
      }
    }
  }
  // The fade back steps one level a pass, so it takes the largest distance
  // from the flash colour to the start palette, and at least one pass.
  int PassesBack() const {
    const model::Rgb target = start[60];
    int most = 1;
    for (const model::Rgb& c : start)
      most = std::max({most, abs(c.red - target.red), abs(c.green - target.green), abs(c.blue - target.blue)});
    return most;
  }

  model::RunResult result;
  bool border_zero = false;
  std::vector<Palette> flash, back;
  std::vector<uint32_t> waits;
};

TEST_P(Closing, ExitsWithCodeZeroAndTheKeyTaken) {
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(m.KeysWaiting(), 0);
  // The cursor was hidden before anything was drawn.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, Kind::CursorShape);
  EXPECT_EQ(events[0].a, 0x20);
}

TEST_P(Closing, FlashesEveryEntryToTheSavedColourOfEntrySixty) {
  ASSERT_EQ(flash.size(), 64u);
  EXPECT_EQ(flash[63], Uniform(start[60]));
  if (start[60] == model::Rgb{0, 0, 0}) {
    for (size_t s = 0; s < flash.size(); ++s) EXPECT_EQ(flash[s], Uniform({0, 0, 0})) << "step " << s;
  }
  ASSERT_TRUE(border_zero);
  EXPECT_EQ(m.Card().overscan, 0);
  EXPECT_EQ(m.Snapshot().border, start[0]);
}

TEST_P(Closing, FadesBackToTheStartPaletteInAsManyPassesAsItNeeds) {
  EXPECT_EQ(int(back.size()), PassesBack());
  EXPECT_EQ(waits, std::vector<uint32_t>(flash.size() + back.size(), 1000u));
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.back(), start);
  EXPECT_EQ(PaletteOf(m), start);
}

TEST_P(Closing, LeavesTheArtworkWithCreditsAndClearedRowsBelow) {
  const std::string credits[2] = {"ansi.vell.morvex", "code.ryl.oskavel"};
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const uint8_t* cell = &m.Card().text[r * 160 + c * 2];
      TextCell expected{0, 0};
      if ((r == 20 || r == 21) && c >= 64) {
        expected = TextCell{uint8_t(credits[r - 20][c - 64]), 0x08};
      } else if (r >= 22) {
        expected = TextCell{0, 0x07};
      } else if (r >= 2) {
        if (c < 2 || c > 77) expected = TextCell{0x20, 0x07};
        else if (c < 40) expected = LeftArt.cells[r - 2][c - 2];
        else expected = RightArt.cells[r - 2][c - 40];
      }
      ASSERT_EQ(cell[0], expected.character) << "row " << r << " column " << c;
      ASSERT_EQ(cell[1], expected.attribute) << "row " << r << " column " << c;
    }
  }
  model::Frame f = m.Snapshot();
  EXPECT_EQ(f.cursor_row, 22);
  EXPECT_EQ(f.cursor_column, 0);
  EXPECT_EQ(f.cursor_start, 13);
  EXPECT_EQ(f.cursor_end, 14);
  EXPECT_TRUE(f.cursor_visible);
}

INSTANTIATE_TEST_SUITE_P(StartPalettes, Closing,
                         ::testing::Values(ClosingCase{"Ega", Ega}, ClosingCase{"DimWithBlackSixty", Dim},
                                           ClosingCase{"FlatAtTheFlashColour", Flat}));

// Types keys the moment a frame shows the phase it waits for.
class TypeWhen : public Watchdog {
 public:
  TypeWhen(model::Machine& m, std::function<bool(const model::Frame&)> when, std::vector<uint16_t> keys)
      : m_(m), when_(std::move(when)), keys_(std::move(keys)) {}
  void OnRetrace(const model::Frame& f) override {
    if (typed || !when_(f)) return;
    for (uint16_t k : keys_) m_.QueueKey(k);
    typed = true;
  }
  bool typed = false;

 private:
  model::Machine& m_;
  std::function<bool(const model::Frame&)> when_;
  std::vector<uint16_t> keys_;
};

bool Melting(const model::Frame& f) {
  for (int i = 1; i < model::TextBytes; i += 2)
    if (f.text[i] == 0x0E) return true;  // a drip's yellow head
  return false;
}

bool SlidingIn(const model::Frame& f) {
  const uint8_t* row24 = f.text + 24 * 160;
  return row24[0] == 0x20 && row24[1] == 0x07 && memcmp(row24 + 80, RightArt.cells[0], 76) == 0;
}

struct KeyCase {
  const char* name;
  bool (*when)(const model::Frame&);
  std::vector<uint16_t> keys;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
class EarlyKeys : public Show, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EarlyKeys, EndTheCyclingAfterOneFrameAndOnlyTheFirstIsTaken) {
  const KeyCase& c = GetParam();
  TypeWhen typist(m, c.when, c.keys);
  m.SetObserver(&typist);
  observer_set = true;
  model::RunResult r = RunShow(Ega());
  ASSERT_TRUE(typist.typed);
  auto looks = IndicesOf(events, Kind::KeyStatus);
  ASSERT_FALSE(looks.empty());
  EXPECT_EQ(events[looks[0]].a, c.keys.size()) << "the keys were typed before the cycling began";
  // One strobe of the border, then the closing sets it to 0.
  auto borders = IndicesOf(events, Kind::Border);
  ASSERT_EQ(borders.size(), 2u);
  EXPECT_EQ(events[borders[1]].a, 0);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(m.KeysWaiting(), int(c.keys.size()) - 1);
  for (size_t i = 1; i < c.keys.size(); ++i) EXPECT_EQ(m.QueuedKeys()[i - 1], c.keys[i]);
}

INSTANTIATE_TEST_SUITE_P(Typed, EarlyKeys,
                         ::testing::Values(KeyCase{"OneDuringTheMelt", Melting, {0x1C0D}},
                                           KeyCase{"ThreeDuringTheMelt", Melting, {0x1E61, 0x3062, 0x2E63}},
                                           KeyCase{"OneDuringTheSlideIn", SlidingIn, {0x3920}},
                                           KeyCase{"ThreeDuringTheSlideIn", SlidingIn, {0x011B, 0x1C0D, 0x3920}}));

TEST_F(Show, WithoutAKeyTheCyclingGoesOn) {
  model::RunResult r = RunShow(Ega(), 3000000000);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(Count(Kind::KeyRead), 0);
  EXPECT_GE(Count(Kind::Border), 100);  // one strobe a frame for well over a second
  model::Frame f = m.Snapshot();
  EXPECT_FALSE(f.cursor_visible);
  EXPECT_EQ(memcmp(f.text + 2 * 160 + 4, LeftArt.cells[0], 76), 0);
  EXPECT_EQ(memcmp(f.text + 21 * 160 + 80, RightArt.cells[19], 76), 0);
}

}  // namespace
