// What hostile screen files cost the parser: the memory and time of one
// escape sequence of 16.7 million parameters, and of 16 MiB of plain text.
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>

#include <string>

#include "host/screen_text.h"

namespace {

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

long PeakKiB() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Parses `text` and prints what it cost beyond holding the text itself
// (the process's peak so far includes building it).
void Measure(const char* name, const std::string& text) {
  long before = PeakKiB();
  double start = Seconds();
  uint8_t cells[ScreenTextBytes];
  std::string error;
  bool ok = ParseScreenText(text, cells, error);
  double took = Seconds() - start;
  long grew = PeakKiB() - before;
  printf("%-26s %5.1f MiB: %s in %.3f s; the parse added %.1f MiB to the peak, now %.1f MiB\n", name,
         text.size() / 1048576.0, ok ? "parsed" : error.c_str(), took, grew / 1024.0, PeakKiB() / 1024.0);
}

}  // namespace

int main() {
  constexpr size_t Size = 16 << 20;
  std::string text;
  for (size_t i = 0; text.size() < Size; ++i) text += "a line of text that the melt will take away " + std::to_string(i) + "\n";
  Measure("16 MiB of text lines", text);
  Measure("one sequence, 16.7M ';'", "\x1B[" + std::string(Size - 3, ';') + "m");
  Measure("one sequence, 16.7M ':'", "\x1B[38" + std::string(Size - 5, ':') + "m");
  return 0;
}
