// The picture a front end keeps, redrawn only as far as each frame changed,
// against the picture drawn whole from that frame; and the blink of the
// cursor on the screen a show leaves.
#include "raster/frame_change.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "host/sample_screen.h"
#include "raster/cursor_blink.h"
#include "run/show.h"

namespace {

using raster::Change;

// A font whose every glyph line differs from its neighbours'.
raster::Font MadeUpFont() {
  raster::Font font;
  for (int code = 0; code < 256; ++code)
    for (int line = 0; line < raster::GlyphHeight; ++line)
      font.glyphs[code][line] = static_cast<uint8_t>(code * 37 + line * 11);
  return font;
}

// Every retrace of a show drawn both ways, the key half a second into the cycling.
struct BothWays : model::Observer {
  BothWays() : key(500000000) {}
  void OnRetrace(const model::Frame& frame) override {
    Change change = tracker.Next(frame);
    ++seen[static_cast<int>(change)];
    raster::Redraw(change, frame, font, kept);
    raster::Render(frame, font, whole);
    if (kept.dots != whole.dots || memcmp(kept.colours, whole.colours, sizeof kept.colours) != 0) {
      ADD_FAILURE() << "frame " << frame.number << " differs from its picture drawn whole";
      ++differing;
    }
  }
  void PumpKeyboard(model::Machine& machine, bool) override { key.Look(machine); }

  raster::Font font = MadeUpFont();
  raster::FrameChange tracker;
  raster::Picture kept, whole;
  run::KeyIntoCycling key;
  int seen[3] = {};
  int differing = 0;
};

TEST(FrameChange, RedrawingWhatChangedGivesEveryFramesPicture) {
  for (run::Style style : {run::Style::Flashing, run::Style::Gentle}) {
    BothWays both;
    model::Machine machine;
    uint8_t cells[ScreenTextBytes];
    SampleScreen(cells);
    machine.LoadText(cells, ScreenTextBytes);
    machine.SetObserver(&both);
    machine.StopAfter(120000000000);
    ASSERT_TRUE(run::RunShow(machine, style).exited);
    EXPECT_EQ(both.differing, 0);
    // The melt draws new dots, the cycling only new colours.
    EXPECT_GT(both.seen[static_cast<int>(Change::Dots)], 10);
    EXPECT_GT(both.seen[static_cast<int>(Change::Colours)], 10);
  }
}

TEST(FrameChange, TheFirstFrameIsDrawnWholeAndEachNextAsFarAsItChanged) {
  raster::FrameChange tracker;
  model::Frame frame;
  EXPECT_EQ(tracker.Next(frame), Change::Dots);
  EXPECT_EQ(tracker.Next(frame), Change::None);
  frame.border = {63, 0, 0};
  EXPECT_EQ(tracker.Next(frame), Change::Colours);
  frame.cursor_visible = true;
  EXPECT_EQ(tracker.Next(frame), Change::Dots);
}

// The cursor shows for 8 retraces and hides for 8, counted from power-on.
TEST(CursorBlink, EightRetracesShownEightNot) {
  model::Frame last;
  last.number = 1000;  // 1000 / 8 = 125, odd: hidden until 1008
  last.cursor_visible = true;
  std::string seen;
  for (uint64_t after = 0; after < 24; ++after) seen += raster::BlinkingAfter(last, after).cursor_visible ? '#' : '.';
  EXPECT_EQ(seen, "........########........");
  EXPECT_EQ(raster::BlinkingAfter(last, 9).number, 1009u);
  EXPECT_EQ(raster::NextBlinkAfter(last, 0), 8u);
  EXPECT_EQ(raster::NextBlinkAfter(last, 8), 16u);
  EXPECT_EQ(raster::NextBlinkAfter(last, 15), 16u);
}

TEST(CursorBlink, AHiddenCursorStaysHidden) {
  model::Frame last;
  last.number = 1008;
  for (uint64_t after = 0; after < 16; ++after) EXPECT_FALSE(raster::BlinkingAfter(last, after).cursor_visible);
}

}  // namespace
