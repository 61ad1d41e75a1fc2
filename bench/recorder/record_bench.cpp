// Records a show with 20 s of colour cycling to each format (GIF, PNG, MP4,
// WebM), on one core and on every core the process may use, and prints for
// each: wall and CPU time, both against the show's own running time, and
// bytes per second of show. Then the H.264 settings tried, each on one core:
// time, bytes and the mean difference of the decoded video from the
// recorder's stills. `bench_recorder --mp4 KEY=VALUE,...` tries only the
// settings given (FFmpeg's option names, "x264-params" among them).
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/sample_screen.h"
#include "platform/model/machine.h"
#include "raster/font.h"
#include "raster/render.h"
#include "recorder/record.h"
#include "run/show.h"
#include "tests/recorder/decode.h"

namespace {

constexpr double CycleSeconds = 20.0;

double WallSeconds() { return MonotonicNs() / 1e9; }

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The show's running time with the same key: the model alone, no recording.
double ShowSeconds() {
  struct KeyIntoCycling : model::Observer {
    uint64_t first_ns = 0, last_ns = 0;
    run::KeyIntoCycling key{static_cast<uint64_t>(CycleSeconds * 1e9)};
    void OnRetrace(const model::Frame& f) override {
      if (!first_ns) first_ns = f.time_ns;
      last_ns = f.time_ns;
    }
    void PumpKeyboard(model::Machine& m, bool) override { key.Look(m); }
  } watcher;
  model::Machine machine;
  machine.SetTimeOfDay(2024);
  machine.SetObserver(&watcher);
  run::RunShow(machine);
  // The recording holds one more frame: the screen left at exit.
  return (watcher.last_ns - watcher.first_ns + 2 * model::FramePeriodNs) / 1e9;
}

long FileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

struct Cores {
  const char* name;
  cpu_set_t set;
};

// The first core the process may use, and all of them.
std::vector<Cores> CoreChoices() {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  return {{"1 core", one}, {"all cores", all}};
}

void Row(const char* format, const Cores& cores, double shown, const std::string& path,
         std::vector<std::string> extra) {
  sched_setaffinity(0, sizeof cores.set, &cores.set);
  std::vector<std::string> args = {"drip", "--record", path, "--seed", "2024", "--key-after", "20"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  double wall = WallSeconds(), cpu = CpuSeconds();
  int code = RecordCommand(static_cast<int>(argv.size()), argv.data());
  wall = WallSeconds() - wall;
  cpu = CpuSeconds() - cpu;
  if (code != 0) {
    fprintf(stderr, "bench_recorder: recording %s failed\n", path.c_str());
    exit(1);
  }
  long bytes = FileBytes(path);
  printf("%-16s %-10s %7.3f %7.1fx %7.3f %7.1fx %10ld %10.0f\n", format, cores.name, wall, shown / wall, cpu,
         shown / cpu, bytes, bytes / shown);
  unlink(path.c_str());
}

// The recorder's stills of every `every`th retrace from the first: the
// pictures its PNGs hold, by frame number counted from 1.
std::map<int, raster::Picture> Stills(int every) {
  struct Renderer : model::Observer {
    raster::Font font;
    int every = 1, frames = 0;
    std::map<int, raster::Picture> stills;
    run::KeyIntoCycling key{static_cast<uint64_t>(CycleSeconds * 1e9)};
    void OnRetrace(const model::Frame& f) override {
      if (++frames % every == 1 % every) raster::Render(f, font, stills[frames]);
    }
    void PumpKeyboard(model::Machine& m, bool) override { key.Look(m); }
  } renderer;
  renderer.every = every;
  std::string error;
  if (!raster::LoadInstalledFont(renderer.font, error)) {
    fprintf(stderr, "bench_recorder: %s\n", error.c_str());
    exit(1);
  }
  uint8_t cells[ScreenTextBytes];
  SampleScreen(cells);
  model::Machine machine;
  machine.SetTimeOfDay(2024);
  machine.LoadText(cells, ScreenTextBytes);
  machine.SetObserver(&renderer);
  run::RunShow(machine);
  return std::move(renderer.stills);
}

// Mean of |video - still| in levels of 255 over every channel of the stills'
// frames, each dot being a square of video pixels.
double MeanDifference(const std::string& path, const std::map<int, raster::Picture>& stills, bool block_chroma) {
  double total = 0;
  double count = 0;
  VideoInfo info;
  std::string error;
  bool read = ReadVideo(path, info, error, [&](int index, double, const Image& frame) {
    auto still = stills.find(index + 1);
    if (still == stills.end()) return;
    const int scale = frame.width / raster::PictureWidth;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        Rgb8Pixel a = frame.At(x, y);
        Rgb8 b = still->second.At(x / scale, y / scale);
        total += std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
      }
    count += 3.0 * frame.width * frame.height;
  }, block_chroma);
  if (!read || count == 0) {
    fprintf(stderr, "bench_recorder: %s does not decode: %s\n", path.c_str(), error.c_str());
    exit(1);
  }
  return total / count;
}

// "preset=veryfast,x264-params=ref=1:me=dia": each pair split at its first "=".
recorder::EncoderOptions ParseTuning(const std::string& text) {
  recorder::EncoderOptions options;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) {
      fprintf(stderr, "bench_recorder: \"%s\" is not KEY=VALUE\n", pair.c_str());
      exit(2);
    }
    options.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    start = end + 1;
  }
  return options;
}

