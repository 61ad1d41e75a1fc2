// The host's idea of the sixteen text colours against what the software PC shows.
#include <gtest/gtest.h>

#include "host/colour_match.h"
#include "host/rgb8.h"
#include "platform/model/machine.h"

namespace {

// A terminal that reports no palette is drawn as a VGA at power-on would be:
// the host's default colours must be the machine's, level for level.
TEST(ColourMatch, DefaultTextColoursAreThePowerOnColoursOfTheMachine) {
  model::Frame shown = model::Machine().Snapshot();
  for (int c = 0; c < 16; ++c) {
    const model::Rgb& level = shown.colours[c];
    EXPECT_EQ(VgaTextColours[c], (Rgb8{Level8(level.red), Level8(level.green), Level8(level.blue)})) << "colour " << c;
  }
}

TEST(ColourMatch, NearestTextColourFindsEachDefaultColourItself) {
  for (int c = 0; c < 16; ++c) EXPECT_EQ(NearestTextColour(VgaTextColours[c], 16), c);
  // Backgrounds have eight: bright white falls to light grey.
  EXPECT_EQ(NearestTextColour(VgaTextColours[15], 8), 7);
}

}  // namespace
