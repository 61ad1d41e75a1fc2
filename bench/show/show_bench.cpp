// Runs the whole show on the model in virtual time, with the key 10 s into the
// colour cycling, and prints what it costs the host; and DRIP.COM's size.
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/model/machine.h"
#include "run/show.h"

namespace {

constexpr double CycleSeconds = 10.0;
constexpr int Runs = 50;

class KeyAfterCycling : public model::Observer {
 public:
  void PumpKeyboard(model::Machine& m, bool) override { key_.Look(m); }

 private:
  run::KeyIntoCycling key_{static_cast<uint64_t>(CycleSeconds * 1e9)};
};

// CPU time of all the process's threads, so time spent waiting adds nothing.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main() {
  double shown_seconds = 0;
  unsigned long long frames = 0;
  double start = CpuSeconds();
  for (int run = 0; run < Runs; ++run) {
    model::Machine machine;
    // Each run gets its own time of day, 0x10000 to 0x10031, so the mean does not rest on one
    // repeated start.
    machine.SetTimeOfDay(0x10000 + run);
    // Made anew for each run, so that no key state carries over from the run before.
    KeyAfterCycling key;
    machine.SetObserver(&key);
    model::RunResult result = run::RunShow(machine);
    if (!result.exited) {
      fprintf(stderr, "bench_show: the show did not end\n");
      return 1;
    }
    // Overwritten by each run: the figures per shown second and per frame divide the mean CPU time
    // by the last run's length and frames.
    shown_seconds = result.end_ns / 1e9;
    frames = machine.Retraces();
  }
  // The clock started before the loop, so building each machine is counted too.
  double per_run = (CpuSeconds() - start) / Runs;
  printf("show on the model, %d runs, key after %.0f s of cycling\n", Runs, CycleSeconds);
  printf("  shown:        %.3f s, %llu frames\n", shown_seconds, frames);
  printf("  cpu per show: %.3f ms\n", per_run * 1e3);
  printf("  cpu per shown second: %.3f ms\n", per_run / shown_seconds * 1e3);
  printf("  cpu per frame: %.2f us\n", per_run / frames * 1e6);
  struct stat com;
  // A missing file is only reported; the exit status stays 0.
  if (stat(DRIP_COM_PATH, &com) == 0) {
    printf("DRIP.COM: %lld bytes (%.2f KiB)\n", static_cast<long long>(com.st_size), com.st_size / 1024.0);
  } else {
    printf("DRIP.COM: not built\n");
  }
  return 0;
}
