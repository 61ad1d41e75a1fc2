// `drip --check-flashes` as a user runs it, on small videos this test makes
// with FFmpeg's libraries (lossless FFV1 and lossy VP9), and on drip's own
// recordings: what it prints, its verdict and its exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/av_owned.h"

#include "tests/support/temp_files.h"

namespace {

constexpr int Width = 64, Height = 40;
constexpr int Fps = 25;

struct Rgb {
  uint8_t red, green, blue;
};
// Red and MidGrey have nearly the same relative luminance, about 0.213 and 0.212, so swapping them
// changes the colour but hardly the brightness. That is how red_flashes can expect red flashes and
// no general ones.
const Rgb Black{0, 0, 0}, White{255, 255, 255}, Red{255, 0, 0}, MidGrey{127, 127, 127};

// One frame: the first `share` of the rows in `top`, the rest in `rest`.
struct Look {
  Rgb top, rest;
  double share = 1;
};
using Film = std::function<Look(int frame)>;

// `flashes` times `on` for two frames and `off` for three, from half a second in.
Film Flashing(int flashes, Rgb on, Rgb off, double share = 1) {
  return [=](int f) {
    // Fps / 2 is 12 in whole numbers, so k is 0 at frame index 12, or 0.48 s. With four flashes k
    // runs from 0 to 19 and `on` shows at k = 0, 1, 5, 6, 10, 11, 15 and 16; before and after that
    // the picture is `off`.
    int k = f - Fps / 2;
    return Look{k >= 0 && k < flashes * 5 && k % 5 < 2 ? on : off, off, share};
  };
}

// Black to white in `steps` frames and back, once.
Film Ramp(int steps) {
  return [=](int f) {
    int k = f - Fps / 2;
    // t is the share of full light, 0 outside the ramp. With 10 steps, k = 1 gives 0.1, k = 10
    // gives 1 and k = 19 gives 0.1 again, so the first frame that is not black has index 13, at
    // 0.52 s.
    double t = k < 0 || k > 2 * steps ? 0 : k < steps ? double(k) / steps : double(2 * steps - k) / steps;
    // The 1 / 2.2 power turns light into a pixel level, so that light and not the level rises
    // evenly: t = 0.1 becomes 90 and t = 0.5 becomes 186.
    auto level = static_cast<uint8_t>(lround(255 * pow(t, 1 / 2.2)));
    return Look{Rgb{level, level, level}, Black};
  };
}

// The ending matters as much as the encoder: WriteFilm lets FFmpeg choose the container by it.
struct Codec {
  const char* encoder;
  AVPixelFormat pixels;
  const char* ending;
};
// BGR0 keeps red, green and blue as they are, so no conversion to luma and chroma rounds the
// colours before the lossless encoder.
const Codec Lossless{"ffv1", AV_PIX_FMT_BGR0, ".mkv"};
const Codec Lossy{"libvpx-vp9", AV_PIX_FMT_YUV420P, ".webm"};

std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Size {
  int width = Width, height = Height;
};

// Writes `frames` frames of the film into `path`; an empty string, or what went wrong.
std::string WriteFilm(const std::string& path, const Codec& codec, const Film& film, int frames, Size size) {
  const int width = size.width, height = size.height;
  av_log_set_level(AV_LOG_QUIET);
  // The file's context is closed before the container is freed.
  recorder::av::Output owned_container;
  int code = avformat_alloc_output_context2(recorder::av::Address(owned_container), nullptr, nullptr, path.c_str());
  if (code < 0) return AvText(code);
  AVFormatContext* container = owned_container.get();
  // Locals are destroyed in reverse order, so declaring this after owned_container makes it run
  // first, at every return. pb is still null when the file was never opened.
  struct CloseFile {
    AVFormatContext* container;
    ~CloseFile() {
      if (container->pb) avio_closep(&container->pb);
    }
  } close_file{container};
  const AVCodec* found = avcodec_find_encoder_by_name(codec.encoder);
  if (!found) return std::string("no encoder ") + codec.encoder;
  AVStream* stream = avformat_new_stream(container, nullptr);
  recorder::av::Codec owned_codec(avcodec_alloc_context3(found));
  AVCodecContext* c = owned_codec.get();
  c->width = width, c->height = height, c->pix_fmt = codec.pixels;
  c->time_base = AVRational{1, Fps};
  c->framerate = AVRational{Fps, 1};
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  if (container->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  std::string error;
  recorder::av::Frame owned_frame(av_frame_alloc());
  recorder::av::Packet owned_packet(av_packet_alloc());
  recorder::av::Scaler owned_convert(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, codec.pixels,
                                                    SWS_POINT, nullptr, nullptr, nullptr));
  AVFrame* frame = owned_frame.get();
  AVPacket* packet = owned_packet.get();
  SwsContext* convert = owned_convert.get();
  // Full-range RGB goes in; a YUV target gets limited-range BT.709, matching the colorspace and
  // color_range set on the encoder. A mismatch would shift the colours a decoder gives back. 1 <<
  // 16 is 1.0 in fixed point.
  sws_setColorspaceDetails(convert, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                           1 << 16, 1 << 16);
  // Takes packets until the encoder has no more to give for now. Their times count in frames while
  // the container may use another unit: in milliseconds, frame 12 becomes 480.
  // av_interleaved_write_frame takes over the packet's data and leaves it blank for the next
  // round.
  auto drain = [&]() {
    while (avcodec_receive_packet(c, packet) >= 0) {
      av_packet_rescale_ts(packet, c->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(container, packet);
    }
  };
  // The order counts: the parameters copied into the stream include what opening the encoder
  // produced, and the header needs both those and an open file. The first failure skips the rest
  // and leaves its code for the message.
  if ((code = avcodec_open2(c, found, nullptr)) < 0 ||
      (code = avcodec_parameters_from_context(stream->codecpar, c)) < 0 ||
      (code = avio_open(&container->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0 ||
      (code = avformat_write_header(container, nullptr)) < 0) {
    error = AvText(code);
  } else {
    frame->format = codec.pixels, frame->width = width, frame->height = height;
    av_frame_get_buffer(frame, 0);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int f = 0; f < frames; ++f) {
      Look look = film(f);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          Rgb colour = y < lround(look.share * height) ? look.top : look.rest;
          uint8_t* dot = &rgb[(static_cast<size_t>(y) * width + x) * 3];
          dot[0] = colour.red, dot[1] = colour.green, dot[2] = colour.blue;
        }
      // The encoder may still hold a reference to the frame sent before. This gives the frame a
      // buffer of its own, so drawing doesn't change a picture waiting to be encoded.
      av_frame_make_writable(frame);
      const uint8_t* source[] = {rgb.data()};
      const int stride[] = {width * 3};
      sws_scale(convert, source, stride, 0, height, frame->data, frame->linesize);
      frame->pts = f;
      avcodec_send_frame(c, frame);
      drain();
    }
    // A null frame tells the encoder that no more will come, so it hands out the packets it held
    // back. They must be written before the trailer.
    avcodec_send_frame(c, nullptr);
    drain();
    av_write_trailer(container);
  }
  return error;
}

struct Outcome {
  int exit = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the real drip with these arguments, its output into files of `dir`.
Outcome Drip(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), DRIP_PATH);
  std::string out = dir + "/stdout", err = dir + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
        e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1), dup2(e, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit leaves without flushing buffers or running exit handlers copied from the test process.
    // 127 matches none of the codes the tests expect.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal becomes 128 plus its number, so a crash with signal 11 reads as 139 and
  // can't pass for an exit code of 0, 1 or 2.
  Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadAll(out), ReadAll(err)};
  unlink(out.c_str()), unlink(err.c_str());
  return run;
}

