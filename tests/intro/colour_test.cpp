// The palette preparation and the colour cycling, watched through the DAC.
#include <string.h>

#include <array>
#include <set>
#include <vector>

#include "run/show.h"
#include "tests/model/trace.h"

namespace {

using Kind = model::IoEvent::Kind;

// A start palette unlike the default: a visible background, entry 60 black,
// and the three artwork entries in colours of their own.
Palette UserPalette() {
  Palette p = PaletteOf(model::Machine());
  p[0] = {5, 10, 15};
  p[4] = {50, 1, 2};
  p[20] = {33, 33, 0};
  p[60] = {0, 0, 0};
  p[62] = {1, 2, 3};
  return p;
}

// Each test starts from a finished PreparePalette run: SetUp loads the text and the start palette
// before the call, so the tests only compare the recorded events and the state left behind.
class Prepare : public OnMachine {
 protected:
  void SetUp() override {
    std::vector<uint8_t> text(model::TextBytes);
    // No byte starts out at its cleared value: even offsets get odd numbers, never 0x20, and odd
    // offsets get even numbers, never 0x07. A cell the clearing missed therefore shows up.
    for (int i = 0; i < model::TextBytes; ++i) text[i] = static_cast<uint8_t>(i * 7 + 1);
    m.LoadText(text.data(), model::TextBytes);
    start = UserPalette();
    m.LoadPalette(start.data(), 64);
    PreparePalette();
  }
  Palette start;
};

TEST_F(Prepare, ClearsTheScreenBeforeTheFade) {
  for (int i = 0; i < model::TextBytes; i += 2) {
    ASSERT_EQ(m.Card().text[i], 0x20);
    ASSERT_EQ(m.Card().text[i + 1], 0x07);
  }
  // Indices into the one event list stand for order in time, so the last text write must come
  // before the first wait of the fade.
  auto waits = IndicesOf(events, Kind::Wait);
  auto writes = IndicesOf(events, Kind::TextWrite);
  ASSERT_FALSE(waits.empty());
  ASSERT_FALSE(writes.empty());
  EXPECT_LT(writes.back(), waits.front());
}

TEST_F(Prepare, SavesTheCapturedPalette) {
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ((model::Rgb{SavedPalette[i].red, SavedPalette[i].green, SavedPalette[i].blue}), start[i])
        << "entry " << i;
  }
}

TEST_F(Prepare, FadesToBlackThenUpWithTheArtworkColours) {
  // One palette per wait: 64 passes down and 64 up. The first pass of each half shows no change
  // yet, so shown[0] is still the start palette and both shown[63] and shown[64] are black.
  auto shown = ShownAtEachWait(start, events);
  ASSERT_EQ(shown.size(), 128u);
  for (size_t w : IndicesOf(events, Kind::Wait)) {
    EXPECT_EQ(events[w].a, 0) << "fades without delay";
    EXPECT_EQ(events[w].b, 0) << "fades without delay";
  }
  EXPECT_EQ(shown[0], start);
  EXPECT_EQ(shown[63], Uniform({0, 0, 0}));
  EXPECT_EQ(shown[64], Uniform({0, 0, 0}));
  // Only the entries 4, 20 and 62 come up in new colours; the others, black entry 60 among them,
  // must return to their start values.
  Palette lit = start;
  lit[4] = {63, 11, 21};
  lit[20] = {21, 21, 21};
  lit[62] = {63, 21, 21};
  EXPECT_EQ(shown[127], lit);
  EXPECT_EQ(PaletteOf(m), lit);
  // Brightness is compared as the sum of the three channels. Pass 64 falls in neither branch, as
  // it and pass 63 are already pinned to black above.
  for (int w = 1; w < 128; ++w) {
    for (int i = 0; i < 64; ++i) {
      const model::Rgb &now = shown[w][i], &then = shown[w - 1][i];
      if (w < 64) {
        EXPECT_LE(now.red + now.green + now.blue, then.red + then.green + then.blue);
      } else if (w > 64) {
        EXPECT_GE(now.red + now.green + now.blue, then.red + then.green + then.blue);
      }
    }
  }
}

