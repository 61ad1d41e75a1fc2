// The recorder's files as a viewer sees them: decoded with libpng and giflib
// and compared, pixel by pixel, with what the model displayed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/cp437.h"
#include "intro/intro.h"
#include "platform/model/machine.h"
#include "run/show.h"
#include "recorder/record.h"
#include "tests/recorder/decode.h"

namespace {

constexpr int TextWidth = 720, TextHeight = 400;
constexpr double FrameCentiseconds = model::FramePeriodNs / 1e7;

// --- Running the command -------------------------------------------------------

struct Outcome {
  int code;
  std::string stderr_text;
};

Outcome Record(std::vector<std::string> args) {
  args.insert(args.begin(), "drip");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(stderr);
  std::string name = ::testing::TempDir() + "recorder-stderr-XXXXXX";
  int capture = mkstemp(name.data());
  unlink(name.c_str());
  int saved = dup(2);
  dup2(capture, 2);
  int code = RecordCommand(static_cast<int>(args.size()), argv.data());
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  lseek(capture, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(capture, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(capture);
  return {code, text};
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = ::testing::TempDir() + "recorder-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base + "/";
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + name; }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
    return names;
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // Records and decodes a still; fails the test when either goes wrong.
  Image Still(std::vector<std::string> args) {
    std::string out = Path("still-" + std::to_string(stills_++) + ".png");
    args.insert(args.begin(), {"--record", out});
    Outcome o = Record(args);
    EXPECT_EQ(o.code, 0) << o.stderr_text;
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPng(out, image, error)) << error;
    return image;
  }

  std::string dir_;
  int stills_ = 0;
};

// --- The same show on a model of our own --------------------------------------

// Keeps every frame and sends the key the way the recorder promises: `after`
// seconds from the start of the cycling, which is one retrace before the show
// first looks at the keyboard.
class Watcher : public model::Observer {
 public:
  explicit Watcher(double after) : after_(after) {}
  void OnRetrace(const model::Frame& f) override { frames.push_back(f); }
  void PumpKeyboard(model::Machine& m, bool) override {
    if (sent_) return;
    sent_ = true;
    cycling_starts_ns = m.Now() - model::FramePeriodNs;
    m.ScheduleKey(cycling_starts_ns + static_cast<uint64_t>(std::llround(after_ * 1e9)), 0x1C0D);
  }
  std::vector<model::Frame> frames;
  uint64_t cycling_starts_ns = 0;

 private:
  double after_;
  bool sent_ = false;
};

struct ModelShow {
  std::vector<model::Frame> frames;  // every retrace, then the screen left at exit
  uint64_t cycling_starts_ns = 0;
};

ModelShow RunModel(uint32_t seed, double key_after, run::Style style = run::Style::Flashing) {
  auto machine = std::make_unique<model::Machine>();
  machine->SetTimeOfDay(seed);
  Watcher watcher(key_after);
  machine->SetObserver(&watcher);
  model::RunResult result = run::RunShow(*machine, style);
  EXPECT_TRUE(result.exited);
  ModelShow show;
  show.frames = std::move(watcher.frames);
  show.frames.push_back(machine->Snapshot());
  show.cycling_starts_ns = watcher.cycling_starts_ns;
  return show;
}

uint8_t Level(uint8_t six_bit) { return static_cast<uint8_t>(std::lround((six_bit & 0x3F) * 255.0 / 63.0)); }
Rgb8Pixel Colour(const model::Rgb& c) { return {Level(c.red), Level(c.green), Level(c.blue)}; }

// --- Font fixtures ---------------------------------------------------------------

// A made-up glyph for every code, different on every line; code 0 looks like a space.
uint8_t Pattern(int code, int line) {
  if (code == 0) code = 0x20;
  return static_cast<uint8_t>((code * 37 + line * 11) ^ (line << 4) ^ (code >> 3));
}

void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// PSF2, 256 glyphs in code page order, no Unicode table.
std::string Psf2InCodeOrder(int width = 8, int height = 16) {
  std::string s;
  PutLe32(s, 0x864AB572);
  for (uint32_t v : {0u, 32u, 0u, 256u, static_cast<uint32_t>(height * ((width + 7) / 8)),
                     static_cast<uint32_t>(height), static_cast<uint32_t>(width)})
    PutLe32(s, v);
  for (int code = 0; code < 256; ++code)
    for (int line = 0; line < height; ++line)
      for (int b = 0; b < (width + 7) / 8; ++b) s += static_cast<char>(Pattern(code, line));
  return s;
}

// PSF1 with glyphs in reverse order and a Unicode table that says so.
std::string Psf1Reversed() {
  std::string s = {0x36, 0x04, 0x02, 16};
  for (int glyph = 0; glyph < 256; ++glyph)
    for (int line = 0; line < 16; ++line) s += static_cast<char>(Pattern(255 - glyph, line));
  for (int glyph = 0; glyph < 256; ++glyph) {
    char32_t c = Cp437ToUnicode(static_cast<uint8_t>(255 - glyph));
    s += static_cast<char>(c & 0xFF);
    s += static_cast<char>(c >> 8);
    s += "\xFF\xFF";
  }
  return s;
}

void WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
}

