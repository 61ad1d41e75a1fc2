/*
 * Carries one recording from settings to finished file. The settings become options, the inputs
 * are loaded, and the show then runs on a model machine while a Recording watches it and feeds the
 * animation or keeps the still. The output is written through a PartialFile, which takes the
 * output's place only when completed at the very end. Errors are thrown from wherever they arise
 * and become a message and an exit code in Record, after unwinding has removed the unfinished
 * file.
 */
#include "recorder/record.h"

#include <stdio.h>
#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "host/message.h"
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
#include "run/settings.h"
#include "run/show.h"

namespace recorder {

namespace {

// Room for the closing after the key, so that a show that never ends is an error, not a hang.
constexpr uint64_t ClosingAllowanceNs = 600'000'000'000;

// True when both names reach one existing file, through links or not.
bool SameFile(const std::string& a, const std::string& b) {
  // Device and inode together identify a file, so two spellings of one path match. An output that
  // does not exist yet fails its stat and so matches nothing.
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// What the recording reads, checked before anything is written: neither
// input may be the output, the font and the screen must load.
std::unique_ptr<raster::Font> ReadInputs(const Options& options, uint8_t (&cells)[ScreenTextBytes]) {
  const std::string& output = options.recording().output;
  // An empty name stands for the built-in choice, the installed font or the sample screen, and has
  // no file to compare.
  for (auto [option, input] : {std::pair{"--screen", &options.settings.screen}, {"--font", &options.settings.font}})
    if (!input->empty() && SameFile(*input, output))
      throw BadInput{std::string(option) + " and --record name the same file, " + *input +
                     ": the recording would replace what it reads"};
  auto font = std::make_unique<raster::Font>();
  std::string error;
  if (!(options.settings.font.empty() ? raster::LoadInstalledFont(*font, error)
                                 : raster::LoadFont(options.settings.font, *font, error)))
    throw BadInput{error};
  if (options.settings.screen.empty()) {
    SampleScreen(cells);
  } else if (!LoadScreenFile(options.settings.screen, cells, error)) {
    throw BadInput{error};
  }
  return font;
}

// The still --frame chose, or the screen the show leaves.
void WriteStill(const Options& options, const Recording& recording, const raster::Font& font, FILE* file) {
  const std::optional<uint64_t>& frame = options.recording().frame;
  // The last frame's address is never null, so a null here means that a frame was asked for and
  // not reached; that is why the message can read it.
  const model::Frame* still = frame ? recording.still() : &recording.last();
  if (!still)
    throw BadInput{"--frame " + std::to_string(*frame) + ": the show has only " +
                   std::to_string(recording.frames()) + " frames"};
  raster::Picture picture;
  raster::Render(*still, font, picture);
  std::string error;
  if (!WritePng(file, picture, error)) throw RecordFailure{error};
}

// The inputs are loaded before the output is created, so a bad font or screen leaves the disk
// untouched.
int RecordShow(const Options& options) {
  uint8_t cells[ScreenTextBytes];
  std::unique_ptr<raster::Font> font = ReadInputs(options, cells);
  // A signal while the file is written removes it before ending the program.
  PartialFile partial;
  FILE* file = partial.Create(options.recording().output);
  auto machine = std::make_unique<model::Machine>();
  machine->SetTimeOfDay(run::SeedOr(options.settings.seed));
  machine->LoadText(cells, ScreenTextBytes);
  Recording recording(options, *font, file);
  machine->SetObserver(&recording);
  // With the key at 30 s, the model stops at 630 s of its own clock, and a show still running then
  // counts as a failure.
  machine->StopAfter(options.recording().key_after_ns + ClosingAllowanceNs);
  model::RunResult result = run::RunShow(*machine, options.settings.style);
  if (!result.exited) throw RecordFailure{"the show did not end"};
  // This adds the screen the show leaves as one more frame, so it must come before the still is
  // picked: that frame may be the one wanted.
  recording.Finish(*machine);
  // The Recording opens no writer for a PNG, so the picture is the first thing written to the
  // file.
  if (options.format == Format::Png) WriteStill(options, recording, *font, file);
  partial.Complete();
  return 0;
}

}  // namespace

}  // namespace recorder

int RecordCommand(int argc, char** argv) {
  CommandLine line;
  if (!ParseCommandLineOrSay(argc, argv, line)) return ExitStatus(ExitCode::BadInput);
  return Record(run::SettingsFrom(line));
}

int Record(const run::Settings& settings, const recorder::EncoderOptions& tuning) {
  using recorder::BadInput, recorder::RecordFailure;
  try {
    // The Recording keeps a reference to these options, so they must outlive RecordShow's work.
    recorder::Options options = recorder::RecordingOptions(settings);
    options.tuning = tuning;
    return recorder::RecordShow(options);
  } catch (const BadInput& bad) {
    return Say(bad.message, ExitCode::BadInput);
  } catch (const RecordFailure& failure) {
    return Say("recording failed: " + failure.message, ExitCode::Failed);
  } catch (const model::ModelError& error) {
    return Say(std::string("recording failed: ") + error.what(), ExitCode::Failed);
  } catch (const std::bad_alloc&) {
    return Say("recording failed: out of memory", ExitCode::Failed);
  }
}
