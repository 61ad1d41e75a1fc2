// A stand-in for drip's video module (drip-video.so) that crashes drip the
// moment a video recording opens it, while the recording's partial file is
// there. A copy of drip beside it finds it as its own module, so the real
// program faults mid-recording with no hook in drip itself. DRIP_TEST_FAULT
// says how: "overflow" (the stack), "null" (a write through a null pointer),
// "abort".
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

#include "recorder/video_writer.h"

namespace {

// Each call keeps a page of the stack, until there is none left.
__attribute__((noinline)) size_t Overflow(size_t depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  return depth == SIZE_MAX ? 0 : Overflow(depth + 1) + page[0];
}

}  // namespace

extern "C" __attribute__((visibility("default"))) recorder::VideoWriter* drip_open_video(
    int fd, const recorder::VideoKind&, std::string& error) {
  static_assert(std::is_same_v<decltype(&drip_open_video), recorder::OpenVideoFunction>);
  // A distinct exit, not a crash, when there is no partial file to write.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) _exit(3);
  const char* fault = getenv("DRIP_TEST_FAULT");
  fault = fault ? fault : "";
  if (strcmp(fault, "overflow") == 0) Overflow(0);
  if (strcmp(fault, "null") == 0) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (strcmp(fault, "abort") == 0) abort();
  error = std::string("DRIP_TEST_FAULT=") + fault + " names no fault";
  return nullptr;
}
