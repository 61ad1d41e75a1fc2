// Records a show with 20 s of colour cycling to each format (GIF, PNG, MP4,
// WebM), on one core and on every core the process may use, and prints for
// each: wall and CPU time, both against the show's own running time, and
// bytes per second of show.
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/clock.h"
#include "platform/model/machine.h"
#include "run/show.h"
#include "recorder/record.h"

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
  machine.time_of_day = 2024;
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

}  // namespace

int main() {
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
  for (const Cores& cores : CoreChoices()) {
    Row("GIF, 50 fps", cores, shown, dir + "show.gif", {});
    Row("GIF, 10 fps", cores, shown, dir + "show10.gif", {"--fps", "10"});
    Row("PNG still", cores, shown, dir + "final.png", {});
    Row("MP4, H.264", cores, shown, dir + "show.mp4", {});
    Row("WebM, VP9", cores, shown, dir + "show.webm", {});
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("peak memory: %.1f MiB (whole process)\n", usage.ru_maxrss / 1024.0);
  printf("target: the 50 fps GIF at least 200x real time in CPU on one core\n");
  printf("(real: show seconds per wall second; real/CPU: show seconds per CPU second, all threads)\n");
  rmdir(folder);
  return 0;
}