// What a VGA shows at a dot of the picture, worked out from the frame alone.
Rgb8Pixel Expected(const model::Frame& f, int border, int x, int y) {
  int tx = x - border, ty = y - border;
  if (tx < 0 || ty < 0 || tx >= TextWidth || ty >= TextHeight) return Colour(f.border);
  int row = ty / 16, line = ty % 16, column = tx / 9, dot = tx % 9;
  uint8_t character = f.text[(row * 80 + column) * 2];
  uint8_t attribute = f.text[(row * 80 + column) * 2 + 1];
  uint8_t bits = Pattern(character, line);
  bool cursor = f.cursor_visible && row == f.cursor_row && column == f.cursor_column && line >= f.cursor_start &&
                line <= f.cursor_end;
  if (cursor) bits = 0xFF;
  bool lit = dot < 8 ? (bits >> (7 - dot)) & 1 : (cursor || (character >= 0xC0 && character <= 0xDF)) && (bits & 1);
  return Colour(f.colours[lit ? attribute & 0x0F : (attribute >> 4) & 0x07]);
}

int BorderOf(const Image& image) {
  EXPECT_EQ(image.width - TextWidth, image.height - TextHeight);
  EXPECT_GT(image.width - TextWidth, 0);
  return (image.width - TextWidth) / 2;
}

// Dot (x, y) of cell (row, column) of the text screen in a picture.
Rgb8Pixel CellDot(const Image& image, int row, int column, int x, int y) {
  int border = (image.width - TextWidth) / 2;
  return image.At(border + column * 9 + x, border + row * 16 + y);
}

// --- Tests -------------------------------------------------------------------------

struct FontCase {
  const char* name;
  bool gzip;
  std::string (*bytes)();
};
const FontCase Fonts[] = {
    {"psf2_in_code_order", false, [] { return Psf2InCodeOrder(); }},
    {"psf1_with_unicode_table_gzipped", true, Psf1Reversed},
};

void PrintTo(const FontCase& c, std::ostream* out) { *out << c.name; }

class FontTest : public RecorderTest, public ::testing::WithParamInterface<FontCase> {};

