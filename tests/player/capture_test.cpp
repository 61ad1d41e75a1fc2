// The Linux console's screen as the player captures it, from a folder of fake
// console devices where no real console is at hand.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "player/capture.h"

namespace {

constexpr int Rows = 25, Columns = 80;

// A console's vcsa: rows, columns, cursor, then character and attribute per cell.
std::string Vcsa(int rows, int columns, char fill, uint8_t attribute) {
  std::string v = {static_cast<char>(rows), static_cast<char>(columns), 0, 0};
  for (int i = 0; i < rows * columns; ++i) {
    v += fill;
    v += static_cast<char>(attribute);
  }
  return v;
}

// Its vcsu: a 32-bit character per cell.
std::string Vcsu(int rows, int columns, const std::vector<uint32_t>& first) {
  std::string u(static_cast<size_t>(rows * columns) * 4, '\0');
  for (int i = 0; i < rows * columns; ++i) {
    uint32_t ch = i < static_cast<int>(first.size()) ? first[i] : ' ';
    memcpy(&u[static_cast<size_t>(i) * 4], &ch, 4);
  }
  return u;
}

class FakeConsoles : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/drip-consoles-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    memset(cells_, 0xEE, sizeof cells_);
  }
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  void Put(const std::string& name, const std::string& contents) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(contents.data(), 1, contents.size(), f), contents.size());
    fclose(f);
    files_.push_back(path);
  }
  bool Capture(const std::string& tty) { return CaptureConsole(tty.c_str(), dir_, cells_); }
  uint8_t Character(int row, int column) const { return cells_[(row * Columns + column) * 2]; }
  uint8_t Attribute(int row, int column) const { return cells_[(row * Columns + column) * 2 + 1]; }
  bool AllBlank() const {
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Columns; ++c)
        if (Character(r, c) != ' ' || Attribute(r, c) != 0x07) return false;
    return true;
  }

  std::string dir_;
  std::vector<std::string> files_;
  uint8_t cells_[ScreenTextBytes];
};

TEST_F(FakeConsoles, TheConsoleBehindTheTerminalGivesItsCellsAndItsCharacters) {
  Put("vcsa1", Vcsa(Rows, Columns, 'o', 0x07));
  Put("vcsa12", Vcsa(Rows, Columns, 'x', 0x1E));
  // The font's glyph numbers in vcsa; what they show in vcsu.
  Put("vcsu12", Vcsu(Rows, Columns, {0x2588, 0xE9, 'k'}));
  ASSERT_TRUE(Capture(dir_ + "/tty12"));
  EXPECT_EQ(Character(0, 0), 0xDB);  // the full block in CP437
  EXPECT_EQ(Character(0, 1), 0x82);  // é
  EXPECT_EQ(Character(0, 2), 'k');
  EXPECT_EQ(Character(0, 3), ' ');
  EXPECT_EQ(Attribute(0, 0), 0x1E);
  EXPECT_EQ(Attribute(Rows - 1, Columns - 1), 0x1E);
}

TEST_F(FakeConsoles, WithoutItsCharactersTheConsolesOwnBytesAreTaken) {
  Put("vcsa2", Vcsa(Rows, Columns, 'x', 0x4F));
  ASSERT_TRUE(Capture(dir_ + "/tty2"));
  EXPECT_EQ(Character(0, 0), 'x');
  EXPECT_EQ(Character(Rows - 1, Columns - 1), 'x');
  EXPECT_EQ(Attribute(12, 40), 0x4F);
}

TEST_F(FakeConsoles, ContentsThatAreNoConsolesLeaveABlankScreen) {
  std::string v = Vcsa(Rows, Columns, 'x', 0x4F);
  Put("vcsa3", v.substr(0, v.size() / 2));
  EXPECT_FALSE(Capture(dir_ + "/tty3"));
  EXPECT_TRUE(AllBlank());
}

// Terminals that are no virtual console of their own, with a console's
// contents beside them that must not be taken for theirs.
class NoConsole : public FakeConsoles, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoConsole, GivesNoText) {
  for (const char* n : {"0", "1", "S0", "1a"}) Put(std::string("vcsa") + n, Vcsa(Rows, Columns, 'x', 0x4F));
  std::string name = GetParam();
  EXPECT_FALSE(Capture(name.rfind("/", 0) == 0 ? name : dir_ + "/" + name)) << name;
  EXPECT_TRUE(AllBlank());
}

INSTANTIATE_TEST_SUITE_P(Terminals, NoConsole,
                         ::testing::Values("tty",      // the process's own terminal, whatever it is
                                           "tty0",     // the console in front, not one of its own
                                           "ttyS0",    // a serial line
                                           "tty1a",    // no console's name
                                           "pts/1",    // a pseudo-terminal
                                           "tty5",     // a console with nothing to read
                                           "/nowhere/tty1"));  // a console outside the folder

TEST_F(FakeConsoles, NoTerminalNameGivesNoText) {
  EXPECT_FALSE(CaptureConsole(nullptr, dir_, cells_));
  EXPECT_TRUE(AllBlank());
}

}  // namespace
