// The flash analyser's speed, in seconds of video counted per CPU second:
// the counting alone, on every frame of a show drawn by the raster in
// memory; and reading as `drip --check-flashes` reads, decoding included,
// the same show recorded as WebM, MP4 and GIF, with each one's worst second.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "flash/flashes.h"
#include "host/clock.h"
#include "platform/model/machine.h"
#include "raster/font.h"
#include "raster/render.h"
#include "recorder/record.h"
#include "recorder/video_reader.h"
#include "run/show.h"

namespace {

// Both halves of the benchmark use this one value, as nanoseconds for the observer's key and as
// the --key-after argument of the recordings, so they stay comparable only while it is shared.
constexpr double CycleSeconds = 20.0;
constexpr uint32_t Seed = 1;

// Counts the calling thread alone, so work on other threads is left out. Only the difference
// between two readings means anything.
double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// User and system time of all the process's threads together, so decoding done on other threads
// counts and the result can grow faster than wall time.
double ProcessCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Every retrace of the show drawn as RGB and handed to the counter, which alone is timed.
struct Counting : model::Observer {
  const raster::Font& font;
  run::KeyIntoCycling key{static_cast<uint64_t>(CycleSeconds * 1e9)};
  raster::Picture picture;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(raster::PictureWidth * raster::PictureHeight * 3);
  flash::FlashCounter counter;
  uint64_t first_ns = 0;
  // A flag rather than a test of first_ns against 0, since 0 could itself be the first frame's
  // time.
  bool started = false;
  double cpu = 0;

  explicit Counting(const raster::Font& f) : font(f) {}
  void PumpKeyboard(model::Machine& m, bool) override { key.Look(m); }
  void OnRetrace(const model::Frame& frame) override {
    // The first retrace becomes second 0 of the video, so last_seconds() can serve as its length.
    if (!started) first_ns = frame.time_ns, started = true;
    raster::Render(frame, font, picture);
    // A dot is an index into the picture's colours, and dot i fills three bytes from 3 * i: dot 2
    // writes bytes 6, 7 and 8.
    for (size_t i = 0; i < picture.dots.size(); ++i) {
      const Rgb8& c = picture.colours[picture.dots[i]];
      rgb[3 * i] = c.red, rgb[3 * i + 1] = c.green, rgb[3 * i + 2] = c.blue;
    }
    // The clock starts only here, after drawing and conversion, to keep their cost out of cpu.
    double start = ThreadCpuSeconds();
    counter.Add(flash::RgbFrame{raster::PictureWidth, raster::PictureHeight, raster::PictureWidth * 3, rgb.data(),
                                (frame.time_ns - first_ns) / 1e9});
    cpu += ThreadCpuSeconds() - start;
  }
};

void CountingAlone(const raster::Font& font) {
  Counting counting(font);
  // Declared after the observer it points to, so the machine is destroyed first.
  model::Machine machine;
  machine.SetTimeOfDay(Seed);
  machine.SetObserver(&counting);
  run::RunShow(machine);
  double seconds = counting.counter.last_seconds();
  flash::FlashReport report = flash::Report(counting.counter);
  printf(
      "counting alone, %dx%d, %llu frames, %.2f s of video: %.3f CPU s, %.1f s of video per CPU second "
      "(worst second: %d general, %d red)\n",
      raster::PictureWidth, raster::PictureHeight, static_cast<unsigned long long>(counting.counter.frames()), seconds,
      counting.cpu, seconds / counting.cpu, report.worst[flash::General].flashes, report.worst[flash::Red].flashes);
}

int Drip(std::vector<std::string> args) {
  args.insert(args.begin(), "drip");
  // The pointers lead into the strings of args, so they are gathered only after the insertion
  // above, which may move those strings.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return RecordCommand(static_cast<int>(argv.size()), argv.data());
}

// Records the show into `path`, then reads and counts it as `drip
// --check-flashes` does, timed with every decoding thread.
void Whole(const std::string& path) {
  if (Drip({"--record", path, "--seed", std::to_string(Seed), "--key-after", std::to_string(CycleSeconds)}) != 0) {
    fprintf(stderr, "bench_flash: recording %s failed\n", path.c_str());
    exit(1);
  }
  // Read before the file is opened, so opening counts too. Both variables hold the start first and
  // the time taken later.
  double wall = MonotonicNs() / 1e9, cpu = ProcessCpuSeconds();
  std::string error;
  std::unique_ptr<recorder::VideoReader> reader = recorder::OpenVideoReader(path, error);
  flash::FlashCounter counter;
  flash::RgbFrame frame;
  while (reader && reader->Next(frame, error)) counter.Add(frame);
  wall = MonotonicNs() / 1e9 - wall;
  cpu = ProcessCpuSeconds() - cpu;
  // Next returns false at the end of the video as well as on failure; only the error text tells
  // the two apart.
  if (!reader || !error.empty()) {
    fprintf(stderr, "bench_flash: reading %s: %s\n", path.c_str(), error.c_str());
    exit(1);
  }
  flash::FlashReport report = flash::Report(counter);
  double seconds = counter.last_seconds();
  printf("%-10s %6llu %8.2f %8.3f %8.3f %10.1f %7d %4d\n", path.substr(path.rfind('/') + 1).c_str(),
         static_cast<unsigned long long>(counter.frames()), seconds, wall, cpu, seconds / cpu,
         report.worst[flash::General].flashes, report.worst[flash::Red].flashes);
  // Each recording is removed once counted, because the rmdir at the end of main succeeds only on
  // an empty folder.
  unlink(path.c_str());
}

}  // namespace

int main() {
  raster::Font font;
  std::string error;
  if (!raster::LoadInstalledFont(font, error)) {
    fprintf(stderr, "bench_flash: %s\n", error.c_str());
    return 1;
  }
  printf("the show with seed %u and %.0f s of colour cycling\n", Seed, CycleSeconds);
  CountingAlone(font);
  // A writable array, since mkdtemp replaces the X's in place. The path is relative, so the folder
  // appears in the current directory.
  char folder[] = "bench-flash-XXXXXX";
  if (!mkdtemp(folder)) {
    perror("bench_flash");
    return 1;
  }
  printf("\nread back as drip --check-flashes reads it, decoding included:\n");
  printf("%-10s %6s %8s %8s %8s %10s %7s %4s\n", "file", "frames", "video s", "wall s", "CPU s", "video/CPU", "general",
         "red");
  // The extension is all that differs between the three runs; no other argument tells the recorder
  // which format to write.
  for (const char* name : {"show.webm", "show.mp4", "show.gif"}) Whole(std::string(folder) + "/" + name);
  printf("(video/CPU: seconds of video per CPU second, all threads; general, red: flashes in the worst second)\n");
  rmdir(folder);
  return 0;
}
