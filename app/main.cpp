// drip: plays the show in the terminal or in a window with --window, records
// it with --record, or counts the flashes of a video with --check-flashes.
#include <stdio.h>

#include "host/command_line.h"
#include "player/play.h"
#include "recorder/check_flashes.h"
#include "recorder/record.h"
#include "window/window.h"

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
  if (!line.check_flashes.empty()) return CheckFlashes(line);
  if (!line.record.empty()) return Record(line);
  if (line.window) return PlayInWindow(line);
  return Play(line);
}
