// The gentle show on the model, frame by frame as the display shows it,
// against the show itself run with the same seed and key.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "run/gentle.h"
#include "run/show.h"

namespace {

using run::Style;

// Every frame of one whole show, the screen it leaves last, with the key
// sent `key_after` seconds into the cycling, as the recorder sends it.
struct Watched : model::Observer {
  explicit Watched(double key_after) : key(static_cast<uint64_t>(key_after * 1e9)) {}
  void OnRetrace(const model::Frame& f) override { frames.push_back(f); }
  void PumpKeyboard(model::Machine& m, bool) override {
    if (key.Look(m)) cycling_start = frames.size() - 1;
  }
  run::KeyIntoCycling key;
  std::vector<model::Frame> frames;
  size_t cycling_start = 0;  // index of the cycling's first frame
};

Watched Watch(Style style, uint32_t seed, double key_after, const model::Rgb* palette = nullptr) {
  Watched w(key_after);
  model::Machine m;
  m.SetTimeOfDay(seed);
  if (palette) m.LoadPalette(palette, 64);
  m.SetObserver(&w);
  m.StopAfter(static_cast<uint64_t>((key_after + 60) * 1e9));
  model::RunResult result = run::RunShow(m, style);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0);
  w.frames.push_back(run::ScreenLeft(m, w.frames.back()));
  return w;
}

