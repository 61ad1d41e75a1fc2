// Timelines of pictures through the GIF writer, read back as a viewer shows
// them: which images appear, for how long, and what the canvas ends as.
#include "recorder/gif_writer.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tests/recorder/decode.h"

namespace {

using raster::Picture;
using raster::PictureHeight;
using raster::PictureWidth;

// Pictures told apart by a few painted rectangles over a grey ground.
Picture Painted(std::vector<std::array<int, 5>> rects) {  // left, top, width, height, colour index
  Picture p;
  for (int i = 0; i < raster::PictureColours; ++i)
    p.colours[i] = {static_cast<uint8_t>(i * 15), static_cast<uint8_t>(255 - i * 15), static_cast<uint8_t>(i * 7)};
  std::fill(p.dots.begin(), p.dots.end(), 7);
  for (auto [left, top, width, height, colour] : rects)
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) p.dots[y * PictureWidth + x] = static_cast<uint8_t>(colour);
  return p;
}

Image Shown(const Picture& p) {
  Image image;
  image.width = PictureWidth;
  image.height = PictureHeight;
  for (uint8_t d : p.dots) image.pixels.push_back({p.colours[d].red, p.colours[d].green, p.colours[d].blue});
  return image;
}

struct Step {
  int picture;  // index into the case's pictures
  uint64_t at;
};

struct Timeline {
  const char* name;
  int min_delay;
  std::vector<Step> steps;
  uint64_t end;
  std::vector<int> delays;  // what the viewer gets
  std::vector<int> shows;   // the picture each image completes on the canvas
};

const Picture Pictures[] = {
    Painted({}),
    Painted({{10, 10, 50, 20, 3}}),
    Painted({{10, 10, 50, 20, 3}, {600, 300, 40, 40, 12}}),
    Painted({{600, 300, 40, 40, 12}}),
};

const Timeline Timelines[] = {
    {"changes_at_the_minimum_delay", 2, {{0, 0}, {1, 2}, {2, 4}}, 6, {2, 2, 2}, {0, 1, 2}},
    {"unchanged_pictures_add_nothing", 2, {{0, 0}, {0, 2}, {0, 4}, {1, 6}, {1, 8}}, 10, {6, 4}, {0, 1}},
    {"a_change_inside_the_minimum_replaces_the_picture", 4, {{0, 0}, {1, 4}, {2, 6}, {3, 8}}, 12, {4, 4, 4},
     {0, 2, 3}},
    {"changed_and_changed_back_lasts_longer", 4, {{0, 0}, {1, 4}, {0, 6}, {3, 8}}, 12, {8, 4}, {0, 3}},
    {"short_last_image_takes_time_from_the_one_before", 2, {{0, 0}, {1, 20}}, 21, {19, 2}, {0, 1}},
    {"short_last_image_replaces_one_that_cannot_spare_it", 10, {{0, 0}, {1, 10}, {2, 20}}, 22, {10, 12},
     {0, 2}},
    {"a_delay_past_the_field_spreads_over_copies", 2, {{0, 0}, {1, 2}}, 70002, {2, 65535, 4465}, {0, 1, 1}},
};

void PrintTo(const Timeline& t, std::ostream* out) { *out << t.name; }

// Named after this process too, so that two test runs at once never share a file.
std::string ScratchPath(const std::string& name) {
  return ::testing::TempDir() + name + "-" + std::to_string(getpid()) + ".gif";
}

class GifTimelineTest : public ::testing::TestWithParam<Timeline> {};

TEST_P(GifTimelineTest, ViewerSeesTheTimeline) {
  const Timeline& t = GetParam();
  std::string path = ScratchPath(std::string("gif-timeline-") + t.name);
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::string error;
  {
    recorder::GifWriter writer(file, t.min_delay);
    for (const Step& s : t.steps) ASSERT_TRUE(writer.Add(Pictures[s.picture], s.at, error)) << error;
    ASSERT_TRUE(writer.Finish(t.end, error)) << error;
    EXPECT_EQ(writer.images(), static_cast<int>(t.delays.size()));
  }
  ASSERT_EQ(fclose(file), 0);

  Animation a;
  std::vector<Image> canvases;
  ASSERT_TRUE(ReadGif(path, a, error, [&](const Image& canvas, int) { canvases.push_back(canvas); })) << error;
  remove(path.c_str());
  EXPECT_EQ(a.delays, t.delays);
  EXPECT_EQ(a.TotalCentiseconds(), static_cast<int>(t.end - t.steps.front().at));
  ASSERT_EQ(canvases.size(), t.shows.size());
  for (size_t i = 0; i < canvases.size(); ++i)
    EXPECT_TRUE(canvases[i] == Shown(Pictures[t.shows[i]])) << "image " << i << " should show picture " << t.shows[i];
}

