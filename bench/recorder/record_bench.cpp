// Records a show with 10 s of colour cycling to a GIF and a PNG, and prints
// wall time against the show's own running time, file sizes and peak memory.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/model/machine.h"
#include "recorder/record.h"

namespace {

constexpr double CycleSeconds = 10.0;

double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The show's running time with the same key: the model alone, no recording.
double ShowSeconds() {
  struct KeyIntoCycling : model::Observer {
    uint64_t first_ns = 0, last_ns = 0;
    bool sent = false;
    void OnRetrace(const model::Frame& f) override {
      if (!first_ns) first_ns = f.time_ns;
      last_ns = f.time_ns;
    }
    void PumpKeyboard(model::Machine& m, bool) override {
      if (sent) return;
      sent = true;
      m.ScheduleKey(m.Now() - model::FramePeriodNs + static_cast<uint64_t>(CycleSeconds * 1e9), 0x1C0D);
    }
  } watcher;
  model::Machine machine;
  machine.time_of_day = 2024;
  machine.SetObserver(&watcher);
  machine.Run();
  // The recording holds one more frame: the screen left at exit.
  return (watcher.last_ns - watcher.first_ns + 2 * model::FramePeriodNs) / 1e9;
}

double Record(const std::string& path, std::vector<std::string> extra) {
  std::vector<std::string> args = {"drip", "--record", path, "--seed", "2024", "--key-after", "10"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  double start = WallSeconds();
  int code = RecordCommand(static_cast<int>(argv.size()), argv.data());
  double took = WallSeconds() - start;
  if (code != 0) {
    fprintf(stderr, "bench_recorder: recording %s failed\n", path.c_str());
    exit(1);
  }
  return took;
}

long FileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

}  // namespace

int main() {
  char folder[] = "bench-recorder-XXXXXX";
  if (!mkdtemp(folder)) {
    perror("bench_recorder");
    return 1;
  }
  const std::string gif = std::string(folder) + "/show.gif", slow = std::string(folder) + "/show10.gif",
                    png = std::string(folder) + "/final.png";
  const double shown = ShowSeconds();
  const double gif_wall = Record(gif, {});
  const double slow_wall = Record(slow, {"--fps", "10"});
  const double png_wall = Record(png, {});
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);

  printf("show with %.0f s of cycling: %.2f s on the model's clock\n", CycleSeconds, shown);
  printf("GIF, 50 fps:  %6.3f s wall, %5.0fx real time, %8ld bytes\n", gif_wall, shown / gif_wall, FileBytes(gif));
  printf("GIF, 10 fps:  %6.3f s wall, %5.0fx real time, %8ld bytes\n", slow_wall, shown / slow_wall,
         FileBytes(slow));
  printf("PNG still:    %6.3f s wall, %5.0fx real time, %8ld bytes\n", png_wall, shown / png_wall, FileBytes(png));
  printf("peak memory:  %.1f MiB (whole process)\n", usage.ru_maxrss / 1024.0);
  printf("targets: at least 20x real time, under 100 MiB\n");
  unlink(gif.c_str());
  unlink(slow.c_str());
  unlink(png.c_str());
  rmdir(folder);
  return 0;
}
