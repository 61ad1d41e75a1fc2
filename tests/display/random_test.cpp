// The random source: in range, evenly spread, and repeatable from its seed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/display.h"
#include "intro/intro.h"

namespace {

std::vector<uint16_t> Draws(uint32_t seed, uint16_t n, int count) {
  ResetShowState();
  SeedRandom(seed);
  std::vector<uint16_t> out(count);
  for (uint16_t& d : out) d = draw(n);
  return out;
}

class Range : public ::testing::TestWithParam<uint16_t> {};

TEST_P(Range, EveryDrawIsBelowTheBound) {
  const uint16_t n = GetParam();
  std::vector<bool> seen(n);
  for (uint16_t d : Draws(2024, n, 20000)) {
    ASSERT_LT(d, n);
    seen[d] = true;
  }
  if (n <= 64) {
    for (uint16_t v = 0; v < n; ++v) EXPECT_TRUE(seen[v]) << v << " never drawn";
  }
}

INSTANTIATE_TEST_SUITE_P(Bounds, Range, ::testing::Values(1, 2, 3, 10, 64, 1000, 65535));

struct SpreadCase {
  uint32_t seed;
  uint16_t n;
};
void PrintTo(const SpreadCase& c, std::ostream* os) { *os << "seed " << c.seed << " bound " << c.n; }
class Spread : public ::testing::TestWithParam<SpreadCase> {};

// A chi-square far beyond anything a fair source reaches (n - 1 degrees of
// freedom, bound at about eight standard deviations), so it can only catch a bias.
TEST_P(Spread, DrawsAreRoughlyUniform) {
  const SpreadCase c = GetParam();
  const int count = 64000;
  std::vector<int> hits(c.n);
  for (uint16_t d : Draws(c.seed, c.n, count)) ++hits[d];
  double expected = double(count) / c.n, chi = 0;
  for (int h : hits) chi += (h - expected) * (h - expected) / expected;
  double dof = c.n - 1;
  EXPECT_LT(chi, dof + 8 * std::sqrt(2 * dof) + 10) << "bound " << c.n;
}

INSTANTIATE_TEST_SUITE_P(Seeds, Spread,
                         ::testing::Values(SpreadCase{1, 10}, SpreadCase{0xFFFFFFFF, 10},
                                           SpreadCase{123456, 64}, SpreadCase{0, 64},
                                           SpreadCase{777, 3}));

TEST(Seed, SameSeedSameSequenceOtherSeedAnother) {
  EXPECT_EQ(Draws(31337, 64, 500), Draws(31337, 64, 500));
  EXPECT_NE(Draws(31337, 64, 500), Draws(31338, 64, 500));
}

TEST(Seed, SeedingAgainRestartsTheSequence) {
  SeedRandom(5);
  std::vector<uint16_t> first(100), second(100);
  for (uint16_t& d : first) d = draw(10);
  SeedRandom(5);
  for (uint16_t& d : second) d = draw(10);
  EXPECT_EQ(first, second);
}

}  // namespace
