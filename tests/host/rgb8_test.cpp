// DAC levels in 8 bits: the nearest value both ways, as terminals and images get them.
#include <gtest/gtest.h>

#include <cmath>

#include "host/rgb8.h"

namespace {

TEST(Levels, SixBitsToEightRoundToTheNearest) {
  for (int level = 0; level < 64; ++level)
    EXPECT_EQ(Level8(static_cast<uint8_t>(level)), std::lround(level * 255.0 / 63.0)) << level;
  EXPECT_EQ(Level8(1), 4);  // 4.05, where cutting off gives 4 too
  EXPECT_EQ(Level8(32), 130);  // 129.52: cutting off would give 129
  EXPECT_EQ(Level8(62), 251);  // 250.95: cutting off would give 250
  EXPECT_EQ(Level8(63), 255);
}

TEST(Levels, EightBitsToSixRoundToTheNearestAndComeBack) {
  for (int value = 0; value < 256; ++value)
    EXPECT_EQ(Level6(static_cast<uint8_t>(value)), std::lround(value * 63.0 / 255.0)) << value;
  for (int level = 0; level < 64; ++level) EXPECT_EQ(Level6(Level8(static_cast<uint8_t>(level))), level);
}

}  // namespace
