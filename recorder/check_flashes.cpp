/*
 * Reads a whole video frame by frame into a flash counter, then prints the worst second of each
 * kind, the table of seconds if verbose, and the verdict. Nothing goes to stdout until the last
 * frame has been read and counted, so a video that fails midway leaves no partial report. The
 * verdict printed and the exit status both come from the report's passes.
 */
#include "recorder/check_flashes.h"

#include <stdio.h>

#include <string>

#include "flash/flashes.h"
#include "host/command_line.h"
#include "host/message.h"
#include "recorder/video_reader.h"

namespace recorder {

namespace {

// Indexed by flash::Kind, so the order must follow its values.
const char* const KindNames[] = {"general flashes", "red flashes"};

// "general flashes: 20 in the worst second, from 3.41 s (frame 240)".
void PrintWorst(flash::Kind kind, const flash::Worst& worst) {
  if (!worst.flashes) {
    printf("%s: none\n", KindNames[kind]);
    return;
  }
  printf("%s: %d in the worst second, from %.2f s (frame %llu)\n", KindNames[kind], worst.flashes, worst.seconds,
         static_cast<unsigned long long>(worst.frame));
}

void PrintSeconds(const flash::FlashReport& report) {
  printf("second  general  red\n");
  for (const flash::Second& s : report.seconds)
    printf("%6d  %7d  %3d\n", s.second, s.flashes[flash::General], s.flashes[flash::Red]);
}

// "passes WCAG 2.3.1", or the worse kind's worst second.
void PrintVerdict(const flash::FlashReport& report) {
  if (report.passes) {
    printf("passes WCAG 2.3.1\n");
    return;
  }
  const flash::Worst& general = report.worst[flash::General];
  const flash::Worst& red = report.worst[flash::Red];
  // On a tie the general flashes are named: with 5 of each, the second printed is the general
  // one's.
  const flash::Worst& worse = red.flashes > general.flashes ? red : general;
  printf("fails: %d flashes in the second at %.2f s\n", worse.flashes, worse.seconds);
}

}  // namespace

}  // namespace recorder

int CheckFlashes(const run::Settings& settings) {
  using namespace recorder;
  const std::string& video = settings.checked_video;
  std::string error;
  auto unreadable = [&](const std::string& why) {
    return Say("--check-flashes " + Quoted(video) + ": " + why, FlashesUnreadable);
  };
  std::unique_ptr<VideoReader> reader = OpenVideoReader(video, error);
  if (!reader) return unreadable(error);
  flash::FlashCounter counter;
  flash::RgbFrame frame;
  // Next returns false at the end of the video and on a failure alike; only the error text, looked
  // at after the loop, tells them apart.
  while (reader->Next(frame, error))
    if (!counter.Add(frame)) return unreadable("its frames change size");
  if (!error.empty()) return unreadable(error);
  // Stops here so that a video without frames gets no verdict.
  if (!counter.frames()) return unreadable("it holds no frames");
  flash::FlashReport report = flash::Report(counter);
  printf("%s: %llu frames, %.2f s\n", Quoted(video).c_str(),
         static_cast<unsigned long long>(counter.frames()), counter.last_seconds());
  for (int kind = 0; kind < flash::Kinds; ++kind) PrintWorst(static_cast<flash::Kind>(kind), report.worst[kind]);
  if (settings.verbose) PrintSeconds(report);
  PrintVerdict(report);
  return ExitStatus(report.passes ? FlashesPass : FlashesFail);
}