class CheckFlashes : public TempFiles {
 protected:
  // A film written as a video in the test's folder.
  std::string Made(const std::string& name, const Codec& codec, const Film& film, int frames = 2 * Fps,
                   Size size = {}) {
    std::string path = Write(name + codec.ending, "");
    std::string error = WriteFilm(path, codec, film, frames, size);
    // EXPECT, since a function that returns a value can't use ASSERT; the path is returned even
    // when writing failed.
    EXPECT_EQ(error, "") << path;
    return path;
  }
};

struct FilmCase {
  const char* name;
  Film film;
  const Codec* codec;
  int exit;
  std::vector<std::string> lines;  // each printed, whole
};

// GoogleTest calls this to show a parameter; without it the struct's raw bytes would be printed.
void PrintTo(const FilmCase& c, std::ostream* out) { *out << c.name; }

class Films : public CheckFlashes, public ::testing::WithParamInterface<FilmCase> {};

TEST_P(Films, ReportAndVerdict) {
  const FilmCase& c = GetParam();
  Outcome run = Drip(dir_, {"--check-flashes", Made(c.name, *c.codec, c.film)});
  EXPECT_EQ(run.exit, c.exit) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // The newlines on both sides let only a whole line match; a line at the very start of the output
  // would not be found.
  for (const std::string& line : c.lines)
    EXPECT_NE(run.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << run.out;
}

// Frames from 1; frame 13 is 0.48 s, the first flash's.
INSTANTIATE_TEST_SUITE_P(
    Cases, Films,
    ::testing::Values(FilmCase{"two_flashes",
                               Flashing(2, White, Black),
                               &Lossless,
                               0,
                               {"general flashes: 2 in the worst second, from 0.48 s (frame 13)", "red flashes: none",
                                "passes WCAG 2.3.1"}},
                      FilmCase{"four_flashes",
                               Flashing(4, White, Black),
                               &Lossless,
                               1,
                               {"general flashes: 4 in the worst second, from 0.48 s (frame 13)",
                                "fails: 4 flashes in the second at 0.48 s"}},
                      FilmCase{"four_flashes_lossy",
                               Flashing(4, White, Black),
                               &Lossy,
                               1,
                               {"general flashes: 4 in the worst second, from 0.48 s (frame 13)",
                                "fails: 4 flashes in the second at 0.48 s"}},
                      // Up by a tenth of the way a frame and down again: one flash, not ten.
                      FilmCase{"slow_ramp",
                               Ramp(10),
                               &Lossless,
                               0,
                               {"general flashes: 1 in the worst second, from 0.52 s (frame 14)", "passes WCAG 2.3.1"}},
                      FilmCase{"red_flashes",
                               Flashing(4, Red, MidGrey),
                               &Lossless,
                               1,
                               {"general flashes: none", "red flashes: 4 in the worst second, from 0.48 s (frame 13)",
                                "fails: 4 flashes in the second at 0.48 s"}},
                      FilmCase{"a_fifth_of_the_picture",
                               Flashing(4, White, Black, 0.2),
                               &Lossless,
                               0,
                               {"general flashes: none", "passes WCAG 2.3.1"}},
                      FilmCase{"three_tenths_of_the_picture",
                               Flashing(4, White, Black, 0.3),
                               &Lossless,
                               1,
                               {"general flashes: 4 in the worst second, from 0.48 s (frame 13)",
                                "fails: 4 flashes in the second at 0.48 s"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Flashes start at frames 12, 17, 22 and 27, counted from 0. Three fall in second 0 and one in
// second 1, yet all four lie within one second from 0.48 s, so the verdict is still a failure. The
// film lasts three seconds to give a third, empty row.
TEST_F(CheckFlashes, VerboseListsEverySecond) {
  Outcome run =
      Drip(dir_, {"--check-flashes", Made("late", Lossless, Flashing(4, White, Black), 3 * Fps), "--verbose"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.out.find("\nsecond  general  red\n     0        3    0\n     1        1    0\n     2        0    0\n"),
            std::string::npos)
      << run.out;
}

// A picture larger than the analyser counts dot by dot is sampled, and the
// shares of its area hold.
TEST_F(CheckFlashes, LargePicturesKeepTheirShares) {
  // The flashing part is 144 of the 720 rows, then 216. One share passes and the other fails, so
  // sampling that misjudged the area badly would turn a verdict.
  const Size large{1280, 720};
  Outcome small =
      Drip(dir_, {"--check-flashes", Made("fifth", Lossless, Flashing(4, White, Black, 0.2), 2 * Fps, large)});
  EXPECT_EQ(small.exit, 0) << small.out << small.err;
  EXPECT_NE(small.out.find("\ngeneral flashes: none\n"), std::string::npos) << small.out;
  Outcome wide =
      Drip(dir_, {"--check-flashes", Made("tenths", Lossless, Flashing(4, White, Black, 0.3), 2 * Fps, large)});
  EXPECT_EQ(wide.exit, 1) << wide.out << wide.err;
  EXPECT_NE(wide.out.find("\nfails: 4 flashes in the second at 0.48 s\n"), std::string::npos) << wide.out;
}

// Whatever cannot be read as a video: one line on stderr, the name shown
// with its control characters made visible, nothing on stdout, exit code 2.
TEST_F(CheckFlashes, UnreadableFiles) {
  std::string text = Write("notes\x1b[2J.txt", "not a video\n");
  std::string empty = Write("empty.webm", "");
  for (const std::string& path : {text, empty, dir_ + "/missing.mp4", dir_}) {
    Outcome run = Drip(dir_, {"--check-flashes", path});
    EXPECT_EQ(run.exit, 2) << path;
    EXPECT_EQ(run.out, "") << path;
    // ASSERT stops here because size() - 1 of an empty string wraps round to npos, which is also
    // what find returns, and the next check would pass.
    ASSERT_FALSE(run.err.empty()) << path;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.rfind("drip: --check-flashes \"", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  }
  // ESC is 0x1b and shows as ^[; the [2J after it is plain text and stays.
  EXPECT_NE(Drip(dir_, {"--check-flashes", text}).err.find("notes^[[2J.txt"), std::string::npos);
}

// drip's own recordings strobe: both the video and the GIF fail.
TEST_F(CheckFlashes, DripsOwnRecordingsFail) {
  for (const char* name : {"show.webm", "show.gif"}) {
    std::string path = Write(name, "");
    // ASSERT, since without a recording the check below would have nothing to judge.
    ASSERT_EQ(Drip(dir_, {"--record", path, "--seed", "1", "--key-after", "2"}).exit, 0) << name;
    Outcome run = Drip(dir_, {"--check-flashes", path});
    EXPECT_EQ(run.exit, 1) << name << run.out << run.err;
    EXPECT_NE(run.out.find("\nfails: "), std::string::npos) << run.out;
  }
}

}  // namespace
