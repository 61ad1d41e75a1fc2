// What both player benchmarks measure against: a terminal that tells the
// VGA's sixteen colours, and a process's resident memory.
#pragma once
#include <stdio.h>

#include <string>

#include "player/query.h"

// The replies of a terminal with the VGA's colours on black that keeps
// frames whole: palette mode.
inline TerminalReport VgaTerminalReport() {
  TerminalReport report;
  ReplyParser parser(report);
  static const char* const vga[16] = {"00/00/00", "aa/00/00", "00/aa/00", "aa/55/00", "00/00/aa", "aa/00/aa",
                                      "00/aa/aa", "aa/aa/aa", "55/55/55", "ff/55/55", "55/ff/55", "ff/ff/55",
                                      "55/55/ff", "ff/55/ff", "55/ff/ff", "ff/ff/ff"};
  for (int i = 0; i < 16; ++i) parser.Parse("\x1B]4;" + std::to_string(i) + ";rgb:" + vga[i] + "\a");
  parser.Parse("\x1B]11;rgb:00/00/00\a");
  parser.Parse("\x1B[?2026;2$y");
  return report;
}

// The resident memory of process `pid` ("self" for this one), in kB; -1 where unknown.
inline long RssKb(const std::string& pid) {
  FILE* f = fopen(("/proc/" + pid + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  fclose(f);
  return kb;
}