// Every dot of the final screen: glyphs from the font, the ninth column of the
// line-drawing characters, the cursor, DAC colours and the border.
TEST_P(FontTest, FinalStillMatchesTheModelDotForDot) {
  const FontCase& c = GetParam();
  std::string font = Path(std::string(c.name) + ".psf");
  if (c.gzip) {
    WriteGzip(font, c.bytes());
  } else {
    Write(c.name + std::string(".psf"), c.bytes());
  }
  Image image = Still({"--seed", "1234", "--font", font});
  ModelShow show = RunModel(1234, 5);
  const model::Frame& last = show.frames.back();
  int border = BorderOf(image);
  ASSERT_EQ(image.width, TextWidth + 2 * border);
  int wrong = 0, joined = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      Rgb8Pixel want = Expected(last, border, x, y);
      if (!(image.At(x, y) == want) && ++wrong <= 5)
        ADD_FAILURE() << "dot " << x << "," << y << " is " << int(image.At(x, y).red) << ","
                      << int(image.At(x, y).green) << "," << int(image.At(x, y).blue);
      int tx = x - border;
      if (tx >= 0 && tx < TextWidth && tx % 9 == 8 && y >= border && y < border + TextHeight) {
        uint8_t ch = last.text[(((y - border) / 16) * 80 + tx / 9) * 2];
        joined += ch >= 0xC0 && ch <= 0xDF && (Pattern(ch, (y - border) % 16) & 1);
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(joined, 100) << "the artwork should exercise the ninth column";
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontTest, ::testing::ValuesIn(Fonts),
                         [](const auto& info) { return std::string(info.param.name); });

// With the installed console font: the credits in dark grey on black.
TEST_F(RecorderTest, CreditsAreDarkGreyGlyphsOnBlack) {
  Image image = Still({"--seed", "99"});
  const Rgb8Pixel grey{85, 85, 85}, black{0, 0, 0};
  const uint8_t* lines[] = {CreditLine1, CreditLine2};
  std::map<uint8_t, std::vector<Rgb8Pixel>> looks;
  for (int l = 0; l < 2; ++l) {
    for (int i = 0; i < lines[l][0]; ++i) {
      uint8_t ch = lines[l][1 + i];
      int row = 20 + l, column = 64 + i;
      std::vector<Rgb8Pixel> cell;
      int lit = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) {
          Rgb8Pixel p = CellDot(image, row, column, x, y);
          EXPECT_TRUE(p == grey || p == black) << "cell " << row << "," << column;
          lit += p == grey;
          cell.push_back(p);
        }
      EXPECT_GT(lit, isalpha(ch) ? 8 : 3) << "character '" << ch << "' at " << row << "," << column;
      auto [it, fresh] = looks.emplace(ch, cell);
      EXPECT_TRUE(fresh || it->second == cell) << "'" << ch << "' drawn two ways";
    }
  }
  EXPECT_NE(looks['a'], looks['e']);
  // The line below the credits is empty.
  for (int x = 0; x < 9 * 16; ++x) EXPECT_EQ(CellDot(image, 23, 64 + x / 16, x % 9, x % 16), black);
}

// While the colours cycle, background and border strobe: each still shows
// the border entry and colour 0 of the model's frame.
TEST_F(RecorderTest, StrobeFramesShowTheModelsBorderColour) {
  ModelShow show = RunModel(4321, 5);
  std::vector<const model::Frame*> picked;
  std::set<std::tuple<int, int, int>> borders;
  for (const model::Frame& f : show.frames) {
    if (f.time_ns < show.cycling_starts_ns + 500000000ull || picked.size() == 4) continue;
    if (borders.insert({f.border.red, f.border.green, f.border.blue}).second) picked.push_back(&f);
  }
  ASSERT_EQ(picked.size(), 4u);
  for (const model::Frame* f : picked) {
    Image image = Still({"--seed", "4321", "--frame", std::to_string(f->number)});
    int border = BorderOf(image);
    const Rgb8Pixel want = Colour(f->border);
    for (auto [x, y] : {std::pair{0, 0}, {image.width - 1, image.height - 1}, {border - 1, image.height / 2},
                        {image.width / 2, border + TextHeight}})
      EXPECT_EQ(image.At(x, y), want) << "frame " << f->number << " dot " << x << "," << y;
    // Cell 0,0 is blank ground during the cycling: the strobed entry 0.
    EXPECT_EQ(CellDot(image, 0, 0, 4, 8), Colour(f->colours[0])) << "frame " << f->number;
  }
}