INSTANTIATE_TEST_SUITE_P(Timelines, GifTimelineTest, ::testing::ValuesIn(Timelines),
                         [](const auto& info) { return std::string(info.param.name); });

// Colour cycling: the same dots under changing colours, one picture every
// two centiseconds. Each entry recolours some indices of the picture before.
struct Recolouring {
  std::vector<std::pair<int, Rgb8>> changes;  // colour index, new colour
};

const Recolouring Cycle[] = {
    {{}},
    {{{3, {200, 0, 0}}}},                      // the small rectangle
    {{{12, {0, 200, 0}}}},                     // the square
    {{{3, {0, 0, 200}}}},                      // the small rectangle again
    {{{12, {9, 9, 9}}}},                       // the square again
    {{{3, {1, 2, 3}}, {12, {4, 5, 6}}}},      // both
    {{{3, {7, 8, 9}}, {12, {10, 11, 12}}}},   // both again
    {{{5, {255, 255, 255}}}},                  // an index no dot uses: nothing to show
    {{{7, {50, 60, 70}}}},                     // the ground: everywhere, like the first image
    {{{7, {80, 90, 100}}, {3, {1, 1, 1}}}},  // everywhere again
};

// The pictures of the cycle, and a GIF of them given either as whole
// pictures or as colours only.
std::vector<Picture> CyclePictures() {
  std::vector<Picture> pictures = {Painted({{10, 10, 50, 20, 3}, {600, 300, 40, 40, 12}})};
  for (size_t i = 1; i < std::size(Cycle); ++i) {
    Picture p = pictures.back();
    for (auto [index, colour] : Cycle[i].changes) p.colours[index] = colour;
    pictures.push_back(p);
  }
  return pictures;
}

std::string WriteCycle(const std::string& name, bool colours_only, int& compressed) {
  std::string path = ScratchPath("gif-cycle-" + name);
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  std::string error;
  recorder::GifWriter writer(file, 2);
  std::vector<Picture> pictures = CyclePictures();
  for (size_t i = 0; i < pictures.size(); ++i) {
    bool ok = colours_only && i > 0 ? writer.AddColours(pictures[i].colours, 2 * i, error)
                                    : writer.Add(pictures[i], 2 * i, error);
    EXPECT_TRUE(ok) << error;
  }
  EXPECT_TRUE(writer.Finish(2 * pictures.size(), error)) << error;
  compressed = writer.compressed();
  EXPECT_EQ(fclose(file), 0);
  return path;
}

// Each image shows its picture exactly, and a rectangle of the same dots is
// compressed once however often it is recoloured: the whole picture, the two
// painted rectangles and the two together.
TEST(GifRecolourTest, RecolouredImagesShowTheirColoursAndShareTheirData) {
  int by_picture = 0, by_colours = 0;
  std::string whole = WriteCycle("pictures", false, by_picture);
  std::string colours = WriteCycle("colours", true, by_colours);
  EXPECT_EQ(ReadFileBytes(whole), ReadFileBytes(colours)) << "the two ways of giving colours differ";
  EXPECT_EQ(by_picture, 4);
  EXPECT_EQ(by_colours, 4);

  std::vector<Picture> pictures = CyclePictures();
  const std::vector<int> shows = {0, 1, 2, 3, 4, 5, 6, 8, 9};  // picture 7 looks like picture 6
  Animation a;
  std::vector<Image> canvases;
  std::string error;
  ASSERT_TRUE(ReadGif(colours, a, error, [&](const Image& canvas, int) { canvases.push_back(canvas); })) << error;
  EXPECT_EQ(a.delays, (std::vector<int>{2, 2, 2, 2, 2, 2, 4, 2, 2}));
  ASSERT_EQ(canvases.size(), shows.size());
  for (size_t i = 0; i < shows.size(); ++i)
    EXPECT_TRUE(canvases[i] == Shown(pictures[shows[i]])) << "image " << i << " should show picture " << shows[i];
  remove(whole.c_str());
  remove(colours.c_str());
}

}  // namespace
