// drip: plays the show in the terminal, or records it with --record.
#include <stdio.h>

#include <string>

#include "player/options.h"
#include "player/play.h"
#ifdef DRIP_HAVE_RECORDER
#include "recorder/record.h"
#endif

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    fprintf(stderr, "drip: %s\n", error.c_str());
    return 2;
  }
  if (options.record) {
#ifdef DRIP_HAVE_RECORDER
    return RecordCommand(argc, argv);
#else
    fprintf(stderr, "drip: this build has no recorder\n");
    return 2;
#endif
  }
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
