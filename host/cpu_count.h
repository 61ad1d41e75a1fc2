// How many processors this process may run on, for sizing its worker threads.
#pragma once
#include <sched.h>

// At least one, also where the affinity cannot be read. Inline, so that the
// video module needs no host library compiled in.
inline int CpuCount() {
  cpu_set_t cpus;
  int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return count > 0 ? count : 1;
}
