// The slide-in: the left half comes down from the top, the right half up from the bottom.
#include <string.h>

#include <algorithm>
#include <vector>

#include "tests/model/trace.h"

namespace {

using Kind = model::IoEvent::Kind;
using Screen = std::vector<uint8_t>;

// Text bytes written at consecutive offsets, one after the other.
struct Stretch {
  uint16_t offset;
  std::vector<uint8_t> bytes;
  bool operator==(const Stretch&) const = default;
};

Stretch Copy(const ArtBlock& block, int art_row, int screen_row, int column) {
  // Reads 38 cells as 76 plain bytes from the first character on, which relies on the cells lying
  // packed as character and attribute.
  const uint8_t* row = &block.cells[art_row][0].character;
  return Stretch{uint16_t(screen_row * 160 + column * 2), std::vector<uint8_t>(row, row + 76)};
}

Stretch Zero(int first_row, int rows) { return Stretch{uint16_t(first_row * 160), std::vector<uint8_t>(160 * rows, 0)}; }

void Put(Screen& s, const Stretch& r) { std::copy(r.bytes.begin(), r.bytes.end(), s.begin() + r.offset); }

Screen Blank() {
  Screen s(model::TextBytes);
  for (int i = 0; i < model::TextBytes; i += 2) {
    s[i] = 0x20;
    s[i + 1] = 0x07;
  }
  return s;
}

// What the screen shows after frame j: the bottom rows of LeftArt at the top,
// the top rows of RightArt at the bottom, each moving one row a frame, with the
// rows the halves have left behind wiped.
Screen ExpectedAfter(int j) {
  // The order of the overlays matters: the halves go over the blank screen first and the zero rows
  // last, since a wipe covers the full width.
  Screen s = Blank();
  for (int a = std::max(0, 20 - j); a < 20 && j >= 1; ++a) Put(s, Copy(LeftArt, a, j - 20 + a, 2));
  // Frame 20 put the block's top row on row 0. Frame 21 draws it again on row 1 and leaves the old
  // copy standing.
  if (j == 21) Put(s, Copy(LeftArt, 0, 0, 2));  // not yet wiped
  for (int a = 0; a <= std::min(j, 19); ++a) Put(s, Copy(RightArt, a, 24 - j + a, 40));
  // Empty before frame 20; then row 24 is wiped, and by frame 22 the rows 22 to 24.
  for (int r = 44 - j; r <= 24; ++r) Put(s, Zero(r, 1));
  if (j == 22) Put(s, Zero(0, 2));
  return s;
}

class Frames : public model::Observer {
 public:
  void OnRetrace(const model::Frame& f) override {
    // Copies the whole page, so each picture stays as it was at its retrace while the drawing goes
    // on.
    shown.emplace_back(f.text, f.text + model::TextBytes);
    times.push_back(f.time_ns);
  }
  std::vector<Screen> shown;
  std::vector<uint64_t> times;
};

class SlideIn : public OnMachine {
 protected:
  void SetUp() override {
    // The observer must be in place before the run. No text is loaded here, so ExpectedAfter
    // counts on the machine starting with blanks of attribute 0x07.
    m.SetObserver(&frames);
    RunSlideIn();
    // Frame j draws after the end of retrace j (frame 0 before the first) and
    // the observer sees it at the start of retrace j + 1.
    runs.resize(frames.times.size());
    for (const model::IoEvent& e : events) {
      if (e.kind != Kind::TextWrite) continue;
      // Finds the first retrace not earlier than the write, which needs the times in rising order.
      // A write later than all of them gets j equal to the size and fails the next check.
      size_t j = std::lower_bound(frames.times.begin(), frames.times.end(), e.time_ns) - frames.times.begin();
      ASSERT_LT(j, runs.size()) << "a write after the last retrace";
      auto& frame = runs[j];
      // A byte that does not follow the previous one opens a new stretch. A left row ends at byte
      // 80, where a right row begins, so the two would merge if written back to back on the same
      // screen row.
      if (frame.empty() || frame.back().offset + frame.back().bytes.size() != e.a)
        frame.push_back(Stretch{e.a, {}});
      frame.back().bytes.push_back(uint8_t(e.b));
    }
  }
  static void ExpectScreen(const Screen& shown, const Screen& expected, int frame) {
    for (int i = 0; i < model::TextBytes; ++i)
      ASSERT_EQ(shown[i], expected[i]) << "after frame " << frame << ": row " << i / 160 << " column "
                                       << i % 160 / 2 << (i % 2 ? " attribute" : " character");
  }
  static int Position(const std::vector<Stretch>& runs, const Stretch& r) {
    // The index gives the place in the frame's drawing order, and -1 means that no stretch matches
    // in both offset and bytes.
    auto at = std::find(runs.begin(), runs.end(), r);
    return at == runs.end() ? -1 : int(at - runs.begin());
  }
  Frames frames;
  std::vector<std::vector<Stretch>> runs;  // per frame
};

TEST_F(SlideIn, EachFrameShowsBothHalvesOneRowFurtherIn) {
  ASSERT_EQ(frames.shown.size(), 23u) << "one retrace per frame";
  for (int j = 0; j < 23; ++j) ExpectScreen(frames.shown[j], ExpectedAfter(j), j);
}

TEST_F(SlideIn, EndsWithTheArtworkInPlaceAndTheRestWiped) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const uint8_t* cell = &m.Card().text[r * 160 + c * 2];
      // Wiped rows hold zero in both bytes, unlike the margins beside the artwork, which keep
      // their blanks with attribute 0x07.
      TextCell expected{0, 0};
      if (r >= 2 && r <= 21) {
        if (c < 2 || c > 77) expected = TextCell{0x20, 0x07};
        else if (c < 40) expected = LeftArt.cells[r - 2][c - 2];
        else expected = RightArt.cells[r - 2][c - 40];
      }
      ASSERT_EQ(cell[0], expected.character) << "row " << r << " column " << c;
      ASSERT_EQ(cell[1], expected.attribute) << "row " << r << " column " << c;
    }
  }
}

