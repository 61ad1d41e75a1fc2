// The artwork as the screen shows it: only the allowed glyphs and colours,
// the signatures where they belong, and the cycled colours carrying the picture.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "intro/intro.h"
#include "platform/model/machine.h"
#include "run/show.h"
#include "tests/support/screen.h"

namespace {

struct BlockCase {
  const char* name;
  const ArtBlock* block;
  bool green_allowed;
};
const BlockCase Blocks[] = {{"LeftArt", &LeftArt, false}, {"RightArt", &RightArt, true}};

bool IsDrawing(uint8_t c) {
  for (uint8_t d : {0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFE, 0xB0, 0xB1, 0xB2})
    if (c == d) return true;
  return false;
}
bool IsText(uint8_t c) { return c > 0x20 && c < 0x7F; }
bool IsPictureAttribute(uint8_t a, bool green) {
  return a == 0x04 || a == 0x46 || a == 0x4E || a == 0x6E || (green && a == 0x6A);
}

// Why a cell breaks the rules, or an empty string.
std::string Fault(const TextCell& cell, int row, bool green) {
  const uint8_t c = cell.character, a = cell.attribute;
  if (IsText(c)) {
    if (row == 8 && a == 0x46) return "";
    if (row == 18 && a == 0x04) return "";
    return "text outside the signature rows or in the wrong colour";
  }
  if (c == 0x20) return a == 0x0F || IsPictureAttribute(a, green) ? "" : "space in a stray colour";
  if (!IsDrawing(c)) return "glyph not in the drawing set";
  if (!IsPictureAttribute(a, green)) return "glyph in a colour the picture does not use";
  return "";
}

// The report a person reads when the artwork breaks a rule: one line a fault.
std::vector<std::string> CellFaults(const BlockCase& b) {
  std::vector<std::string> faults;
  for (int r = 0; r < ArtRows; ++r) {
    for (int c = 0; c < ArtColumns; ++c) {
      const TextCell& cell = b.block->cells[r][c];
      std::string fault = Fault(cell, r, b.green_allowed);
      if (fault.empty()) continue;
      char where[96];
      snprintf(where, sizeof where, "%s row %d column %d: character %02Xh, attribute %02Xh: ", b.name, r, c,
               cell.character, cell.attribute);
      faults.push_back(where + fault);
    }
  }
  return faults;
}

// What is wrong with the block's three-letter tag on row 8, or an empty string.
std::string TagFault(const BlockCase& b) {
  std::string tag;
  int first = -1, last = -1;
  for (int c = 0; c < ArtColumns; ++c) {
    const TextCell& cell = b.block->cells[8][c];
    if (!IsText(cell.character)) continue;
    if (cell.attribute != 0x46) return std::string(b.name) + ": a tag letter is not brown on red";
    tag += static_cast<char>(cell.character);
    if (first < 0) first = c;
    last = c;
  }
  if (tag.size() != 3) return std::string(b.name) + ": row 8 reads \"" + tag + "\", not three letters";
  if (last - first != 2) return std::string(b.name) + ": the tag's letters do not stand together";
  return "";
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The run of text characters on a row of the finished picture (both blocks).
std::string TextOnRow(int row, uint8_t* attribute) {
  std::string text;
  for (int c = 0; c < 2 * ArtColumns; ++c) {
    const TextCell& cell = c < ArtColumns ? LeftArt.cells[row][c] : RightArt.cells[row][c - ArtColumns];
    if (IsText(cell.character)) {
      text += static_cast<char>(cell.character);
      *attribute = cell.attribute;
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(Artwork, EveryCellUsesTheAllowedGlyphsAndColours) {
  for (const BlockCase& b : Blocks) EXPECT_EQ(Lines(CellFaults(b)), "");
}

TEST(Artwork, EachBlockCarriesAThreeLetterTagOnRow8) {
  for (const BlockCase& b : Blocks) EXPECT_EQ(TagFault(b), "");
}

// The report above on a copy of the left block broken on purpose, once in each
// way it knows: it names every broken cell and nothing else.
TEST(Artwork, ReportNamesEachCellOfABrokenBlock) {
  ArtBlock broken = LeftArt;
  broken.cells[3][5].attribute = 0x6A;   // light green, which only the right block may use
  broken.cells[5][2] = {'A', 0x04};       // text outside the signature rows
  broken.cells[8][3].attribute = 0x4E;    // a tag letter in yellow
  broken.cells[10][1] = {0xC4, 0x04};     // a line glyph, not a block one
  broken.cells[0][0].attribute = 0x17;    // a blank in a colour of its own
  const BlockCase b{"BrokenArt", &broken, false};
  EXPECT_EQ(Lines(CellFaults(b)),
            "BrokenArt row 0 column 0: character 20h, attribute 17h: space in a stray colour\n"
            "BrokenArt row 3 column 5: character DBh, attribute 6Ah: glyph in a colour the picture does not use\n"
            "BrokenArt row 5 column 2: character 41h, attribute 04h: text outside the signature rows or in the "
            "wrong colour\n"
            "BrokenArt row 8 column 3: character 4Ch, attribute 4Eh: text outside the signature rows or in the "
            "wrong colour\n"
            "BrokenArt row 10 column 1: character C4h, attribute 04h: glyph not in the drawing set\n");
  EXPECT_EQ(TagFault(b), "BrokenArt: a tag letter is not brown on red");
}

TEST(Artwork, ReportNamesABrokenTag) {
  ArtBlock apart = LeftArt, long_tag = LeftArt;
  apart.cells[8][5] = apart.cells[8][4];
  apart.cells[8][4] = {0xDB, 0x04};  // "VL L": the last letter moved one cell on
  long_tag.cells[8][5] = {'X', 0x46};
  EXPECT_EQ(TagFault({"Apart", &apart, false}), "Apart: the tag's letters do not stand together");
  EXPECT_EQ(TagFault({"Long", &long_tag, false}), "Long: row 8 reads \"VLLX\", not three letters");
}

TEST(Artwork, Row18IsSignedWithTheArtistsNameInRed) {
  uint8_t attribute = 0;
  EXPECT_EQ(TextOnRow(18, &attribute), "vell");
  EXPECT_EQ(attribute, 0x04);
}

// Share of the drawn area each text colour covers, counting what each glyph lights.
double Coverage(uint8_t c) {
  switch (c) {
    case 0xDB: return 1.0;
    case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xB1: return 0.5;
    case 0xB0: return 0.25;
    case 0xB2: return 0.75;
    case 0x20: return 0.0;
    default: return 0.3;  // the drop and the signature letters
  }
}

TEST(Artwork, TheCycledColoursCarryThePicture) {
  double area[16] = {};
  for (const BlockCase& b : Blocks) {
    for (const auto& row : b.block->cells) {
      for (const TextCell& cell : row) {
        double lit = Coverage(cell.character);
        area[cell.attribute & 0x0F] += lit;
        area[(cell.attribute >> 4) & 0x07] += 1.0 - lit;
      }
    }
  }
  double drawn = 0;
  for (int colour = 1; colour < 16; ++colour) drawn += area[colour];
  const double red = area[4] / drawn, brown = area[6] / drawn, yellow = area[14] / drawn;
  EXPECT_GT(red + brown + yellow, 0.97);
  // Body, shadow and light each hold a real part of it, the body the most.
  EXPECT_GT(red, brown);
  EXPECT_GT(red, yellow);
  EXPECT_GT(brown, 0.1);
  EXPECT_GT(yellow, 0.05);
  // Something is drawn over most of the 76 x 20 cells' width, not a small patch.
  EXPECT_GT(drawn, 0.3 * 2 * ArtRows * ArtColumns);
}

TEST(Artwork, StaysOnScreenWhenTheShowEnds) {
  model::Machine machine;
  machine.ScheduleKeySeconds(4.0, 0x1C0D);
  ASSERT_TRUE(run::RunShow(machine).exited);
  const model::Frame frame = machine.Snapshot();
  for (int r = 0; r < ArtRows; ++r) {
    const int row = r + 2;
    for (int c = 0; c < 2 * ArtColumns; ++c) {
      const int column = c + 2;
      if (row >= 20 && column >= 64) continue;  // where the credits are written
      const TextCell& cell = c < ArtColumns ? LeftArt.cells[r][c] : RightArt.cells[r][c - ArtColumns];
      const uint8_t* shown = frame.text + (row * ScreenColumns + column) * 2;
      ASSERT_TRUE(shown[0] == cell.character && shown[1] == cell.attribute)
          << "screen row " << row << " column " << column << "\n" << RenderAnsi(frame);
    }
  }
  // The signature is not hidden under the credits.
  std::string signature_row(reinterpret_cast<const char*>(frame.text) + 20 * RowBytes, RowBytes);
  std::string characters;
  for (int c = 0; c < 64; ++c) characters += signature_row[c * 2];
  EXPECT_NE(characters.find("vell"), std::string::npos) << ScreenRow(frame, 20);
}

}  // namespace
