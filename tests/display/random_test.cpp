// The random source: in range, evenly spread, and repeatable from its seed.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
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

// The stream is pinned: the README's pictures and the DOS build's draws rest on
// it, so a change to the generator or to the scrambling of the time of day shows here.
struct GoldenCase {
  const char* name;
  uint32_t seed;  // as the show gets it: BIOS ticks since midnight
  uint16_t draws[12];
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << "seed " << c.seed; }
class Golden : public ::testing::TestWithParam<GoldenCase> {};

// Bounds 10, 64, 65535 and 3 in turn, small and large as the show draws them.
TEST_P(Golden, FirstTwelveDrawsStayTheSame) {
  const uint16_t bounds[] = {10, 64, 65535, 3};
  ResetShowState();
  SeedRandom(GetParam().seed);
  std::vector<uint16_t> got;
  for (int i = 0; i < 12; ++i) got.push_back(draw(bounds[i % 4]));
  EXPECT_EQ(got, std::vector<uint16_t>(std::begin(GetParam().draws), std::end(GetParam().draws)));
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, Golden,
    ::testing::Values(
        GoldenCase{"midnight", 0, {5, 9, 13211, 0, 3, 35, 38161, 2, 5, 57, 16318, 1}},
        GoldenCase{"one_tick_past_midnight", 1, {5, 22, 34040, 0, 3, 38, 48098, 1, 1, 40, 47576, 1}},
        GoldenCase{"the_readme_seed", 1994, {6, 19, 44166, 1, 3, 33, 41950, 2, 1, 2, 54226, 1}},
        GoldenCase{"one_tick_later", 1995, {4, 18, 30814, 2, 1, 51, 15318, 2, 7, 37, 52741, 1}},
        GoldenCase{"last_tick_of_a_day", 0x1800AF, {5, 59, 35663, 0, 8, 11, 42669, 1, 4, 33, 54738, 0}},
        GoldenCase{"scrambled_to_zero_takes_the_fallback", 0x61C88647,
                   {3, 25, 32056, 1, 2, 39, 23987, 0, 6, 14, 51149, 2}},
        GoldenCase{"all_ones", 0xFFFFFFFF, {4, 2, 32732, 2, 6, 4, 24687, 0, 9, 62, 25722, 1}}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST(Seed, SeedingAgainRestartsTheSequence) {
  SeedRandom(5);
  std::vector<uint16_t> first(100), second(100);
  for (uint16_t& d : first) d = draw(10);
  SeedRandom(5);
  for (uint16_t& d : second) d = draw(10);
  EXPECT_EQ(first, second);
}

}  // namespace