// Lets the cycling run for a fixed number of frames, then presses a key.
class KeyAfterFrames : public Watchdog {
 public:
  explicit KeyAfterFrames(int n) : frames_wanted(n) {}
  void OnRetrace(const model::Frame& f) override { seen.push_back(f); }
  // The base class pumps first. The key is queued once enough retraces have been seen, and the
  // check for an empty queue keeps a second one from piling up while the first still waits.
  void PumpKeyboard(model::Machine& m, bool block) override {
    Watchdog::PumpKeyboard(m, block);
    if (int(seen.size()) >= frames_wanted && m.KeysWaiting() == 0) m.QueueKey(0x1C0D);
  }
  int frames_wanted;
  std::vector<model::Frame> seen;
};

constexpr int CycleFrames = 1000;

// SetUp runs the whole cycling once and cuts the event list into frames; the tests read the
// collected channel values, backgrounds and retrace pictures.
class Cycle : public OnMachine {
 protected:
  void SetUp() override {
    start = UserPalette();
    m.LoadPalette(start.data(), 64);
    SeedRandom(4242);
    PreparePalette();
    // The preparation's events are dropped, and the observer is attached only now, so that both
    // the event ranges and keys.seen begin with the first cycled frame.
    events.clear();
    m.SetObserver(&keys);
    // Should the key go unseen, the stop ends the cycling with an exception.
    m.StopAfter(60000000000);
    RunColourCycle();
    // Each frame ends with its look at the keyboard.
    size_t begin = 0;
    // Each range is half open: it stops before the keyboard look at k, and the next one starts
    // just after it.
    for (size_t k : IndicesOf(events, Kind::KeyStatus)) {
      frames.push_back({begin, k});
      begin = k + 1;
    }
    // Frame 0: the colours the preparation gave the three slots.
    const int first[3][3] = {{63, 11, 21}, {21, 21, 21}, {63, 21, 21}};
    // With this entry in front, values[s][ch][f] belongs to frame f and holds CycleFrames + 1
    // numbers. The background has no frame 0, so there frame f is at index f - 1.
    for (int s = 0; s < 3; ++s)
      for (int ch = 0; ch < 3; ++ch) values[s][ch].push_back(first[s][ch]);
    for (auto [b, e] : frames) {
      std::vector<DacWrite> w = DacWritesIn(events, b, e);
      if (w.size() != 4) continue;  // reported by the per-frame test
      for (int s = 0; s < 3; ++s) {
        values[s][0].push_back(w[s].red);
        values[s][1].push_back(w[s].green);
        values[s][2].push_back(w[s].blue);
      }
      background.push_back(model::Rgb{w[3].red, w[3].green, w[3].blue});
    }
  }
  // The frames on which a channel's direction changes; starting direction as given.
  std::vector<int> Turns(int slot, int channel, int start_step) const {
    const std::vector<int>& v = values[slot][channel];
    std::vector<int> turns;
    int step = start_step;
    for (size_t f = 1; f < v.size(); ++f) {
      // The difference is taken modulo 256 and read as signed, so a wrap counts as one step: from
      // 255 to 0 is -255, which becomes 1 as a byte and +1 here.
      int moved = int8_t(uint8_t(v[f] - v[f - 1]));
      EXPECT_LE(std::abs(moved), 1) << "slot " << slot + 1 << " channel " << channel << " frame " << f;
      // A turn is noted on the first frame that moves the new way, one after the frame that shows
      // the bound. Standing still differs from a step of 1 too, so a pause would also be listed.
      if (moved != step) turns.push_back(int(f));
      step = moved;
    }
    return turns;
  }
  // first, first + period, ... up to the last cycled frame.
  static std::vector<int> Every(int first, int period) {
    std::vector<int> out;
    // For example, Every(215, 235) gives 215, 450, 685 and 920; the next, 1155, lies past the last
    // frame.
    for (int f = first; f <= CycleFrames; f += period) out.push_back(f);
    return out;
  }

  Palette start;
  KeyAfterFrames keys{CycleFrames};
  std::vector<std::pair<size_t, size_t>> frames;  // event ranges
  std::vector<int> values[3][3];                   // [slot][channel][frame]: the byte sent
  std::vector<model::Rgb> background;
};

