// The helpers that show a frame to a person: characters and colours as seen.
#include <gtest/gtest.h>

#include <string>

#include "platform/model/machine.h"
#include "tests/support/screen.h"

namespace {

model::Frame BlankFrame() {
  model::Frame frame;
  for (int i = 0; i < model::TextBytes; i += 2) {
    frame.text[i] = 0x20;
    frame.text[i + 1] = 0x07;
  }
  frame.colours[4] = {63, 0, 0};
  frame.colours[6] = {42, 21, 0};
  frame.colours[7] = {42, 42, 42};
  return frame;
}

TEST(ScreenHelpers, ScreenRowGivesTheGlyphsAsUtf8) {
  model::Frame frame = BlankFrame();
  const uint8_t glyphs[] = {'v', 0xDB, 0xDF, 0xB0, 0x00};
  for (int i = 0; i < 5; ++i) frame.text[(3 * 80 + 10 + i) * 2] = glyphs[i];
  const std::string row = ScreenRow(frame, 3);
  EXPECT_EQ(row, std::string(10, ' ') + "v█▀░ " + std::string(65, ' '));
  EXPECT_EQ(ScreenRow(frame, 4), std::string(80, ' '));
}

TEST(ScreenHelpers, RenderAnsiColoursEachCellFromTheFrame) {
  model::Frame frame = BlankFrame();
  frame.text[(0 * 80 + 1) * 2] = 0xDC;
  frame.text[(0 * 80 + 1) * 2 + 1] = 0x64;  // red on brown
  const std::string ansi = RenderAnsi(frame);
  // One line per screen row.
  int lines = 0;
  for (char c : ansi) lines += c == '\n';
  EXPECT_EQ(lines, 25);
  // Grey on black, then red (6-bit 63 -> 255) on brown (42, 21 -> 170, 85) for the half block.
  const std::string first = ansi.substr(0, ansi.find('\n'));
  EXPECT_EQ(first.find("\x1b[0;38;2;170;170;170;48;2;0;0;0m "), 0u) << first;
  EXPECT_NE(first.find("\x1b[0;38;2;255;0;0;48;2;170;85;0m▄"), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 4), "\x1b[0m");
}

}  // namespace
