// The melt, frame by frame: every column's drip from above the screen to black.
#include <tuple>
#include <set>
#include <vector>

#include "tests/model/trace.h"

namespace {

using Kind = model::IoEvent::Kind;
using Screen = std::vector<uint8_t>;  // page 0, character and attribute per cell

uint8_t Attr(const Screen& s, int row, int column) { return s[row * 160 + column * 2 + 1]; }

// The trail a head at row h leaves in the rows above it, seen from the head up:
// one yellow, one light red, three red, four dark grey, then black.
int TrailAttribute(int head, int row, int original) {
  int above = head - row;
  if (above < 0) return original;
  if (above == 0) return 0x0E;
  if (above == 1) return 0x0C;
  if (above <= 4) return 0x04;
  if (above <= 8) return 0x08;
  return 0x00;
}

struct AttributeWrite {
  int row, column;
  uint8_t attribute;
  bool operator==(const AttributeWrite&) const = default;
  bool operator<(const AttributeWrite& o) const {
    return std::tie(row, column, attribute) < std::tie(o.row, o.column, o.attribute);
  }
};

class Melt : public OnMachine, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    // Cell-unique characters, and attributes none of which the trail uses.
    original.resize(model::TextBytes);
    for (int i = 0; i < model::TextBytes; i += 2) {
      original[i] = static_cast<uint8_t>(i / 2 % 251 + 1);
      original[i + 1] = static_cast<uint8_t>(0x10 + i / 2 % 0x60);
    }
    m.LoadText(original.data(), model::TextBytes);
    SeedRandom(GetParam());
    RunMelt();

    // Replay the writes frame by frame; each frame ends with its wait.
    Screen screen = original;
    frame_writes.resize(1);
    for (const model::IoEvent& e : events) {
      if (e.kind == Kind::Wait) {
        waits.push_back(uint32_t(e.a) << 16 | e.b);
        after.push_back(screen);
        frame_writes.emplace_back();
      } else if (e.kind == Kind::TextWrite) {
        ASSERT_LT(e.a, model::TextBytes) << "write outside the screen";
        ASSERT_EQ(e.a % 2, 1) << "a character byte was written at " << e.a;
        screen[e.a] = static_cast<uint8_t>(e.b);
        frame_writes.back().push_back({e.a / 160, e.a % 160 / 2, uint8_t(e.b)});
      }
    }
    frame_writes.pop_back();  // nothing after the last wait
    // A column's first frame: when its head shows yellow on row 0.
    for (int c = 0; c < 80; ++c) {
      first_frame[c] = 0;
      for (int f = 1; f <= int(after.size()) && !first_frame[c]; ++f)
        if (Attr(after[f - 1], 0, c) == 0x0E) first_frame[c] = f;
    }
  }
  // Frame f's writes to one column.
  std::set<AttributeWrite> WritesOf(int f, int column) const {
    std::set<AttributeWrite> out;
    for (const AttributeWrite& w : frame_writes[f - 1])
      if (w.column == column) out.insert(w);
    return out;
  }
  int ColumnStartingAt(int frame) const {
    for (int c = 0; c < 80; ++c)
      if (first_frame[c] == frame) return c;
    return -1;
  }

  Screen original;
  std::vector<Screen> after;  // the screen after frames 1..45
  std::vector<uint32_t> waits;
  std::vector<std::vector<AttributeWrite>> frame_writes;
  int first_frame[80];
};

TEST_P(Melt, FortyFiveFramesEachFollowedBySevenAndAHalfMilliseconds) {
  EXPECT_EQ(waits, std::vector<uint32_t>(45, 7500u));
  ASSERT_EQ(frame_writes.size(), 45u);
  for (int f = 1; f <= 45; ++f)
    for (int c = 0; c < 80; ++c) EXPECT_LE(WritesOf(f, c).size(), 5u) << "frame " << f << " column " << c;
}

TEST_P(Melt, EveryColumnDripsItsTrailDownFromOneToTenRowsAbove) {
  ASSERT_EQ(after.size(), 45u);
  for (int c = 0; c < 80; ++c) {
    ASSERT_GE(first_frame[c], 1) << "column " << c << " never started";
    ASSERT_LE(first_frame[c], 10) << "column " << c;
  }
  for (int f = 1; f <= 45; ++f) {
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        int head = f - first_frame[c];
        int cell = r * 160 + c * 2;
        ASSERT_EQ(after[f - 1][cell], original[cell]) << "character changed";
        ASSERT_EQ(Attr(after[f - 1], r, c), TrailAttribute(head, r, original[cell + 1]))
            << "frame " << f << " row " << r << " column " << c << " head " << head;
      }
    }
  }
}

TEST_P(Melt, EndsAllBlackWithTheCharactersAsTheyWere) {
  ASSERT_EQ(after.size(), 45u);
  for (int i = 0; i < model::TextBytes; i += 2) {
    ASSERT_EQ(m.Card().text[i], original[i]);
    ASSERT_EQ(m.Card().text[i + 1], 0x00) << "cell " << i / 2;
  }
}

TEST_P(Melt, HeadBelowTheScreenPaintsOnlyTheTrailStillOnIt) {
  for (int c = 0; c < 80; ++c) {
    int frame = first_frame[c] + 25;  // head at row 25
    std::set<AttributeWrite> expected = {{24, c, 0x0C}, {23, c, 0x04}, {20, c, 0x08}, {16, c, 0x00}};
    EXPECT_EQ(WritesOf(frame, c), expected) << "column " << c;
  }
}

// The two extremes of a column's life: starting ten rows up and one row up.
TEST_P(Melt, ColumnsStartingAtMinusTenAndMinusOne) {
  struct Life {
    int first_frame, last_frame;
  };
  for (Life life : {Life{10, 43}, Life{1, 34}}) {
    int c = ColumnStartingAt(life.first_frame);
    ASSERT_GE(c, 0) << "pick a seed with a column starting on frame " << life.first_frame;
    EXPECT_EQ(WritesOf(life.first_frame, c), (std::set<AttributeWrite>{{0, c, 0x0E}}));
    EXPECT_EQ(WritesOf(life.last_frame, c), (std::set<AttributeWrite>{{24, c, 0x00}}));
    for (int f = life.last_frame + 1; f <= 45; ++f) EXPECT_TRUE(WritesOf(f, c).empty()) << "frame " << f;
    for (int f = 1; f < life.first_frame; ++f) EXPECT_TRUE(WritesOf(f, c).empty()) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Melt, ::testing::Values(1u, 2026u, 0xFFFFFFFFu));

}  // namespace
