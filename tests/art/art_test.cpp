// The artwork's drawing rules, the signature, the cycled colours carrying the
// picture, and the artwork left on screen when the show ends.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "intro/art_rules.h"
#include "intro/intro.h"
#include "platform/model/machine.h"
#include "run/show.h"
#include "tests/support/screen.h"

namespace {

constexpr TextCell Ground{0x20, 0x0F};

void Write(ArtBlock& block, int row, int column, const char* text, uint8_t attribute) {
  for (int i = 0; text[i]; ++i) block.cells[row][column + i] = {uint8_t(text[i]), attribute};
}

// The smallest artwork that keeps every rule: ground, a few drawn cells, the
// two tags on row 8 and one signature word on row 18.
struct Art {
  ArtBlock left, right;
  Art() {
    for (ArtBlock* block : {&left, &right})
      for (auto& row : block->cells)
        for (TextCell& cell : row) cell = Ground;
    left.cells[3][5] = {0xDB, 0x04};
    left.cells[4][5] = {0xDC, 0x46};
    right.cells[2][14] = {0xDE, 0x6A};  // the glint, right block only
    Write(left, 8, 3, "TAG", 0x46);
    Write(right, 8, 18, "DRP", 0x46);
    Write(left, 18, 1, "sig", 0x04);
  }
};

struct RuleCase {
  const char* what;
  bool real_blocks;  // starts from LeftArt and RightArt, else from the small Art
  void (*change)(ArtBlock& left, ArtBlock& right);
  ArtFault expected;
};

constexpr ArtFault Kept{ArtRule::None, false, 0, 0};

const RuleCase RuleCases[] = {
    {"the small artwork", false, [](ArtBlock&, ArtBlock&) {}, Kept},
    {"the show's artwork", true, [](ArtBlock&, ArtBlock&) {}, Kept},
    {"a blank in a picture colour", false, [](ArtBlock& l, ArtBlock&) { l.cells[1][1].attribute = 0x46; }, Kept},
    {"every drawing glyph in yellow on brown", false,
     [](ArtBlock&, ArtBlock& r) {
       const uint8_t glyphs[] = {0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFE, 0xB0, 0xB1, 0xB2};
       for (int i = 0; i < 9; ++i) r.cells[5][i] = {glyphs[i], 0x6E};
     },
     Kept},
    {"a signature word running on into the right block", false,
     [](ArtBlock& l, ArtBlock& r) {
       Write(l, 18, 1, "   ", 0x0F);
       Write(l, 18, 35, "sig", 0x04);
       Write(r, 18, 0, "ned", 0x04);
     },
     Kept},
    {"a letter outside the tag and signature rows", false, [](ArtBlock& l, ArtBlock&) { l.cells[5][2] = {'A', 0x04}; },
     {ArtRule::StrayText, false, 5, 2}},
    {"a signature in the show's artwork moved up a row", true,
     [](ArtBlock& l, ArtBlock&) { l.cells[17][2] = l.cells[18][2]; },
     {ArtRule::StrayText, false, 17, 2}},
    {"a tag letter in yellow", false, [](ArtBlock& l, ArtBlock&) { l.cells[8][4].attribute = 0x4E; },
     {ArtRule::TextColour, false, 8, 4}},
    {"a signature letter in brown on red", false, [](ArtBlock& l, ArtBlock&) { l.cells[18][2].attribute = 0x46; },
     {ArtRule::TextColour, false, 18, 2}},
    {"a line glyph, not a block one", false, [](ArtBlock&, ArtBlock& r) { r.cells[10][1] = {0xC4, 0x04}; },
     {ArtRule::StrayGlyph, true, 10, 1}},
    {"a zeroed cell", false, [](ArtBlock& l, ArtBlock&) { l.cells[19][37] = {0x00, 0x00}; },
     {ArtRule::StrayGlyph, false, 19, 37}},
    {"light green in the left block", false, [](ArtBlock& l, ArtBlock&) { l.cells[3][5].attribute = 0x6A; },
     {ArtRule::GlyphColour, false, 3, 5}},
    {"a glyph in the ground's colour", false, [](ArtBlock&, ArtBlock& r) { r.cells[4][4] = {0xDB, 0x0F}; },
     {ArtRule::GlyphColour, true, 4, 4}},
    {"a blank in a colour of its own", false, [](ArtBlock& l, ArtBlock&) { l.cells[0][0].attribute = 0x17; },
     {ArtRule::SpaceColour, false, 0, 0}},
    {"a tag of four letters", false, [](ArtBlock& l, ArtBlock&) { l.cells[8][6] = {'X', 0x46}; },
     {ArtRule::TagLength, false, ArtTagRow, -1}},
    {"a tag of two letters in the show's artwork", true,
     [](ArtBlock&, ArtBlock& r) {
       for (TextCell& cell : r.cells[ArtTagRow])
         if (art_rules::IsText(cell.character)) cell = {0xDB, 0x04};
       Write(r, ArtTagRow, 20, "IP", 0x46);
     },
     {ArtRule::TagLength, true, ArtTagRow, -1}},
    {"a tag with its last letter a cell apart", false,
     [](ArtBlock& l, ArtBlock&) {
       l.cells[8][6] = l.cells[8][5];
       l.cells[8][5] = {0xDB, 0x04};
     },
     {ArtRule::TagApart, false, ArtTagRow, -1}},
    {"no signature", false, [](ArtBlock& l, ArtBlock&) { Write(l, 18, 1, "   ", 0x0F); },
     {ArtRule::SignatureWords, false, ArtSignatureRow, -1}},
    {"a second signature word in the right block", false, [](ArtBlock&, ArtBlock& r) { Write(r, 18, 10, "x", 0x04); },
     {ArtRule::SignatureWords, false, ArtSignatureRow, -1}},
};

const char* RuleName(ArtRule rule) {
  switch (rule) {
    case ArtRule::None: return "none";
    case ArtRule::StrayText: return "stray text";
    case ArtRule::TextColour: return "text colour";
    case ArtRule::StrayGlyph: return "stray glyph";
    case ArtRule::GlyphColour: return "glyph colour";
    case ArtRule::SpaceColour: return "space colour";
    case ArtRule::TagLength: return "tag length";
    case ArtRule::TagApart: return "tag apart";
    case ArtRule::SignatureWords: return "signature words";
  }
  return "?";
}

std::string Describe(const ArtFault& f) {
  if (f.rule == ArtRule::None) return "none";
  return std::string(RuleName(f.rule)) + (f.right_block ? " in the right block" : " in the left block") +
         " at row " + std::to_string(f.row) + " column " + std::to_string(f.column);
}

// The run of text characters on a row of the finished picture (both blocks).
std::string TextOnRow(int row, uint8_t* attribute) {
  std::string text;
  for (int c = 0; c < 2 * ArtColumns; ++c) {
    const TextCell& cell = c < ArtColumns ? LeftArt.cells[row][c] : RightArt.cells[row][c - ArtColumns];
    if (art_rules::IsText(cell.character)) {
      text += static_cast<char>(cell.character);
      *attribute = cell.attribute;
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The check the build runs on the artwork, on blocks broken one rule at a
// time (and on a few that bend without breaking): it names that rule and where.
TEST(Artwork, TheDrawingRulesNameWhatABrokenBlockBreaks) {
  for (const RuleCase& c : RuleCases) {
    const Art small;
    ArtBlock left = c.real_blocks ? LeftArt : small.left;
    ArtBlock right = c.real_blocks ? RightArt : small.right;
    c.change(left, right);
    EXPECT_EQ(Describe(CheckArt(left, right)), Describe(c.expected)) << c.what;
  }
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
  for (const ArtBlock* block : {&LeftArt, &RightArt}) {
    for (const auto& row : block->cells) {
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
