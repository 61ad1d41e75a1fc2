// drip: plays the show in the terminal, or records it with --record.
#include <stdio.h>

#include <string>

#include "player/options.h"
#include "player/play.h"
#include "recorder/record.h"

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    fprintf(stderr, "drip: %s\n", error.c_str());
    return 2;
  }
  if (options.record) return RecordCommand(argc, argv);
  if (options.help) {
    fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    printf("drip %s\n", DRIP_VERSION);
    return 0;
  }
  return Play(options);
}