// --gentle records the gentle show: a still of the cycling shows the gentle
// model's border and background, not the strobe's of the same seed.
TEST_F(RecorderTest, GentleRecordsTheGentleShow) {
  ModelShow gentle = RunModel(4321, 5, run::Style::Gentle), flashing = RunModel(4321, 5);
  int checked = 0;
  for (size_t i = 0; i < gentle.frames.size() && checked < 3; i += 50) {
    const model::Frame& f = gentle.frames[i];
    if (f.time_ns < gentle.cycling_starts_ns + 500000000ull) continue;
    ASSERT_NE(f.colours[0], flashing.frames[i].colours[0]) << "frame " << f.number;
    Image image = Still({"--seed", "4321", "--gentle", "--frame", std::to_string(f.number)});
    EXPECT_EQ(image.At(0, 0), Colour(f.border)) << "frame " << f.number;
    EXPECT_EQ(CellDot(image, 0, 0, 4, 8), Colour(f.colours[0])) << "frame " << f.number;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

// The still of frame N is the model's retrace N; the last is the screen left at exit.
TEST_F(RecorderTest, FramesAreNumberedLikeTheModelsRetraces) {
  ModelShow show = RunModel(77, 1);
  const uint64_t count = show.frames.size();
  Image last = Still({"--seed", "77", "--key-after", "1"});
  Image numbered = Still({"--seed", "77", "--key-after", "1", "--frame", std::to_string(count)});
  EXPECT_EQ(last, numbered);
  Outcome beyond = Record({"--record", Path("beyond.png"), "--seed", "77", "--key-after", "1", "--frame",
                        std::to_string(count + 1)});
  EXPECT_NE(beyond.code, 0);
  EXPECT_NE(beyond.stderr_text.find("only " + std::to_string(count) + " frames"), std::string::npos)
      << beyond.stderr_text;
  EXPECT_FALSE(Files().count("beyond.png"));
}

// The animation runs as long as the show, at most 50 images a second, each
// image different from the one before and showing what the model showed then.
// Key times one retrace apart end the show on either side of a GIF time unit,
// so that the last image's delay comes out at both of its roundings.
class AnimationTest : public RecorderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AnimationTest, FollowsTheModelsClock) {
  const std::string key_after = GetParam();
  ModelShow show = RunModel(555, std::stod(key_after));
  std::string out = Path("show.gif");
  Outcome o = Record({"--record", out, "--seed", "555", "--key-after", key_after});
  ASSERT_EQ(o.code, 0) << o.stderr_text;

  const uint64_t first_ns = show.frames.front().time_ns;
  // The border colour the model shows at a time, and the times it holds each colour.
  std::vector<std::pair<double, Rgb8Pixel>> borders;  // centiseconds from the first retrace
  for (size_t i = 0; i + 1 < show.frames.size(); ++i)
    borders.push_back({(show.frames[i].time_ns - first_ns) / 1e7, Colour(show.frames[i].border)});
  borders.push_back({(show.frames.size() - 1) * FrameCentiseconds, Colour(show.frames.back().border)});

  Animation a;
  std::string error;
  Image previous;
  int at = 0, images = 0, unchanged = 0, untimely = 0;
  ASSERT_TRUE(ReadGif(out, a, error, [&](const Image& canvas, int delay) {
    unchanged += images > 0 && canvas == previous;
    // Some model frame within the merging window must have shown this border.
    bool found = false;
    for (auto& [t, colour] : borders)
      if (t >= at - 2.0 && t < at + delay + 1.0 && colour == canvas.At(0, 0)) found = true;
    untimely += !found;
    previous = canvas;
    at += delay;
    ++images;
  })) << error;
  EXPECT_EQ(unchanged, 0);
  EXPECT_EQ(untimely, 0);
  EXPECT_TRUE(a.loops_forever);
  for (int d : a.delays) ASSERT_GE(d, 2);
  // Every frame lasts one retrace; times are rounded to the GIF's unit once, at
  // the boundaries, so the sum of the delays is the rounded running time.
  EXPECT_EQ(a.TotalCentiseconds(), std::llround(show.frames.size() * FrameCentiseconds));
  EXPECT_LE(images, a.TotalCentiseconds() / 2 + 1);
  EXPECT_GT(images, 60) << "the melt, slide-in, strobe and fades each change the picture";

  // The animation ends on the still.
  Image still = Still({"--seed", "555", "--key-after", key_after});
  EXPECT_EQ(a.last, still);
}

INSTANTIATE_TEST_SUITE_P(KeyTimes, AnimationTest, ::testing::Values("1.5", "1.515", "1.53", "1.545"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return "key_after_" + name;
                         });

// Slower frame rates merge more frames but keep the running time.
TEST_F(RecorderTest, LowerFrameRateKeepsTheRunningTime) {
  Animation full, slow;
  std::string error;
  ASSERT_EQ(Record({"--record", Path("full.gif"), "--seed", "8", "--key-after", "1"}).code, 0);
  ASSERT_EQ(Record({"--record", Path("slow.gif"), "--seed", "8", "--key-after", "1", "--fps", "10"}).code, 0);
  ASSERT_TRUE(ReadGif(Path("full.gif"), full, error)) << error;
  ASSERT_TRUE(ReadGif(Path("slow.gif"), slow, error)) << error;
  for (int d : slow.delays) ASSERT_GE(d, 10);
  EXPECT_EQ(slow.TotalCentiseconds(), full.TotalCentiseconds());
  // The picture changes at every retrace, so the full rate keeps an image every 3 cs at most.
  EXPECT_GE(full.delays.size() * 3, size_t(full.TotalCentiseconds()));
  EXPECT_EQ(slow.last, full.last);
}

// The key arrives --key-after seconds into the cycling: two seconds more of it
// make the recording two seconds longer.
TEST_F(RecorderTest, KeyAfterLengthensTheCycling) {
  Animation short_one, long_one;
  std::string error;
  ASSERT_EQ(Record({"--record", Path("a.gif"), "--seed", "3", "--key-after", "1"}).code, 0);
  ASSERT_EQ(Record({"--record", Path("b.gif"), "--seed", "3", "--key-after", "3"}).code, 0);
  ASSERT_TRUE(ReadGif(Path("a.gif"), short_one, error)) << error;
  ASSERT_TRUE(ReadGif(Path("b.gif"), long_one, error)) << error;
  EXPECT_NEAR(long_one.TotalCentiseconds() - short_one.TotalCentiseconds(), 200, 2);
}

// The recorder takes the defaults --help states: a recording without its
// options is the one with each default typed out.
TEST_F(RecorderTest, DefaultsAreTheOnesTheHelpGives) {
  std::vector<std::string> typed = {"--record", Path("typed.gif"), "--seed", "3"};
  for (const OptionInfo& o : CommandLineOptions())
    if (Takes(o.use, OptionUse::Recording) && !Takes(o.use, OptionUse::Terminal) && o.fallback.present) typed.insert(typed.end(), {o.name, DefaultText(o)});
  ASSERT_GT(typed.size(), 4u);
  ASSERT_EQ(Record({"--record", Path("plain.gif"), "--seed", "3"}).code, 0);
  ASSERT_EQ(Record(typed).code, 0);
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string plain = bytes(Path("plain.gif"));
  EXPECT_GT(plain.size(), 1000u);
  EXPECT_TRUE(plain == bytes(Path("typed.gif")));
}

// --hold keeps the final screen up after the show.
TEST_F(RecorderTest, HoldLengthensTheLastImage) {
  Animation plain, held;
  std::string error;
  ASSERT_EQ(Record({"--record", Path("a.gif"), "--seed", "3", "--key-after", "1"}).code, 0);
  ASSERT_EQ(Record({"--record", Path("b.gif"), "--seed", "3", "--key-after", "1", "--hold", "2.5"}).code, 0);
  ASSERT_TRUE(ReadGif(Path("a.gif"), plain, error)) << error;
  ASSERT_TRUE(ReadGif(Path("b.gif"), held, error)) << error;
  EXPECT_EQ(held.TotalCentiseconds() - plain.TotalCentiseconds(), 250);
  EXPECT_GE(held.delays.back(), 250);
  EXPECT_EQ(held.last, plain.last);
}

TEST_F(RecorderTest, SameSeedGivesTheSameFiles) {
  for (const char* ext : {".gif", ".png"}) {
    for (const char* run : {"a", "b"})
      ASSERT_EQ(Record({"--record", Path(std::string(run) + ext), "--seed", "2024", "--key-after", "0.5"}).code, 0);
    Record({"--record", Path(std::string("c") + ext), "--seed", "2025", "--key-after", "0.5"});
    std::string a = ReadFileBytes(Path(std::string("a") + ext));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadFileBytes(Path(std::string("b") + ext))) << ext;
    if (std::string(ext) == ".gif") {
      EXPECT_NE(a, ReadFileBytes(Path("c.gif"))) << "the seed drives the strobe";
    }
  }
}