TEST_F(Cycle, EachFrameWritesFourColoursAndTheBorderThenWaitsForTheRetrace) {
  ASSERT_EQ(frames.size(), size_t(CycleFrames));
  for (size_t f = 0; f < frames.size(); ++f) {
    auto [b, e] = frames[f];
    std::vector<DacWrite> w = DacWritesIn(events, b, e);
    ASSERT_EQ(w.size(), 4u) << "frame " << f + 1;
    EXPECT_EQ(w[0].entry, 4);
    EXPECT_EQ(w[1].entry, 20);
    EXPECT_EQ(w[2].entry, 62);
    EXPECT_EQ(w[3].entry, 0);
    int borders = 0;
    size_t border_at = 0, last_write = 0, first_poll = 0;
    for (size_t i = b; i < e; ++i) {
      const model::IoEvent& ev = events[i];
      if (ev.kind == Kind::Border) {
        ++borders;
        border_at = i;
        EXPECT_LT(ev.a, 64) << "frame " << f + 1;
      }
      // Keeps the last match, while first_poll keeps the first. Together they prove the order: all
      // colour bytes, then the border, then the polling for the retrace. Without a poll,
      // first_poll stays 0 and the last comparison fails.
      if (ev.kind == Kind::PortOut && ev.a == 0x3C9) last_write = i;
      if (ev.kind == Kind::PortIn && ev.a == 0x3DA && !first_poll) first_poll = i;
    }
    EXPECT_EQ(borders, 1) << "frame " << f + 1;
    EXPECT_LT(last_write, border_at);
    EXPECT_LT(border_at, first_poll);
  }
  // One retrace per frame.
  EXPECT_EQ(keys.seen.size(), size_t(CycleFrames));
}

TEST_F(Cycle, SlotOneRedShuttlesTheLongWayBetween21And42) {
  // Red climbs from 63 through 255 and 0 to 21 in 214 frames, then falls through 0 and 255 to 42,
  // which it reaches on frame 449. One way is 235 steps, hence the period.
  EXPECT_EQ(Turns(0, 0, +1), Every(215, 235));
  const std::vector<int>& red = values[0][0];
  ASSERT_EQ(red.size(), size_t(CycleFrames + 1));
  EXPECT_EQ(red[1], 64);
  EXPECT_EQ(red[193], 0);  // 255 + 1 wraps
  EXPECT_EQ(red[214], 21);
  EXPECT_EQ(red[215], 20);
  EXPECT_EQ(red[449], 42);
  for (size_t f = 0; f < red.size(); ++f) {
    EXPECT_FALSE(red[f] >= 22 && red[f] <= 41) << "frame " << f << " stored " << red[f];
  }
}

TEST_F(Cycle, SlotsTwoAndThreeTurnOnceEvery256Frames) {
  // These channels go all the way round the byte between turns, 256 steps, and so turn at the same
  // value in both directions: red at 4, blue at 62. Slot two's red goes from 21 up to 260, stored
  // as 4, on frame 239 and turns on 240.
  EXPECT_EQ(Turns(1, 0, +1), Every(240, 256));
  EXPECT_EQ(Turns(1, 2, -1), Every(216, 256));
  EXPECT_EQ(Turns(2, 0, -1), Every(60, 256));
  EXPECT_EQ(Turns(2, 2, +1), Every(42, 256));
  // The frame before a turn shows the bound.
  EXPECT_EQ(values[2][0][59], 4);
  EXPECT_EQ(values[2][0][60], 5);
  EXPECT_EQ(values[2][2][41], 62);
  EXPECT_EQ(values[2][2][42], 61);
}

TEST_F(Cycle, GreenNeverMovesNorDoSlotOnesBlue) {
  // With a starting step of 0, an empty list means that no frame moved the channel at all.
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(Turns(s, 1, 0).empty()) << "slot " << s + 1;
  EXPECT_TRUE(Turns(0, 2, 0).empty());
  EXPECT_EQ(std::set<int>(values[0][1].begin(), values[0][1].end()), std::set<int>{11});
}

TEST_F(Cycle, DisplayShowsTheLowSixBitsOfWhatIsStored) {
  ASSERT_EQ(keys.seen.size(), size_t(CycleFrames));
  ASSERT_EQ(background.size(), size_t(CycleFrames));
  for (int f = 1; f <= CycleFrames; ++f) {
    // The retrace that ends frame f is at index f - 1, while values counts from frame 0. Slot
    // one's red on frame 1 is stored as 64 and must show as 0.
    const model::Frame& shown = keys.seen[f - 1];
    // Text colours 4, 6 and 14 are DAC entries 4, 20 and 62.
    const int colour[3] = {4, 6, 14};
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(shown.colours[colour[s]], (model::Rgb{uint8_t(values[s][0][f] & 63), uint8_t(values[s][1][f] & 63),
                                                      uint8_t(values[s][2][f] & 63)}))
          << "frame " << f << " slot " << s + 1;
    }
    EXPECT_EQ(shown.colours[0], background[f - 1]) << "frame " << f;
  }
}