// Relative luminance of a 6-bit colour: linear sRGB, weighted.
double Luminance(const model::Rgb& c) {
  auto linear = [](int level) {
    double v = level / 63.0;
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

// The text colours the cells of a frame show: each cell's background, and its
// foreground where the glyph has dots (not a space or a zero).
std::vector<int> ColoursInUse(const model::Frame& f) {
  bool used[16] = {};
  for (int i = 0; i < model::TextBytes; i += 2) {
    uint8_t ch = f.text[i], attribute = f.text[i + 1];
    used[(attribute >> 4) & 7] = true;
    if (ch != ' ' && ch != 0 && ch != 0xFF) used[attribute & 15] = true;
  }
  std::vector<int> colours;
  for (int c = 0; c < 16; ++c)
    if (used[c]) colours.push_back(c);
  return colours;
}

// A linear move from black to white over one drift, with a level's rounding.
constexpr double LargestStep = 1.0 / run::DriftFrames + 0.01;

TEST(GentleShow, NoColourOnScreenChangesItsLuminanceByMoreThanASmallStepAFrame) {
  for (uint32_t seed : {1u, 7u, 1994u})
    for (double key_after : {0.5, 2.0, 5.0}) {
      Watched w = Watch(Style::Gentle, seed, key_after);
      for (size_t i = 1; i < w.frames.size(); ++i) {
        const model::Frame &before = w.frames[i - 1], &now = w.frames[i];
        std::vector<int> a = ColoursInUse(before), b = ColoursInUse(now);
        for (int c : a) {
          if (std::find(b.begin(), b.end(), c) == b.end()) continue;
          ASSERT_LE(fabs(Luminance(now.colours[c]) - Luminance(before.colours[c])), LargestStep)
              << "seed " << seed << ", key after " << key_after << " s, frame " << now.number << ", colour " << c;
        }
        ASSERT_LE(fabs(Luminance(now.border) - Luminance(before.border)), LargestStep)
            << "seed " << seed << ", key after " << key_after << " s, frame " << now.number << ", the border";
      }
    }
}

TEST(GentleShow, TheShowItselfStrobesWhereTheGentleOneDoesNot) {
  Watched w = Watch(Style::Flashing, 1, 2.0);
  double largest = 0;
  for (size_t i = w.cycling_start + 1; i < w.cycling_start + 70; ++i)
    largest = std::max(largest, fabs(Luminance(w.frames[i].colours[0]) - Luminance(w.frames[i - 1].colours[0])));
  EXPECT_GT(largest, 0.3);  // the comparison above can fail
}

// How often a luminance turns (from brighter to darker or back).
int Turns(const std::vector<double>& y, size_t begin, size_t end) {
  // A move keeps its luminance only to a level's rounding, and a level of green
  // is worth up to 0.02; a flash needs a change of 0.1.
  constexpr double Noise = 0.04;
  int turns = 0, direction = 0;
  double extreme = y[begin];
  for (size_t i = begin + 1; i < end; ++i) {
    if (direction * (y[i] - extreme) > 0) {
      extreme = y[i];  // further the same way
    } else if (fabs(y[i] - extreme) > Noise) {
      if (direction) ++turns;
      direction = y[i] > extreme ? 1 : -1;
      extreme = y[i];
    }
  }
  return turns;
}

// While the colours cycle, the background and the border turn only where a
// drift starts, so at most twice in any second; the closing's flash and fade
// add at most one turn more: at most four changes, two flashes, in any second.
TEST(GentleShow, BackgroundAndBorderTurnAtMostTwiceInAnySecondOfTheCycling) {
  for (uint32_t seed : {2u, 3u, 5u, 8u})
    for (double key_after : {2.0, 2.25, 3.1, 4.6}) {
      Watched w = Watch(Style::Gentle, seed, key_after);
      std::vector<double> background, border;
      for (const model::Frame& f : w.frames) {
        background.push_back(Luminance(f.colours[0]));
        border.push_back(Luminance(f.border));
      }
      for (size_t i = 0; i + 70 <= w.frames.size(); ++i) {
        bool cycling = i >= w.cycling_start && w.frames[i + 69].time_ns < w.key.key_ns();
        int most = cycling ? 2 : 3;
        ASSERT_LE(Turns(background, i, i + 70), most) << "seed " << seed << ", frames from " << w.frames[i].number;
        ASSERT_LE(Turns(border, i, i + 70), most) << "seed " << seed << ", frames from " << w.frames[i].number;
      }
    }
}

// The gentle background reaches, at the end of each drift, the colour the
// show's background had at that drift's start: the same draws, in the same frames.
TEST(GentleShow, DrawsTheSameRandomColoursInTheSameFramesAsTheShow) {
  for (uint32_t seed : {11u, 4096u}) {
    Watched flashing = Watch(Style::Flashing, seed, 3.0), gentle = Watch(Style::Gentle, seed, 3.0);
    ASSERT_EQ(flashing.cycling_start, gentle.cycling_start);
    size_t start = gentle.cycling_start, drifts = 0;
    for (size_t d = 0; start + d * run::DriftFrames + run::DriftFrames < flashing.frames.size(); ++d) {
      size_t begins = start + d * run::DriftFrames, ends = begins + run::DriftFrames - 1;
      if (ends >= gentle.frames.size() || gentle.frames[ends].number > gentle.frames[start].number + 3 * 70 - 1) break;
      EXPECT_EQ(gentle.frames[ends].colours[0], flashing.frames[begins].colours[0]) << "seed " << seed << ", drift " << d;
      ++drifts;
    }
    EXPECT_GE(drifts, 5u);
    // Melt and slide-in draw the same and show the same, frame for frame.
    for (size_t i = 0; i < start; ++i) {
      ASSERT_EQ(memcmp(gentle.frames[i].text, flashing.frames[i].text, model::TextBytes), 0) << "frame " << i;
      ASSERT_TRUE(std::equal(std::begin(gentle.frames[i].colours), std::end(gentle.frames[i].colours),
                             std::begin(flashing.frames[i].colours)))
          << "frame " << i;
    }
  }
}

TEST(GentleShow, TheSameSeedRepeatsTheRunAndAnotherChangesIt) {
  Watched a = Watch(Style::Gentle, 77, 1.5), b = Watch(Style::Gentle, 77, 1.5), c = Watch(Style::Gentle, 78, 1.5);
  ASSERT_EQ(a.frames.size(), b.frames.size());
  bool differs = false;
  for (size_t i = 0; i < a.frames.size(); ++i) {
    ASSERT_TRUE(std::equal(std::begin(a.frames[i].colours), std::end(a.frames[i].colours),
                           std::begin(b.frames[i].colours)));
    ASSERT_EQ(a.frames[i].border, b.frames[i].border);
    if (i < c.frames.size() && !(a.frames[i].colours[0] == c.frames[i].colours[0])) differs = true;
  }
  EXPECT_TRUE(differs);
}

// The artwork's three colours step as in the show: each channel shows the
// show's level or its mirror (63 - level), so a wrap from 63 to 0 becomes a
// turn, and moves at most one level a frame.
TEST(GentleShow, TheArtworksColoursCycleAsInTheShowWithoutJumps) {
  Watched flashing = Watch(Style::Flashing, 5, 8.0), gentle = Watch(Style::Gentle, 5, 8.0);
  size_t start = gentle.cycling_start, end = start + 8 * 70;
  for (int colour : {4, 6, 14}) {
    std::vector<uint8_t> seen_red;
    for (size_t i = start; i < end; ++i) {
      const model::Rgb &g = gentle.frames[i].colours[colour], &f = flashing.frames[i].colours[colour];
      for (auto [gc, fc] : {std::pair{g.red, f.red}, {g.green, f.green}, {g.blue, f.blue}})
        ASSERT_TRUE(gc == fc || gc == 63 - fc) << "colour " << colour << ", frame " << i - start;
      const model::Rgb& p = gentle.frames[i - 1].colours[colour];
      ASSERT_LE(abs(g.red - p.red) + abs(g.green - p.green) + abs(g.blue - p.blue), 3) << "colour " << colour;
      seen_red.push_back(g.red);
    }
    std::sort(seen_red.begin(), seen_red.end());
    EXPECT_GT(std::unique(seen_red.begin(), seen_red.end()) - seen_red.begin(), 20) << "colour " << colour;
  }
}

// The closing flashes the whole display to the user's colour of entry 60 and
// fades back, a second in all, and leaves the screen the show leaves.
TEST(GentleShow, ClosingFlashesAndFadesOverASecondAndLeavesTheShowsScreen) {
  Watched flashing = Watch(Style::Flashing, 9, 1.0), gentle = Watch(Style::Gentle, 9, 1.0);
  const model::Frame &left = gentle.frames.back(), &show_left = flashing.frames.back();
  EXPECT_EQ(memcmp(left.text, show_left.text, model::TextBytes), 0);
  EXPECT_TRUE(std::equal(std::begin(left.colours), std::end(left.colours), std::begin(show_left.colours)));
  EXPECT_EQ(left.border, show_left.border);
  EXPECT_EQ(left.cursor_visible, show_left.cursor_visible);
  EXPECT_EQ(left.cursor_row, show_left.cursor_row);
  // The flash's peak: every colour and the border the light red of entry 60.
  model::Rgb flash = model::Machine().Card().Colour(60);
  size_t peak = gentle.frames.size() - 1 - run::FadeBackFrames - 1;
  const model::Frame& f = gentle.frames[peak];
  for (const model::Rgb& c : f.colours) EXPECT_EQ(c, flash) << "frame " << f.number;
  EXPECT_EQ(f.border, flash);
  EXPECT_NE(gentle.frames[peak - run::FlashFrames / 2].colours[0], flash);
}

}  // namespace
