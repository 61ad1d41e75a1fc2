// What hostile screen files cost the parser: the memory and time of one
// escape sequence of 16.7 million parameters, of 16 MiB of plain text, and of
// 16 MiB of the commands that do the most per byte (erases, scrolls, colours).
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

// `unit` again and again up to `size` bytes.
std::string Repeated(const std::string& unit, size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() + unit.size() <= size) text += unit;
  return text;
}

}  // namespace

int main() {
  constexpr size_t Size = 16 << 20;
  std::string text;
  for (size_t i = 0; text.size() < Size; ++i) text += "a line of text that the melt will take away " + std::to_string(i) + "\n";
  Measure("16 MiB of text lines", text);
  Measure("one sequence, 16.7M ';'", "\x1B[" + std::string(Size - 3, ';') + "m");
  Measure("one sequence, 16.7M ':'", "\x1B[38" + std::string(Size - 5, ':') + "m");
  // Each erase below the cursor at the top repaints the whole screen.
  Measure("erase bomb, reverse white", "\x1B[7;97m" + Repeated("\x1B[J", Size));
  Measure("whole-screen erases", Repeated("\x1B[41m\x1B[2J\x1B[42m\x1B[2J", Size));
  Measure("line feeds at the bottom", std::string(Size, '\n'));
  Measure("text in reverse white", "\x1B[7;97m" + std::string(Size, 'x'));
  Measure("24-bit colour changes", Repeated("\x1B[38;2;1;2;3;48;2;200;100;50mx", Size));
  return 0;
}
