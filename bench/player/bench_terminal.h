// What both player benchmarks measure against: a terminal that tells the
// VGA's sixteen colours, and a process's resident memory.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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

// Answers drip in a pseudo-terminal as a terminal that tells its colours
// and takes new ones: its first questions, then its check of whether colours
// set are taken, each value asked back as last set, every pair of an OSC 4 too.
class VgaTerminalAnswers {
 public:
  // Takes what drip wrote; false where an answer could not be written.
  bool Take(int master, const std::string& bytes) {
    seen_ += bytes;
    size_t end = seen_.find("\x1B[c");
    if (end == std::string::npos) return true;
    std::string replies = answered_ ? CheckReplies(seen_.substr(0, end)) : FirstReplies();
    answered_ = true;
    seen_.erase(0, end + 3);
    return write(master, replies.data(), replies.size()) >= 0;
  }

 private:
  static std::string FirstReplies() {
    std::string replies;
    for (int i = 0; i < 16; ++i) replies += "\x1B]4;" + std::to_string(i) + ";rgb:aa/55/00\a";
    return replies + "\x1B]11;rgb:00/00/00\a\x1B[?2026;2$y\x1B[?62c";
  }

  std::string CheckReplies(const std::string& seen) {
    std::string replies;
    for (size_t at = seen.find("\x1B]4;"); at != std::string::npos; at = seen.find("\x1B]4;", at + 1))
      replies += AnswerColours(seen.substr(at + 4, seen.find('\a', at) - at - 4));
    size_t asked = seen.find("\x1B]11;?"), set = seen.rfind("\x1B]11;", asked);
    if (asked != std::string::npos && set != std::string::npos && set != asked)
      replies += seen.substr(set, seen.find('\a', set) + 1 - set);
    return replies + "\x1B[?62c";
  }

  // One OSC 4's pairs: each colour held, each "?" answered as held.
  std::string AnswerColours(const std::string& pairs) {
    std::string replies;
    for (size_t p = 0; p < pairs.size();) {
      size_t a = pairs.find(';', p), b = a == std::string::npos ? a : pairs.find(';', a + 1);
      if (a == std::string::npos) break;
      int index = atoi(pairs.c_str() + p) & 15;
      std::string value = pairs.substr(a + 1, b == std::string::npos ? b : b - a - 1);
      if (value == "?") replies += "\x1B]4;" + std::to_string(index) + ";" + held_[index] + "\a";
      else held_[index] = value;
      p = b == std::string::npos ? pairs.size() : b + 1;
    }
    return replies;
  }

  std::string seen_, held_[16];
  bool answered_ = false;
};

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