// Before the melt reaches it, the screen shows the text given to melt.
TEST_F(RecorderTest, FirstFrameShowsTheScreenThatMelts) {
  Image sample = Still({"--seed", "1", "--frame", "1"});
  const Rgb8Pixel grey{170, 170, 170}, black{0, 0, 0};
  auto lit = [](const Image& image, int row, int column, Rgb8Pixel ink) {
    int n = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 9; ++x) n += CellDot(image, row, column, x, y) == ink;
    return n;
  };
  // A listing in light grey: its lines start with text and end in blank ground.
  int lines = 0;
  for (int row = 5; row < 15; ++row) lines += lit(sample, row, 0, grey) > 4 && lit(sample, row, 79, black) == 144;
  EXPECT_GE(lines, 5);

  Write("screen.txt", std::string(10, '\n') + "\x1b[1;33m##########");
  Image given = Still({"--seed", "1", "--frame", "1", "--screen", Path("screen.txt")});
  const Rgb8Pixel yellow{255, 255, 85};
  for (int column = 0; column < 10; ++column) EXPECT_GT(lit(given, 10, column, yellow), 10) << column;
  EXPECT_EQ(lit(given, 10, 10, black), 144);
  EXPECT_EQ(lit(given, 6, 0, black), 144);
}

// --- Bad input -----------------------------------------------------------------------

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test's folder
};
const BadCase BadInputs[] = {
    {"unknown_extension", {"--record", "@out.jpg"}},
    {"no_extension", {"--record", "@out"}},
    {"no_file", {"--record"}},
    {"missing_folder", {"--record", "@no/such/folder/out.gif"}},
    {"folder_is_a_file", {"--record", "@notes.txt/out.gif"}},
    {"output_is_a_folder", {"--record", "@folder.gif"}},
    {"output_is_a_fifo", {"--record", "@fifo.gif"}},
    {"output_links_to_a_fifo", {"--record", "@to-fifo.gif"}},
    {"output_links_to_nothing", {"--record", "@dangling.gif"}},
    {"font_missing", {"--record", "@out.gif", "--font", "@none.psf"}},
    {"font_is_a_folder", {"--record", "@out.png", "--font", "@folder.gif"}},
    {"font_not_psf", {"--record", "@out.gif", "--font", "@notes.txt"}},
    {"font_cut_short", {"--record", "@out.png", "--font", "@short.psf"}},
    {"font_8x8", {"--record", "@out.png", "--font", "@small.psf"}},
    {"font_bad_gzip", {"--record", "@out.png", "--font", "@broken.psf.gz"}},
    {"font_of_two_glyphs_mapping_nothing", {"--record", "@out.png", "--font", "@two.psf"}},
    {"negative_key_after", {"--record", "@out.gif", "--key-after", "-1"}},
    {"key_after_not_a_number", {"--record", "@out.gif", "--key-after", "soon"}},
    {"negative_hold", {"--record", "@out.gif", "--hold", "-0.5"}},
    {"negative_seed", {"--record", "@out.gif", "--seed", "-3"}},
    {"frame_zero", {"--record", "@out.png", "--frame", "0"}},
    {"frame_after_the_end", {"--record", "@out.png", "--frame", "999999"}},
    {"frame_for_a_gif", {"--record", "@out.gif", "--frame", "3"}},
    {"fps_too_high", {"--record", "@out.gif", "--fps", "60"}},
    {"fps_for_a_video", {"--record", "@out.mp4", "--fps", "25"}},
    {"frame_for_a_video", {"--record", "@out.webm", "--frame", "3"}},
    {"hold_for_a_still", {"--record", "@out.png", "--hold", "1"}},
    {"aspect_for_a_gif", {"--record", "@out.gif", "--aspect", "square"}},
    {"unknown_aspect", {"--record", "@out.mp4", "--aspect", "16:9"}},
    {"gif_over_a_gibibyte", {"--record", "@out.gif", "--key-after", "3600", "--hold", "600"}},
    {"screen_missing", {"--record", "@out.gif", "--screen", "@none.txt"}},
    {"screen_is_the_output", {"--record", "@out.png", "--screen", "@out.png"}},
    {"screen_links_to_the_output", {"--record", "@out.png", "--screen", "@link.txt"}},
    {"font_is_the_output", {"--record", "@out.png", "--font", "@out.png"}},
    {"unknown_option", {"--record", "@out.gif", "--loud"}},
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadInputTest : public RecorderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, OneLineErrorAndNoFile) {
  Write("notes.txt", "not a font\n");
  Write("short.psf", Psf2InCodeOrder().substr(0, 1000));
  Write("small.psf", Psf2InCodeOrder(8, 8));
  Write("broken.psf.gz", "\x1f\x8b\x08\x00garbage");
  // Two glyphs and a Unicode table that gives them no characters: not a font in code page order.
  std::string two;
  for (uint32_t v : {0x864AB572u, 0u, 32u, 1u, 2u, 16u, 16u, 8u}) PutLe32(two, v);
  Write("two.psf", two + std::string(32, '\x7e') + "\xff\xff");
  ASSERT_EQ(mkdir(Path("folder.gif").c_str(), 0755), 0);
  Write("out.png", "an earlier recording");
  ASSERT_EQ(symlink("out.png", Path("link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo.gif").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo.gif", Path("to-fifo.gif").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.gif", Path("dangling.gif").c_str()), 0);
  const std::set<std::string> before = Files();
  std::vector<std::string> args;
  for (std::string a : GetParam().args) args.push_back(a[0] == '@' ? Path(a.substr(1)) : a);

  Outcome o = Record(args);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.stderr_text.rfind("drip: ", 0), 0u) << o.stderr_text;
  EXPECT_EQ(std::count(o.stderr_text.begin(), o.stderr_text.end(), '\n'), 1) << o.stderr_text;
  EXPECT_EQ(o.stderr_text.back(), '\n');
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(ReadFileBytes(Path("out.png")), "an earlier recording");
  struct stat fifo;
  EXPECT_TRUE(lstat(Path("fifo.gif").c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(BadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// --- Recording over what is there ---------------------------------------------------

// A link is followed: the recording replaces its target, in the target's
// folder, and the link stays.
TEST_F(RecorderTest, RecordingThroughALinkReplacesItsTarget) {
  ASSERT_EQ(mkdir(Path("art").c_str(), 0755), 0);
  Write("art/show.png", "an earlier recording");
  ASSERT_EQ(symlink("art/show.png", Path("show.png").c_str()), 0);
  Outcome o = Record({"--record", Path("show.png"), "--seed", "2", "--key-after", "0.2"});
  ASSERT_EQ(o.code, 0) << o.stderr_text;
  struct stat link;
  ASSERT_EQ(lstat(Path("show.png").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  Image image;
  std::string error;
  EXPECT_TRUE(ReadPng(Path("art/show.png"), image, error)) << error;
  EXPECT_EQ(Files(), (std::set<std::string>{"art", "show.png"}));
  DIR* d = opendir(Path("art").c_str());
  int entries = 0;
  while (readdir(d)) ++entries;
  closedir(d);
  EXPECT_EQ(entries, 3) << "art/ holds more than show.png";
}

// A file recorded over keeps its mode, whatever the umask: never more readable than it was.
TEST_F(RecorderTest, RecordingOverAFileKeepsItsMode) {
  for (mode_t mode : {0600, 0640, 0604, 0444}) {
    std::string name = "mode-" + std::to_string(mode) + ".gif";
    Write(name, "an earlier recording");
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
    mode_t mask = umask(0);
    Outcome o = Record({"--record", Path(name), "--seed", "2", "--key-after", "0.2"});
    umask(mask);
    ASSERT_EQ(o.code, 0) << o.stderr_text;
    struct stat info;
    ASSERT_EQ(stat(Path(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
    EXPECT_NE(ReadFileBytes(Path(name)), "an earlier recording") << name;
  }
}

// ... and its owner and group, where drip may give them (as root).
TEST_F(RecorderTest, RecordingOverAFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  Write("theirs.gif", "an earlier recording");
  ASSERT_EQ(chown(Path("theirs.gif").c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(Path("theirs.gif").c_str(), 0640), 0);
  Outcome o = Record({"--record", Path("theirs.gif"), "--seed", "2", "--key-after", "0.2"});
  ASSERT_EQ(o.code, 0) << o.stderr_text;
  struct stat info;
  ASSERT_EQ(stat(Path("theirs.gif").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// An hour of colour cycling is over 1 GiB in each format: refused with the
// size it would have, unless forced; a small recording takes --force too.
TEST_F(RecorderTest, RecordingsOverAGibibyteNeedForce) {
  for (const char* name : {"long.gif", "long.mp4", "long.webm"}) {
    Outcome o = Record({"--record", Path(name), "--seed", "6", "--key-after", "3600", "--hold", "600"});
    EXPECT_EQ(o.code, 2) << name;
    double gigabytes = 0;
    size_t about = o.stderr_text.find("about ");
    ASSERT_NE(about, std::string::npos) << o.stderr_text;
    gigabytes = std::stod(o.stderr_text.substr(about + 6));
    EXPECT_GT(gigabytes, 1024.0 * 1024 * 1024 / 1e9) << o.stderr_text;
    EXPECT_NE(o.stderr_text.find(" GB, "), std::string::npos) << o.stderr_text;
    EXPECT_NE(o.stderr_text.find("--force"), std::string::npos) << o.stderr_text;
  }
  EXPECT_EQ(Files(), std::set<std::string>{});
  EXPECT_EQ(Record({"--record", Path("short.gif"), "--seed", "6", "--key-after", "0.5", "--force"}).code, 0);
  EXPECT_EQ(Files(), std::set<std::string>{"short.gif"});
}

}  // namespace
