// The palette buffer and the fades, watched step by step through the DAC writes.
#include <vector>

#include "display/palette.h"
#include "tests/model/trace.h"

namespace {

using Kind = model::IoEvent::Kind;

// Each test fills WorkPalette, runs a fade, and then reads back two things: the port writes and
// waits recorded in events, and the colours the modelled card ends up with. The waits separate one
// fade step from the next, so Steps can cut the flat trace into whole palettes of 64 entries. The
// parameterised classes below add only a case to this fixture.
class Fades : public OnMachine {
 protected:
  void Store(int entry, model::Rgb c) { WorkPalette[entry] = DacColour{c.red, c.green, c.blue}; }
  void StoreAll(const Palette& p) {
    for (int i = 0; i < 64; ++i) Store(i, p[i]);
  }
  // The palette writes between the waits: one group per fade step.
  std::vector<std::vector<DacWrite>> Steps() const {
    std::vector<std::vector<DacWrite>> steps;
    size_t begin = 0;
    // Only writes followed by a wait become a step. Anything after the last wait is dropped, and a
    // fade that issues no waits gives an empty result, so such a fade has to be checked on the raw
    // trace instead.
    for (size_t w : IndicesOf(events, Kind::Wait)) {
      steps.push_back(DacWritesIn(events, begin, w));
      begin = w + 1;
    }
    return steps;
  }
  std::vector<uint32_t> WaitMicroseconds() const {
    std::vector<uint32_t> us;
    // The BIOS takes the wait as two 16-bit halves, high word in a and low word in b. The cast
    // comes before the shift so that the high half is moved up as an unsigned 32-bit value.
    for (size_t w : IndicesOf(events, Kind::Wait)) us.push_back(uint32_t(events[w].a) << 16 | events[w].b);
    return us;
  }
  static model::Rgb Sent(const DacWrite& w) { return model::Rgb{w.red, w.green, w.blue}; }
  static void ExpectEntriesInOrder(const std::vector<DacWrite>& writes) {
    // The size must be asserted before the loop, which indexes 64 writes without looking at the
    // length again.
    ASSERT_EQ(writes.size(), 64u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(writes[i].entry, i);
  }
};

// The shown colour is stored * level / 63 per channel, rounded down: at level 31 a stored 21 gives
// 651 / 63 = 10 and a stored 10 gives 310 / 63 = 4. At level 1 even 62 falls to 0, and only 63
// still shows as 1.
struct ScaleCase {
  uint8_t level;
  model::Rgb stored, shown;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << "level " << int(c.level); }
class Scaled : public Fades, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(Scaled, ShowsEachChannelScaledDownWithoutChangingTheBuffer) {
  const ScaleCase c = GetParam();
  // A channel of 63 scales to exactly the level, so the entries around number 9 show the level
  // itself, as the check on entry 10 expects.
  for (int i = 0; i < 64; ++i) Store(i, {63, 63, 63});
  Store(9, c.stored);
  ShowScaledPalette(c.level);
  std::vector<DacWrite> writes = DacWritesIn(events, 0, events.size());
  ExpectEntriesInOrder(writes);
  EXPECT_EQ(Sent(writes[9]), c.shown);
  EXPECT_EQ(m.Card().Colour(9), c.shown);
  EXPECT_EQ(m.Card().Colour(10), (model::Rgb{c.level, c.level, c.level}));
  EXPECT_EQ(WorkPalette[9].red, c.stored.red);
  EXPECT_EQ(WorkPalette[9].blue, c.stored.blue);
  EXPECT_TRUE(IndicesOf(events, Kind::Wait).empty());
}

INSTANTIATE_TEST_SUITE_P(Levels, Scaled,
                         ::testing::Values(ScaleCase{31, {63, 21, 10}, {31, 10, 4}},
                                           ScaleCase{63, {63, 21, 10}, {63, 21, 10}},
                                           ScaleCase{0, {63, 63, 63}, {0, 0, 0}},
                                           ScaleCase{1, {63, 62, 0}, {1, 0, 0}}));

struct UpDownCase {
  bool up;
  uint16_t delay;
};
void PrintTo(const UpDownCase& c, std::ostream* os) { *os << (c.up ? "up" : "down") << " delay " << c.delay; }
class UpDown : public Fades, public ::testing::WithParamInterface<UpDownCase> {};

TEST_P(UpDown, SixtyFourLevelsEachFollowedByAWait) {
  const UpDownCase c = GetParam();
  Palette stored;
  // Red rises with the entry number while green falls, so the fade is tried on every level from 0
  // to 62 in both channels.
  for (int i = 0; i < 64; ++i) stored[i] = model::Rgb{uint8_t(i), uint8_t(63 - i), 42};
  stored[63] = {63, 63, 63};  // shows the level itself
  StoreAll(stored);
  c.up ? FadeUp(c.delay) : FadeDown(c.delay);

  // A delay unit is 10 microseconds, so 750 becomes 7500. A delay of 0 still has to issue 64 waits
  // of zero length, and Steps needs them to find the steps.
  EXPECT_EQ(WaitMicroseconds(), std::vector<uint32_t>(64, c.delay * 10u));
  auto steps = Steps();
  ASSERT_EQ(steps.size(), 64u);
  // With a wait as the last event, no palette writes are left over outside the steps.
  EXPECT_EQ(events.back().kind, Kind::Wait);
  for (int s = 0; s < 64; ++s) {
    ExpectEntriesInOrder(steps[s]);
    // Fading up runs from level 0 to 63 and fading down from 63 to 0, so both include the black
    // step and the full one.
    uint8_t level = static_cast<uint8_t>(c.up ? s : 63 - s);
    EXPECT_EQ(Sent(steps[s][63]), (model::Rgb{level, level, level})) << "step " << s;
    if (s > 0) {
      // Every channel moves one way only.
      for (int i = 0; i < 63; ++i) {
        const DacWrite &now = steps[s][i], &then = steps[s - 1][i];
        if (c.up) {
          EXPECT_GE(now.red, then.red);
          EXPECT_GE(now.green, then.green);
        } else {
          EXPECT_LE(now.red, then.red);
          EXPECT_LE(now.green, then.green);
        }
      }
    }
  }
  // The last level up is 63, which reproduces the stored palette exactly; the last level down is
  // 0, which is black whatever was stored.
  EXPECT_EQ(PaletteOf(m), c.up ? stored : Uniform({0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Fades, UpDown,
                         ::testing::Values(UpDownCase{true, 0}, UpDownCase{true, 100},
                                           UpDownCase{false, 0}, UpDownCase{false, 750}));

// At step s a channel shows the smaller of stored + s and the target. A stored 0 therefore needs
// step 63 to reach 63, which makes 64 steps with step 0, while a stored green of 40 is cut to 21
// in the very first one.
TEST_F(Fades, TowardColourRaisesOneLevelPerStepUntilTheTarget) {
  for (int i = 0; i < 64; ++i) Store(i, {0, 0, 0});
  Store(5, {0, 40, 21});
  Store(6, {63, 63, 63});
  FadeTowardColour(100, DacColour{63, 21, 21});
  EXPECT_EQ(WaitMicroseconds(), std::vector<uint32_t>(64, 1000u));
  auto steps = Steps();
  ASSERT_EQ(steps.size(), 64u);
  for (auto& step : steps) ExpectEntriesInOrder(step);
  EXPECT_EQ(Sent(steps[0][5]), (model::Rgb{0, 21, 21}));
  EXPECT_EQ(Sent(steps[20][5]), (model::Rgb{20, 21, 21}));
  EXPECT_EQ(Sent(steps[62][5]), (model::Rgb{62, 21, 21}));
  EXPECT_EQ(Sent(steps[63][5]), (model::Rgb{63, 21, 21}));
  EXPECT_EQ(Sent(steps[0][6]), (model::Rgb{63, 21, 21}));  // above the target: down at once
  EXPECT_EQ(PaletteOf(m), Uniform({63, 21, 21}));
  // The stored green is still 40 although 21 was shown, so the fade works on the display and
  // leaves the buffer alone.
  EXPECT_EQ(WorkPalette[5].green, 40);
}

TEST_F(Fades, TowardColourCapsAStoredChannelAboveSixtyThreeFromTheFirstStep) {
  for (int i = 0; i < 64; ++i) Store(i, {10, 10, 10});
  // Blue is the entry at risk: 200 + 56 is 256, which in a byte would become 0 and drop below the
  // target from step 56 on.
  Store(9, {70, 0, 200});
  FadeTowardColour(100, DacColour{30, 10, 63});
  auto steps = Steps();
  ASSERT_EQ(steps.size(), 64u);
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(steps[s][9].red, 30) << "step " << s;
    EXPECT_EQ(steps[s][9].blue, 63) << "step " << s << ": the sum must not wrap";
    EXPECT_EQ(steps[s][9].green, s < 10 ? s : 10) << "step " << s;
  }
}

TEST_F(Fades, TowardColourWithoutDelayDoesNotWait) {
  for (int i = 0; i < 64; ++i) Store(i, {uint8_t(i), 0, 63});
  FadeTowardColour(0, DacColour{1, 2, 3});
  EXPECT_TRUE(IndicesOf(events, Kind::Wait).empty());
  // Without waits Steps would be empty, so the raw writes are counted. All 64 passes are made even
  // though the green target of 2 is reached after two of them.
  EXPECT_EQ(DacWritesIn(events, 0, events.size()).size(), 64u * 64u);
  EXPECT_EQ(PaletteOf(m), Uniform({1, 2, 3}));
}

// shown is loaded into the DAC and stored into WorkPalette before the fade; shown_after is what
// the DAC must hold once the given number of passes is done.
struct TowardCase {
  const char* name;
  Palette shown, stored;
  uint16_t delay;
  int passes;
  Palette shown_after;
};
void PrintTo(const TowardCase& c, std::ostream* os) { *os << c.name; }

Palette Ega() { return PaletteOf(model::Machine()); }

Palette With(Palette p, int entry, model::Rgb c) {
  p[entry] = c;
  return p;
}

std::vector<TowardCase> TowardCases() {
  const Palette grey = Uniform({10, 20, 30});
  // The channel with the longest way to go sets the number of passes: 10 to 14 takes four, while
  // 20 to 17 in entry 40 is done after three. A match from the start still costs one pass. A
  // stored 65 is never met: the first pass writes 64, kept as 0, the next ones climb from 1, and
  // pass 64 writes 63, where the limit ends the fade.
  return {
      {"AlreadyThere", Ega(), Ega(), 100, 1, Ega()},
      {"AlreadyThereNoDelay", grey, grey, 0, 1, grey},
      {"FourLevelsAway", grey, With(With(grey, 3, {14, 20, 30}), 40, {10, 17, 30}), 100, 4,
       With(With(grey, 3, {14, 20, 30}), 40, {10, 17, 30})},
      {"FromTheFlashColourToEga", Uniform({63, 21, 21}), Ega(), 100, 63, Ega()},
      // 64 is met when 63 is read back and 64 written; the DAC keeps 0 of it.
      {"ChannelOfSixtyFour", With(grey, 7, {63, 20, 30}), With(grey, 7, {64, 20, 30}), 0, 1,
       With(grey, 7, {0, 20, 30})},
      {"ChannelOfSixtyFiveNeverMet", With(grey, 7, {63, 20, 30}), With(grey, 7, {65, 20, 30}), 0,
       64, With(grey, 7, {63, 20, 30})},
  };
}

class Toward : public Fades, public ::testing::WithParamInterface<TowardCase> {};

TEST_P(Toward, StepsTheDisplayOneLevelPerPassUntilItMatches) {
  const TowardCase& c = GetParam();
  m.LoadPalette(c.shown.data(), 64);
  for (int i = 0; i < 64; ++i) Store(i, c.stored[i]);
  FadeTowardPalette(c.delay);
  // A delay of 0 still produces one wait per pass here, unlike FadeTowardColour, so Steps works
  // for every case.
  EXPECT_EQ(WaitMicroseconds(), std::vector<uint32_t>(c.passes, c.delay * 10u));
  auto reads = 0;
  // A write to port 0x3C7 selects the DAC entry to read, so each pass must read all 64 entries
  // back from the display.
  for (const model::IoEvent& e : events) reads += e.kind == Kind::PortOut && e.a == 0x3C7;
  EXPECT_EQ(reads, 64 * c.passes);
  auto steps = Steps();
  for (auto& step : steps) ExpectEntriesInOrder(step);
  EXPECT_EQ(PaletteOf(m), c.shown_after);
}

INSTANTIATE_TEST_SUITE_P(Passes, Toward, ::testing::ValuesIn(TowardCases()));

TEST_F(Fades, TowardPaletteStartsFromWhatTheDisplayShows) {
  // The buffer holds one palette, the DAC was given another behind its back.
  for (int i = 0; i < 64; ++i) Store(i, {30, 30, 30});
  // Red is two above the buffer and green three below it, so the fade must move both ways at once
  // and take three passes. Red arrives first and has to stay at 30 during the last one.
  const model::Rgb odd = {32, 27, 30};
  m.LoadPalette(With(Uniform({30, 30, 30}), 12, odd).data(), 64);
  FadeTowardPalette(100);
  auto steps = Steps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(Sent(steps[0][12]), (model::Rgb{31, 28, 30}));
  EXPECT_EQ(Sent(steps[1][12]), (model::Rgb{30, 29, 30}));
  EXPECT_EQ(Sent(steps[2][12]), (model::Rgb{30, 30, 30}));
}

TEST_F(Fades, CaptureFillsTheBufferFromTheDac) {
  Palette p;
  // Red differs in every entry, so an entry captured into the wrong place would show.
  for (int i = 0; i < 64; ++i) p[i] = model::Rgb{uint8_t(63 - i), uint8_t(i), uint8_t(i / 2)};
  m.LoadPalette(p.data(), 64);
  CapturePalette();
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(WorkPalette[i].red, p[i].red);
    EXPECT_EQ(WorkPalette[i].green, p[i].green);
    EXPECT_EQ(WorkPalette[i].blue, p[i].blue);
  }
}

}  // namespace
