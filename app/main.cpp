// drip: plays the show in the terminal, or records it with --record.
#include <stdio.h>

#include "host/command_line.h"
#include "player/play.h"
#include "recorder/record.h"

int main(int argc, char** argv) {
  CommandLine line;
  if (!ParseCommandLineOrSay(argc, argv, line)) return BadCommandLineExit;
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