TEST_F(Cycle, BackgroundAndBorderStrobeThroughTheSixBitRange) {
  std::set<int> borders, reds;
  for (const model::Rgb& c : background) {
    EXPECT_LT(c.red, 64);
    EXPECT_LT(c.green, 64);
    EXPECT_LT(c.blue, 64);
    reds.insert(c.red);
  }
  for (const model::Frame& f : keys.seen) borders.insert(f.border_index);
  // A thousand fair draws of 64 values leave none out in practice; half is a loose floor.
  EXPECT_GE(reds.size(), 32u);
  EXPECT_GE(borders.size(), 32u);
  // The strobe goes to the DAC only; the buffer keeps the user's background.
  EXPECT_EQ(WorkPalette[0].red, 5);
  EXPECT_EQ(WorkPalette[0].green, 10);
  EXPECT_EQ(WorkPalette[0].blue, 15);
}

TEST_F(Cycle, LeavesTheKeyForTheClosing) {
  // The cycling may only look at the keyboard status; reading the key here would leave the closing
  // without one.
  EXPECT_EQ(m.KeysWaiting(), 1);
  EXPECT_TRUE(IndicesOf(events, Kind::KeyRead).empty());
}

// Every frame of a whole show.
class AllFrames : public Watchdog {
 public:
  void OnRetrace(const model::Frame& f) override { seen.push_back(f); }
  std::vector<model::Frame> seen;
};

bool ArtworkInPlace(const model::Frame& f) {
  for (int r = 0; r < ArtRows; ++r) {
    // Art row r sits on screen row r + 2, the left half from column 2 and the right half from
    // column 40, at 160 bytes a row and 2 a cell. Both characters and attributes must match.
    if (memcmp(f.text + (r + 2) * 160 + 2 * 2, LeftArt.cells[r], sizeof LeftArt.cells[r]) != 0) return false;
    if (memcmp(f.text + (r + 2) * 160 + 40 * 2, RightArt.cells[r], sizeof RightArt.cells[r]) != 0) return false;
  }
  return true;
}

// Light green (text colour 10) is not cycled: its glints on the right half of
// the artwork stay steady while the brown ground around them changes.
TEST(CycledArtwork, LightGreenGlintsStayWhileTheBrownAroundThemMoves) {
  model::Machine m;
  AllFrames frames;
  m.SetObserver(&frames);
  m.SetTimeOfDay(1994);
  const uint64_t key_ns = 3000000000;
  m.ScheduleKey(key_ns, 0x1C0D);
  m.StopAfter(60000000000);
  ASSERT_TRUE(run::RunShow(m).exited);

  std::set<std::array<int, 3>> greens, browns;
  int cycled = 0;
  for (const model::Frame& f : frames.seen) {
    // Frames from the key onwards are left out, since the closing changes every colour, and so are
    // those before both halves have arrived.
    if (f.time_ns >= key_ns || !ArtworkInPlace(f)) continue;
    ++cycled;
    greens.insert({f.colours[10].red, f.colours[10].green, f.colours[10].blue});
    browns.insert({f.colours[6].red, f.colours[6].green, f.colours[6].blue});
    int glints = 0;
    for (int cell = 0; cell < model::TextBytes / 2; ++cell) {
      // 0x6A is light green, 10, in the low half of the attribute on brown, 6, in the high half.
      if (f.text[cell * 2 + 1] != 0x6A) continue;
      ++glints;
      const int row = cell / 80, column = cell % 80;
      EXPECT_TRUE(row >= 2 && row <= 21 && column >= 40 && column <= 77)
          << "light green outside the right half, at row " << row << ", column " << column;
    }
    ASSERT_GT(glints, 0) << "no light green on the artwork";
  }
  // A steady green proves something only over many frames, so too few of them fail the test
  // instead of passing it.
  ASSERT_GT(cycled, 100) << "the artwork was not seen cycling";
  EXPECT_EQ(greens.size(), 1u) << "light green changed during the cycling";
  EXPECT_GT(browns.size(), 10u) << "brown should move around the glints";
}

}  // namespace
