// drip: plays the show in the terminal or in a window with --window, records
// it with --record, or counts the flashes of a video with --check-flashes.
// The command line's parser finds the mode (host/command_line.h); here each
// mode meets the front end that plays it.
#include <stdio.h>

#include "host/command_line.h"
#include "host/message.h"
#include "player/play.h"
#include "recorder/check_flashes.h"
#include "recorder/record.h"
#include "run/settings.h"
#include "window/window.h"

namespace {

struct FrontEnd {
  OptionUse mode;
  int (*run)(const run::Settings& settings);
};

// The terminal plays the screensaver too; a mode not listed is the terminal's.
constexpr FrontEnd FrontEnds[] = {
    {OptionUse::Terminal, Play},
    {OptionUse::Saver, Play},
    {OptionUse::Window, PlayInWindow},
    {OptionUse::Recording, [](const run::Settings& settings) { return Record(settings); }},
    {OptionUse::Checking, CheckFlashes},
};

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (!ParseCommandLineOrSay(argc, argv, line)) return ExitStatus(ExitCode::BadInput);
  if (line.help) {
    fputs(CommandLineHelp().c_str(), stdout);
    return ExitStatus(ExitCode::Fine);
  }
  if (line.version) {
    printf("drip %s\n", DRIP_VERSION);
    return ExitStatus(ExitCode::Fine);
  }
  run::Settings settings = run::SettingsFrom(line);
  for (const FrontEnd& front_end : FrontEnds)
    if (front_end.mode == settings.mode) return front_end.run(settings);
  return Play(settings);
}