struct Mp4Setting {
  const char* name;
  std::string options;  // empty: the recorder's own
};

// What was tried on the way to the recorder's own, whose row comes first.
#define VERYFAST "preset=veryfast,crf=16,x264-params="
#define ONE_REF "ref=1:mixed-refs=0:bframes=0"
#define CHEAP_SEARCH ONE_REF ":me=dia:subme=0"
#define PLAIN_QUANT CHEAP_SEARCH ":trellis=0:psy=0:aq-mode=0:weightp=0"
#define WHOLE_BLOCKS PLAIN_QUANT ":partitions=none"
#define OWN WHOLE_BLOCKS ":no-deblock=1"
const Mp4Setting Mp4Settings[] = {
    {"drip's own", ""},
    {"before", "preset=veryfast,crf=16,tune=animation"},
    {"ultrafast", "preset=ultrafast,crf=16"},
    {"superfast", "preset=superfast,crf=16"},
    {"1 ref, no B", VERYFAST ONE_REF},
    {"+dia, subme0", VERYFAST CHEAP_SEARCH},
    {"+no trellis", VERYFAST PLAIN_QUANT},
    {"+16x16 only", VERYFAST WHOLE_BLOCKS},
    {"2 B-frames", VERYFAST OWN ":bframes=2:b-adapt=0"},
    {"no mb-tree", VERYFAST OWN ":mbtree=0:rc-lookahead=0"},
    {"crf 17", "preset=veryfast,crf=17,x264-params=" OWN},
};

void Mp4Row(const Mp4Setting& setting, const Cores& one, double shown, const std::string& dir,
            const std::map<int, raster::Picture>& stills) {
  sched_setaffinity(0, sizeof one.set, &one.set);
  const std::string path = dir + "try.mp4";
  const char* args[] = {"drip", "--record", path.c_str(), "--seed", "2024", "--key-after", "20"};
  CommandLine line;
  if (!ParseCommandLineOrSay(static_cast<int>(std::size(args)), args, line)) exit(1);
  double cpu = CpuSeconds();
  int code = Record(run::SettingsFrom(line), ParseTuning(setting.options));
  cpu = CpuSeconds() - cpu;
  if (code != 0) {
    fprintf(stderr, "bench_recorder: recording with %s failed\n", setting.name);
    exit(1);
  }
  long bytes = FileBytes(path);
  printf("%-12s %7.3f %7.2fx %10ld %7.3f %7.3f  %s\n", setting.name, cpu, shown / cpu, bytes,
         MeanDifference(path, stills, true), MeanDifference(path, stills, false), setting.options.empty() ? "(as recorded)" : setting.options.c_str());
  fflush(stdout);
  unlink(path.c_str());
}

void Mp4Table(const std::vector<Mp4Setting>& settings, double shown, const std::string& dir) {
  constexpr int Every = 7;
  const std::map<int, raster::Picture> stills = Stills(Every);
  printf("\nH.264 settings on 1 core (difference: mean over every channel of every %dth frame, levels of 255)\n",
         Every);
  printf("%-12s %7s %8s %10s %7s %7s  %s\n", "setting", "CPU s", "real/CPU", "bytes", "dots", "player", "options");
  for (const Mp4Setting& setting : settings) Mp4Row(setting, CoreChoices()[0], shown, dir, stills);
  printf("target: at least 1x real time in CPU, no more bytes than before, a difference of at most 1.0\n");
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "bench-recorder-XXXXXX";
  if (!mkdtemp(folder)) {
    perror("bench_recorder");
    return 1;
  }
  const std::string dir = std::string(folder) + "/";
  const double shown = ShowSeconds();
  printf("show with %.0f s of cycling: %.2f s on the model's clock\n", CycleSeconds, shown);
  printf("%-16s %-10s %7s %8s %7s %8s %10s %10s\n", "format", "cores", "wall s", "real", "CPU s", "real/CPU",
         "bytes", "bytes/s");
  if (argc > 2 && std::string(argv[1]) == "--mp4") {
    std::vector<Mp4Setting> tried;
    for (int i = 2; i < argc; ++i) tried.push_back({"tried", argv[i]});
    Mp4Table(tried, shown, dir);
    rmdir(folder);
    return 0;
  }
  for (const Cores& cores : CoreChoices()) {
    Row("GIF, 50 fps", cores, shown, dir + "show.gif", {});
    Row("GIF, 10 fps", cores, shown, dir + "show10.gif", {"--fps", "10"});
    Row("PNG still", cores, shown, dir + "final.png", {});
    Row("MP4, H.264", cores, shown, dir + "show.mp4", {});
    Row("WebM, VP9", cores, shown, dir + "show.webm", {});
  }
  Mp4Table({std::begin(Mp4Settings), std::end(Mp4Settings)}, shown, dir);
  Mp4Table({std::begin(Mp4Settings), std::end(Mp4Settings)}, shown, dir);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("peak memory: %.1f MiB (whole process)\n", usage.ru_maxrss / 1024.0);
  printf("target: the 50 fps GIF at least 200x real time in CPU on one core\n");
  printf("(real: show seconds per wall second; real/CPU: show seconds per CPU second, all threads)\n");
  rmdir(folder);
  return 0;
}
