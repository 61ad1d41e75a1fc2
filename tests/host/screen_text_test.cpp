// The screen the user had, from text, ANSI art, tmux captures and the console.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "host/screen_text.h"

namespace {

// A text screen as the parsers fill it: 25 rows of 80 cells, row by row, each a character byte
// followed by its attribute byte. The cells start uninitialised, so a test that reads one relies
// on the parser having written it, even where the input has no text.
struct Screen {
  uint8_t cells[ScreenTextBytes];
  // Gives the characters of a row without its trailing spaces, so a blank row compares equal to
  // "". Colours don't show here and need Attribute.
  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(cells[(row * 80 + c) * 2]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Rows and columns count from 0 here but from 1 in escape sequences: ESC[3;5H is row 2, column
  // 4, at byte (2 * 80 + 4) * 2 = 328.
  uint8_t Character(int row, int column) const { return cells[(row * 80 + column) * 2]; }
  uint8_t Attribute(int row, int column) const { return cells[(row * 80 + column) * 2 + 1]; }
};

// Uses EXPECT because gtest's ASSERT macros can't return from a function that gives a value. After
// a failed parse the test therefore goes on with whatever the cells hold.
Screen Parse(const std::string& text) {
  Screen s;
  std::string error;
  EXPECT_TRUE(ParseScreenText(text, s.cells, error)) << error;
  return s;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The attribute has the background in its high four bits and the foreground in its low four: 0x1A
// is colour 10 on colour 1.
struct CellCase {
  const char* name;
  std::string text;
  int row, column;
  uint8_t character, attribute;
};

class Cells : public ::testing::TestWithParam<CellCase> {};

TEST_P(Cells, LandWhereATerminalPutsThem) {
  const CellCase& c = GetParam();
  Screen s = Parse(c.text);
  EXPECT_EQ(s.Character(c.row, c.column), c.character);
  EXPECT_EQ(s.Attribute(c.row, c.column), c.attribute);
}

// ANSI and VGA number red and blue the other way round, so 31 gives VGA 4, and bold adds 8 to make
// 0x0C. Backgrounds have eight colours only, so 101 lands on 6, the nearest. Of 85 letters, 80
// fill row 0 and the last is at row 1, column 4; exactly 80 and a newline must not skip a row.
// With 31 zeros before it, the red is parameter 32 and counts; with 32 zeros it is dropped. The
// million-parameter cases check the sequence after the long one, which must still be obeyed.
INSTANTIATE_TEST_SUITE_P(
    Text, Cells,
    ::testing::Values(
        CellCase{"plain", "hello\nworld", 1, 4, 'd', 0x07},
        CellCase{"crlf", "ab\r\ncd", 1, 1, 'd', 0x07},
        CellCase{"bold_red_is_light_red", "\x1B[1;31mA", 0, 0, 'A', 0x0C},
        CellCase{"blue_background", "\x1B[44mB", 0, 0, 'B', 0x17},
        CellCase{"bright_foreground", "\x1B[44;92mC", 0, 0, 'C', 0x1A},
        CellCase{"reset", "\x1B[31;44mx\x1B[0mD", 0, 1, 'D', 0x07},
        CellCase{"reverse", "\x1B[7mR", 0, 0, 'R', 0x70},
        CellCase{"bright_background_nearest_of_eight", "\x1B[101mX", 0, 0, 'X', 0x67},
        CellCase{"colour_256_system", "\x1B[38;5;12mY", 0, 0, 'Y', 0x09},
        CellCase{"colour_256_cube_white", "\x1B[38;5;231mW", 0, 0, 'W', 0x0F},
        CellCase{"truecolour", "\x1B[38;2;0;170;0;48;2;0;0;170mG", 0, 0, 'G', 0x12},
        CellCase{"truecolour_colons", "\x1B[38:2::170:85:0mO", 0, 0, 'O', 0x06},
        CellCase{"cp437_blocks", "\xDB\xDB\xB0", 0, 2, 0xB0, 0x07},
        CellCase{"utf8_block", "\xE2\x96\x88\xE2\x96\x91", 0, 1, 0xB0, 0x07},
        CellCase{"utf8_quote_falls_back", "\xE2\x80\x99", 0, 0, '\'', 0x07},
        CellCase{"wraps_at_80", std::string(85, 'a'), 1, 4, 'a', 0x07},
        CellCase{"no_wrap_before_newline", std::string(80, 'a') + "\nb", 1, 0, 'b', 0x07},
        CellCase{"tab", "a\tb", 0, 8, 'b', 0x07},
        CellCase{"cursor_position", "\x1B[3;5HX", 2, 4, 'X', 0x07},
        CellCase{"cursor_forward", "a\x1B[10Cb", 0, 11, 'b', 0x07},
        CellCase{"erase_line_in_colour", "abc\x1B[44m\r\x1B[K", 0, 1, ' ', 0x17},
        CellCase{"title_ignored", "\x1B]0;title\aT", 0, 0, 'T', 0x07},
        CellCase{"charset_ignored", "\x1B(BQ", 0, 0, 'Q', 0x07},
        // Only the first 32 parameters of a sequence count; the rest are read and dropped.
        CellCase{"parameter_32_counts", "\x1B[" + Repeat("0;", 31) + "31mP", 0, 0, 'P', 0x04},
        CellCase{"parameter_33_dropped", "\x1B[" + Repeat("0;", 32) + "31mP", 0, 0, 'P', 0x07},
        CellCase{"a_million_parameters", "\x1B[" + Repeat(";", 1 << 20) + "31mA\x1B[32mB", 0, 1, 'B', 0x02},
        CellCase{"a_million_sub_parameters", "\x1B[38" + Repeat(":", 1 << 20) + "mA\x1B[32mB", 0, 1, 'B', 0x02}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

// Starts at byte 2 because the "x" takes the first cell.
TEST(ScreenText, UnusedCellsAreSpacesInLightGrey) {
  Screen s = Parse("x");
  for (int i = 2; i < ScreenTextBytes; i += 2) {
    ASSERT_EQ(s.cells[i], ' ') << i;
    ASSERT_EQ(s.cells[i + 1], 0x07) << i;
  }
}

TEST(ScreenText, LongOutputShowsItsLastRowsAsAfterScrolling) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  Screen s = Parse(text);
  EXPECT_EQ(s.Row(0), "line 5");
  EXPECT_EQ(s.Row(24), "line 29");
}

TEST(ScreenText, SauceRecordIsIgnored) {
  // Seven bytes of signature and version plus 121 of padding make the 128 bytes of a SAUCE record.
  // It has to be found at the end of the text with or without the 0x1A before it.
  std::string sauce = "SAUCE00" + std::string(121, ' ');
  Screen with_eof = Parse("art\x1A" + sauce);
  EXPECT_EQ(with_eof.Row(0), "art");
  for (int r = 1; r < 25; ++r) EXPECT_EQ(with_eof.Row(r), "") << r;
  Screen without_eof = Parse("art" + sauce);
  EXPECT_EQ(without_eof.Row(0), "art");
}

// Erasing in reverse bright white, over a screen whose every row is full of
// one letter ('a' at the top): the cells erased, from and to in reading order.
struct EraseCase {
  const char* name;
  std::string erase;  // sent at row 4, column 6, in that colour
  // Counted from 0 with both ends included, so the cursor's row 4, column 6 is 3, 5 here.
  int first_row, first_column, last_row, last_column;
};

class Erase : public ::testing::TestWithParam<EraseCase> {};

// Places each row by cursor position instead of newlines, so filling the last column of row 25
// does not scroll the top row away.
std::string FullRows() {
  std::string text;
  for (int r = 0; r < 25; ++r) text += "\x1B[" + std::to_string(r + 1) + ";1H" + std::string(80, static_cast<char>('a' + r));
  return text;
}

TEST_P(Erase, LeavesSpacesInTheColourOfTheTimeAndTouchesNothingElse) {
  const EraseCase& c = GetParam();
  // The colour is set after the letters are written, so cells the erase leaves alone still have
  // 0x07 and any cell it touches shows by its attribute too.
  Screen s = Parse(FullRows() + "\x1B[7;97m\x1B[4;6H" + c.erase);
  for (int r = 0; r < 25; ++r)
    for (int col = 0; col < 80; ++col) {
      // A cell's place in reading order turns an erase over several rows into one range: "above"
      // covers 0 to 3 * 80 + 5 = 245.
      int at = r * 80 + col;
      bool erased = at >= c.first_row * 80 + c.first_column && at <= c.last_row * 80 + c.last_column;
      ASSERT_EQ(s.Character(r, col), erased ? ' ' : 'a' + r) << r << "," << col;
      // Reverse bright white: black on the nearest background to white, light grey.
      ASSERT_EQ(s.Attribute(r, col), erased ? 0x70 : 0x07) << r << "," << col;
    }
}

// The cursor's own cell is erased in both directions, so "below" starts and "above" ends at 3, 5.
// The repeated case moves to the top left first, which is why its range is the whole screen.
INSTANTIATE_TEST_SUITE_P(
    InReverse, Erase,
    ::testing::Values(EraseCase{"below", "\x1B[J", 3, 5, 24, 79}, EraseCase{"above", "\x1B[1J", 0, 0, 3, 5},
                      EraseCase{"all", "\x1B[2J", 0, 0, 24, 79}, EraseCase{"line_right", "\x1B[K", 3, 5, 3, 79},
                      EraseCase{"line_left", "\x1B[1K", 3, 0, 3, 5}, EraseCase{"line", "\x1B[2K", 3, 0, 3, 79},
                      EraseCase{"a_thousand_times_from_the_top", "\x1B[H" + Repeat("\x1B[J", 1000), 0, 0, 24, 79}),
    [](const ::testing::TestParamInfo<EraseCase>& info) { return info.param.name; });

// A letter written in an erased row leaves the rest of it as erased.
TEST(ScreenText, LetterInAnErasedRowKeepsTheRestErased) {
  // The reset comes after the erase, so the A gets 0x07 while its neighbours must keep the 0x70
  // they were erased with.
  Screen s = Parse(FullRows() + "\x1B[7;97m\x1B[2J\x1B[0m\x1B[3;5HA");
  for (int col = 0; col < 80; ++col) {
    EXPECT_EQ(s.Character(2, col), col == 4 ? 'A' : ' ') << col;
    EXPECT_EQ(s.Attribute(2, col), col == 4 ? 0x07 : 0x70) << col;
  }
}

// Rows erased whole keep their colour as they scroll up; the row that comes in is blank in light grey.
TEST(ScreenText, ErasedRowsScrollWithTheirColour) {
  // The newline on row 25 scrolls by one: rows 0 to 23 are erased rows moved up. Reverse is still
  // on, so the x gets 0x70, but the rest of the new row does not take the current colour as an
  // erase would.
  Screen s = Parse(FullRows() + "\x1B[7;97m\x1B[2J\x1B[25;1H\nx");
  for (int col = 0; col < 80; ++col) {
    EXPECT_EQ(s.Attribute(0, col), 0x70) << col;
    EXPECT_EQ(s.Attribute(23, col), 0x70) << col;
    EXPECT_EQ(s.Character(24, col), col == 0 ? 'x' : ' ') << col;
    EXPECT_EQ(s.Attribute(24, col), col == 0 ? 0x70 : 0x07) << col;
  }
}

// The last member is only a fragment to look for in the error, so the rest of the message may
// change freely.
struct BadCase {
  const char* name;
  std::string text;
  const char* says;
};

class BadText : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadText, IsRefusedWithAReason) {
  uint8_t cells[ScreenTextBytes];
  std::string error;
  EXPECT_FALSE(ParseScreenText(GetParam().text, cells, error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// The NUL case gives its length, since a string built from the literal alone would stop at the NUL
// and be valid text. An escape sequence that the input ends in is an error, not something to drop.
INSTANTIATE_TEST_SUITE_P(
    Broken, BadText,
    ::testing::Values(BadCase{"nul_bytes", std::string("ab\0cd", 5), "NUL"},
                      BadCase{"cut_csi", "abc\x1B[31", "cut off"},
                      BadCase{"cut_osc", "\x1B]0;title", "cut off"},
                      BadCase{"lone_escape", "abc\x1B", "cut off"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST(TmuxCapture, KeepsTheTopLeft80x25WithoutWrapping) {
  // The first line is 20 characters too wide. If they wrapped, "second" would move down to row 2.
  std::string text = std::string(100, 'x') + "\n\x1B[31msecond\x1B[39m\n";
  // Makes 40 lines in all. A capture keeps the top 25, where ParseScreenText would keep the last,
  // so row 24 must read "row 24".
  for (int i = 2; i < 40; ++i) text += "row " + std::to_string(i) + "\n";
  Screen s;
  std::string error;
  ASSERT_TRUE(ParseTmuxCapture(text, s.cells, error)) << error;
  EXPECT_EQ(s.Row(0), std::string(80, 'x'));
  EXPECT_EQ(s.Row(1), "second");
  EXPECT_EQ(s.Attribute(1, 0), 0x04);
  EXPECT_EQ(s.Row(24), "row 24");
}

// Neither character has a glyph, so each becomes a question mark with a space in its second cell.
// That keeps the exclamation mark at column 4, where the terminal had it.
TEST(TmuxCapture, WideCharactersTakeTwoCells) {
  Screen s;
  std::string error;
  ASSERT_TRUE(ParseTmuxCapture("\xE6\x97\xA5\xE6\x9C\xAC!", s.cells, error)) << error;
  EXPECT_EQ(s.Row(0), "? ? !");
}

TEST(TmuxCapture, TruecolourMapsToTheNearestOfTheUsersColours) {
  // A user whose "red" is orange: an orange cell is their red, not brown.
  Rgb8 palette[16];
  // The palette is in VGA attribute order, so entry 4 is red. The cell's 250, 130, 10 is only 5, 2
  // and 10 away from the orange put there.
  for (int c = 0; c < 16; ++c) palette[c] = VgaTextColours[c];
  palette[4] = Rgb8{0xFF, 0x80, 0x00};
  Screen s;
  std::string error;
  ASSERT_TRUE(ParseTmuxCapture("\x1B[38;2;250;130;10mo", s.cells, error, palette)) << error;
  EXPECT_EQ(s.Attribute(0, 0), 0x04);
}

// Builds the contents of a vcsa device: a four-byte header with rows, columns and the cursor's
// position, then a character and an attribute for each cell. Rows and columns must fit in a byte.
std::string Vcsa(int rows, int columns, char fill) {
  std::string v;
  v += static_cast<char>(rows);
  v += static_cast<char>(columns);
  v += '\0';
  v += '\0';
  for (int i = 0; i < rows * columns; ++i) {
    v += fill;
    v += static_cast<char>(0x1F);
  }
  return v;
}

TEST(Vcsa, KeepsCharactersAndAttributesOfTheTopLeft) {
  std::string v = Vcsa(30, 100, 'v');
  // Source rows are 100 cells wide, so row 1, column 2 is cell 102, at byte 4 + 204 = 208. A
  // parser stepping by 80 would miss it.
  v[4 + (1 * 100 + 2) * 2] = 'Q';
  v[4 + (1 * 100 + 2) * 2 + 1] = static_cast<char>(0x4E);
  Screen s;
  std::string error;
  ASSERT_TRUE(ParseVcsa(v, "", s.cells, error)) << error;
  EXPECT_EQ(s.Character(1, 2), 'Q');
  EXPECT_EQ(s.Attribute(1, 2), 0x4E);
  EXPECT_EQ(s.Row(24), std::string(80, 'v'));
}

TEST(Vcsa, UnicodeContentsGiveTheGlyph) {
  std::string v = Vcsa(25, 80, '?');
  // The Unicode contents have no header, just a 32-bit code in host byte order for each cell.
  std::string u(25 * 80 * 4, '\0');
  for (int i = 0; i < 25 * 80; ++i) {
    uint32_t ch = i == 0 ? 0x2588 : ' ';
    memcpy(&u[i * 4], &ch, 4);
  }
  Screen s;
  std::string error;
  ASSERT_TRUE(ParseVcsa(v, u, s.cells, error)) << error;
  // The vcsa bytes hold a question mark in every cell, so the full block 0xDB can only come from
  // U+2588.
  EXPECT_EQ(s.Character(0, 0), 0xDB);
  EXPECT_EQ(s.Character(0, 1), ' ');
}

TEST(Vcsa, ShortContentsAreRefused) {
  Screen s;
  std::string error;
  // The header promises 25 by 80 cells, 4 + 4000 bytes, but only 100 bytes are passed.
  EXPECT_FALSE(ParseVcsa(Vcsa(25, 80, 'a').substr(0, 100), "", s.cells, error));
  EXPECT_FALSE(error.empty());
}

// Writes temporary screen files and removes them in TearDown, which gtest runs even when an ASSERT
// ends the test early.
class ScreenFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& contents) {
    // A writable array, because mkstemp puts the real name over the X's in place.
    char name[] = "/tmp/drip-screen-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
    paths_.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const std::string& p : paths_) unlink(p.c_str());
  }
  std::vector<std::string> paths_;
};

TEST_F(ScreenFile, ReadsAnsiArt) {
  // Bold yellow is 6 + 8 = 14 and the red background is 4, which gives 0x4E. The two blocks and
  // the space are the three characters skipped before "ok".
  std::string path = Write("\x1B[0;1;33;41m\xDC\xDC\x1B[0m ok\r\n");
  Screen s;
  std::string error;
  ASSERT_TRUE(LoadScreenFile(path, s.cells, error)) << error;
  EXPECT_EQ(s.Character(0, 0), 0xDC);
  EXPECT_EQ(s.Attribute(0, 0), 0x4E);
  EXPECT_EQ(s.Row(0).substr(3), "ok");
}

TEST_F(ScreenFile, ErrorsNameTheFileAndTheReason) {
  Screen s;
  std::string error;
  EXPECT_FALSE(LoadScreenFile("/nonexistent/screen.ans", s.cells, error));
  EXPECT_EQ(error, "/nonexistent/screen.ans: No such file or directory");
  EXPECT_FALSE(LoadScreenFile("/tmp", s.cells, error));
  EXPECT_EQ(error, "/tmp: is a directory");
  // The literal is split because E is a hex digit and would join the \x7F. The length of 7 keeps
  // the three NULs.
  std::string binary = Write(std::string("\x7F" "ELF\0\0\0", 7));
  EXPECT_FALSE(LoadScreenFile(binary, s.cells, error));
  EXPECT_EQ(error, binary + ": not a text file (it holds NUL bytes)");
}

}  // namespace
