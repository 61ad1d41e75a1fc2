// The text screen writer: what lands in the text buffer, and nothing else.
#include <string.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "tests/model/trace.h"

namespace {

// A screen where every cell differs, so a stray write shows.
class Writer : public OnMachine {
 protected:
  // The tests load a patterned page, call one writer routine, and compare text memory byte by byte
  // with a copy of the old contents in which only the expected cells were changed. Characters run
  // through 90 values and attributes through 96, so neighbouring cells differ in both bytes and a
  // pair comes back only after 1440 cells, or 18 rows. The copy is taken after loading, so each
  // test starts its expectation from before. The recorded text writes show in addition how many
  // bytes were touched.
  Writer() {
    std::vector<uint8_t> cells(model::TextBytes);
    for (int i = 0; i < model::TextBytes; i += 2) {
      cells[i] = static_cast<uint8_t>(0x21 + (i / 2) % 90);
      cells[i + 1] = static_cast<uint8_t>(0x10 + (i / 2) % 0x60);
    }
    m.LoadText(cells.data(), model::TextBytes);
    before.assign(m.Card().text, m.Card().text + model::TextMemoryBytes);
  }
  // Row and column count from 0 here, while the routines under test count from 1. A row is 160
  // bytes, with the character in the even byte of each cell and the attribute in the odd one after
  // it.
  uint8_t& Char(std::vector<uint8_t>& t, int row, int column) { return t[row * 160 + column * 2]; }
  uint8_t& Attr(std::vector<uint8_t>& t, int row, int column) { return t[row * 160 + column * 2 + 1]; }
  void ExpectScreen(const std::vector<uint8_t>& expected) {
    // The comparison covers all of TextMemoryBytes, not just the page that was loaded, and stops
    // at the first byte that differs.
    for (int i = 0; i < model::TextMemoryBytes; ++i)
      ASSERT_EQ(m.Card().text[i], expected[i]) << "row " << i / 160 << " column " << i % 160 / 2
                                               << (i % 2 ? " attribute" : " character");
  }
  int TextWrites() const { return int(IndicesOf(events, model::IoEvent::TextWrite).size()); }
  std::vector<uint8_t> before;
};

// Builds the string form PutText reads: a length byte, then the characters, with no terminator.
// One byte holds the length, so a text may have at most 255 characters.
std::vector<uint8_t> Counted(const std::string& s) {
  std::vector<uint8_t> out{static_cast<uint8_t>(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// A stretch of one screen row that should hold characters first..first+count-1 of the text.
struct Span {
  int row, column, count, first;
};
// The position x, y counts from 1, but the spans count from 0. Together the spans must cover the
// whole text, since cells outside them are expected to keep their old contents.
struct PutCase {
  uint16_t x, y;
  uint8_t attribute;
  std::string text;
  std::vector<Span> spans;
};
void PrintTo(const PutCase& c, std::ostream* os) { *os << c.x << "," << c.y << " \"" << c.text << "\""; }
class Put : public Writer, public ::testing::WithParamInterface<PutCase> {};

TEST_P(Put, WritesCharacterAndAttributeIntoConsecutiveCells) {
  const PutCase& c = GetParam();
  std::vector<uint8_t> s = Counted(c.text);
  PutText(c.x, c.y, c.attribute, s.data());
  std::vector<uint8_t> expected = before;
  for (const Span& span : c.spans) {
    for (int k = 0; k < span.count; ++k) {
      // A text that crosses the right edge needs two spans: ten characters from column 75 put six
      // in columns 74 to 79 of one row, and the second span takes up the text at index 6 in the
      // next row.
      Char(expected, span.row, span.column + k) = static_cast<uint8_t>(c.text[span.first + k]);
      Attr(expected, span.row, span.column + k) = c.attribute;
    }
  }
  ExpectScreen(expected);
  // Two byte writes per character and no more, so a cell written twice with the same value fails
  // here although the screen looks right.
  EXPECT_EQ(TextWrites(), 2 * int(c.text.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Places, Put,
    ::testing::Values(
        // Columns 65..80 of row 21 exactly, nothing of row 22.
        PutCase{65, 21, 0x08, "ABCDEFGHIJKLMNOP", {{20, 64, 16, 0}}},
        // Past column 80 the text goes on at column 1 of the next row.
        PutCase{75, 3, 0x1E, "0123456789", {{2, 74, 6, 0}, {3, 0, 4, 6}}},
        PutCase{1, 1, 0x4E, "x", {{0, 0, 1, 0}}},
        PutCase{80, 25, 0x70, "!", {{24, 79, 1, 0}}}));

struct FillCase {
  uint8_t attribute, character;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << int(c.attribute) << "," << int(c.character); }
class Fill : public Writer, public ::testing::WithParamInterface<FillCase> {};

TEST_P(Fill, EveryCellOfThePageGetsTheCharacterAndAttribute) {
  const FillCase c = GetParam();
  FillScreen(c.attribute, c.character);
  // Starting from the old contents keeps every byte beyond the page as it was, so a fill that runs
  // past TextBytes is caught.
  std::vector<uint8_t> expected = before;
  for (int i = 0; i < model::TextBytes; i += 2) {
    expected[i] = c.character;
    expected[i + 1] = c.attribute;
  }
  ExpectScreen(expected);
}

INSTANTIATE_TEST_SUITE_P(Cells, Fill,
                         ::testing::Values(FillCase{0x07, 0x20}, FillCase{0x1E, 0xDB},
                                           FillCase{0x00, 0x00}));

// Both corners belong to the rectangle, so 10,5 to 12,7 is 3 by 3, or 9 cells. If either pair is
// reversed the rectangle is empty and nothing may be written.
struct RectCase {
  uint8_t x1, y1, x2, y2, attribute;
  int cells;
};
void PrintTo(const RectCase& c, std::ostream* os) {
  *os << int(c.x1) << "," << int(c.y1) << "-" << int(c.x2) << "," << int(c.y2);
}
class Recolour : public Writer, public ::testing::WithParamInterface<RectCase> {};

TEST_P(Recolour, SetsOnlyTheAttributesInsideTheRectangle) {
  const RectCase c = GetParam();
  FillAttributes(c.x1, c.y1, c.x2, c.y2, c.attribute);
  std::vector<uint8_t> expected = before;
  // The loops use int, and a reversed pair simply gives them no turns, which matches the expected
  // 0 cells.
  for (int row = c.y1 - 1; row <= c.y2 - 1; ++row)
    for (int column = c.x1 - 1; column <= c.x2 - 1; ++column) Attr(expected, row, column) = c.attribute;
  ExpectScreen(expected);
  auto writes = IndicesOf(events, model::IoEvent::TextWrite);
  ASSERT_EQ(int(writes.size()), c.cells);
  uint16_t last = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    // Attributes sit at odd offsets. For the rectangle at 10,5 the first is 4 * 160 + 9 * 2 + 1 =
    // 659, then 661 and 663, and the next row starts at 819.
    uint16_t offset = events[writes[i]].a;
    EXPECT_EQ(offset % 2, 1) << "a character byte was written";
    // The first write has no predecessor to compare with. From then on a strict rise also rules
    // out writing the same cell twice.
    if (i) {
      EXPECT_GT(offset, last) << "rows outer, columns inner, both ascending";
    }
    last = offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, Recolour,
                         ::testing::Values(RectCase{1, 23, 80, 25, 0x07, 240},
                                           RectCase{10, 5, 12, 7, 0x4E, 9},
                                           RectCase{3, 4, 3, 4, 0x6A, 1},
                                           RectCase{5, 3, 4, 3, 0x07, 0},    // x1 > x2
                                           RectCase{1, 5, 80, 4, 0x07, 0},   // y1 > y2
                                           RectCase{9, 9, 2, 2, 0x07, 0}));

}  // namespace