TEST_F(SlideIn, EveryFrameWritesWholeBlockRowsAndWholeZeroRows) {
  ASSERT_EQ(runs.size(), 23u);
  for (int j = 0; j < 23; ++j) {
    int copies = 0;
    for (const Stretch& r : runs[j]) {
      bool block_row = r.bytes.size() == 76 && (r.offset % 160 == 4 || r.offset % 160 == 80);
      bool zero_rows = r.offset % 160 == 0 && r.bytes.size() % 160 == 0 &&
                       std::all_of(r.bytes.begin(), r.bytes.end(), [](uint8_t b) { return b == 0; });
      EXPECT_TRUE(block_row || zero_rows) << "frame " << j << ": " << r.bytes.size() << " bytes at " << r.offset;
      copies += block_row;
    }
    // At most the 20 rows of each half, so no row needs to be drawn twice in a frame.
    EXPECT_LE(copies, 40) << "frame " << j;
  }
}

TEST_F(SlideIn, FirstFramesDrawOnlyTheEdgeRows) {
  ASSERT_EQ(runs.size(), 23u);
  EXPECT_EQ(runs[0], (std::vector<Stretch>{Copy(RightArt, 0, 24, 40)}));
  std::vector<Stretch> second = runs[1];
  // The order counts as well: the left half's row comes first, then the right half's rows from top
  // to bottom.
  std::vector<Stretch> expected = {Copy(LeftArt, 19, 0, 2), Copy(RightArt, 0, 23, 40), Copy(RightArt, 1, 24, 40)};
  EXPECT_EQ(second, expected);
}

TEST_F(SlideIn, FrameTwentyWipesTheBottomRowAfterTheRightHalfMovedUp) {
  ASSERT_EQ(runs.size(), 23u);
  const std::vector<Stretch>& frame = runs[20];
  int wipe = Position(frame, Zero(24, 1));
  ASSERT_GE(wipe, 0);
  for (int a = 0; a < 20; ++a) {
    int copy = Position(frame, Copy(RightArt, a, 4 + a, 40));
    // This check is needed beside the next one, because a missing copy gives -1, which would pass
    // as earlier than the wipe.
    EXPECT_GE(copy, 0) << "RightArt row " << a;
    EXPECT_LT(copy, wipe) << "RightArt row " << a;
  }
}

TEST_F(SlideIn, TopRowsHoldTheBlockTopUntilFrameTwentyTwoWipesThem) {
  ASSERT_EQ(runs.size(), 23u);
  Screen after21 = frames.shown[21];
  Stretch top = Copy(LeftArt, 0, 0, 2);
  for (int row : {0, 1})
    EXPECT_TRUE(std::equal(top.bytes.begin(), top.bytes.end(), after21.begin() + row * 160 + 4)) << "row " << row;
  const std::vector<Stretch>& frame = runs[22];
  // Both rows must go in one unbroken run of 320 bytes, as two separate stretches would not match.
  int wipe = Position(frame, Zero(0, 2));
  ASSERT_GE(wipe, 0);
  for (int a = 0; a < 20; ++a) {
    int copy = Position(frame, Copy(LeftArt, a, 2 + a, 2));
    EXPECT_GE(copy, 0) << "LeftArt row " << a;
    EXPECT_LT(copy, wipe) << "LeftArt row " << a;
  }
}

}  // namespace
