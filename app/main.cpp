// drip: plays the show in the terminal, or records it with --record.
#include <stdio.h>

#include <string>

#include "host/command_line.h"
#include "player/play.h"
#include "recorder/record.h"

int main(int argc, char** argv) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, line, error)) {
    fprintf(stderr, "drip: %s\n", error.c_str());
    return 2;
  }
  if (line.help) {
    fputs(CommandLineHelp().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    printf("drip %s\n", DRIP_VERSION);
    return 0;
  }
  if (!line.record.empty()) return Record(line);
  return Play(line);
}
