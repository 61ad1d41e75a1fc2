#include "recorder/record.h"

#include <stdio.h>
#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "host/clock.h"
#include "host/control_string.h"
#include "host/sample_screen.h"
#include "host/screen_text.h"
#include "platform/model/machine.h"
#include "raster/font.h"
#include "raster/render.h"
#include "recorder/partial_file.h"
#include "recorder/png_writer.h"
#include "recorder/record_error.h"
#include "recorder/recording.h"
#include "recorder/recording_options.h"
#include "run/show.h"

namespace recorder {

namespace {

// Room for the closing after the key, so that a show that never ends is an error, not a hang.
constexpr double ClosingAllowance = 600;

// True when both names reach one existing file, through links or not.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// What the recording reads, checked before anything is written: neither
// input may be the output, the font and the screen must load.
std::unique_ptr<raster::Font> ReadInputs(const Options& options, uint8_t (&cells)[ScreenTextBytes]) {
  for (auto [option, input] : {std::pair{"--screen", &options.screen}, {"--font", &options.font}})
    if (!input->empty() && SameFile(*input, options.output))
      throw BadInput{std::string(option) + " and --record name the same file, " + *input +
                     ": the recording would replace what it reads"};
  auto font = std::make_unique<raster::Font>();
  std::string error;
  if (!(options.font.empty() ? raster::LoadInstalledFont(*font, error)
                             : raster::LoadFont(options.font, *font, error)))
    throw BadInput{error};
  if (options.screen.empty()) {
    SampleScreen(cells);
  } else if (!LoadScreenFile(options.screen, cells, error)) {
    throw BadInput{error};
  }
  return font;
}

// The still --frame chose, or the screen the show leaves.
void WriteStill(const Options& options, const Recording& recording, const raster::Font& font, FILE* file) {
  const model::Frame* still = options.frame ? recording.still() : &recording.last();
  if (!still)
    throw BadInput{"--frame " + std::to_string(*options.frame) + ": the show has only " +
                   std::to_string(recording.frames()) + " frames"};
  raster::Picture picture;
  raster::Render(*still, font, picture);
  std::string error;
  if (!WritePng(file, picture, error)) throw RecordFailure{error};
}

int RecordShow(const Options& options) {
  uint8_t cells[ScreenTextBytes];
  std::unique_ptr<raster::Font> font = ReadInputs(options, cells);
  // A signal while the file is written removes it before ending the program.
  PartialFile partial;
  FILE* file = partial.Create(options.output);
  auto machine = std::make_unique<model::Machine>();
  machine->SetTimeOfDay(options.seed ? *options.seed : TicksSinceMidnight());
  machine->LoadText(cells, ScreenTextBytes);
  Recording recording(options, *font, file);
  machine->SetObserver(&recording);
  machine->StopAfter(static_cast<uint64_t>((options.key_after + ClosingAllowance) * 1e9));
  model::RunResult result = run::RunShow(*machine, options.gentle ? run::Style::Gentle : run::Style::Flashing);
  if (!result.exited) throw RecordFailure{"the show did not end"};
  recording.Finish(*machine);
  if (options.format == Format::Png) WriteStill(options, recording, *font, file);
  partial.Complete();
  return 0;
}

}  // namespace

}  // namespace recorder

int RecordCommand(int argc, char** argv) {
  CommandLine line;
  if (!ParseCommandLineOrSay(argc, argv, line)) return BadCommandLineExit;
  return Record(line);
}

int Record(const CommandLine& line, const recorder::EncoderOptions& tuning) {
  using recorder::BadInput, recorder::RecordFailure;
  try {
    recorder::Options options = recorder::RecordingOptions(line);
    options.tuning = tuning;
    return recorder::RecordShow(options);
  } catch (const BadInput& bad) {
    fprintf(stderr, "drip: %s\n", VisibleText(bad.message).c_str());
    return 2;
  } catch (const RecordFailure& failure) {
    fprintf(stderr, "drip: recording failed: %s\n", VisibleText(failure.message).c_str());
    return 1;
  } catch (const model::ModelError& error) {
    fprintf(stderr, "drip: recording failed: %s\n", VisibleText(error.what()).c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "drip: recording failed: out of memory\n");
    return 1;
  }
}
