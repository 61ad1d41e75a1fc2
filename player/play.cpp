#include "player/play.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "host/clock.h"
#include "player/capture.h"
#include "player/clock.h"
#include "player/keyboard.h"
#include "player/query.h"
#include "player/renderer.h"
#include "player/setup.h"
#include "player/terminal.h"

namespace {

constexpr int ReplyTimeoutMs = 200;
constexpr int ShowColumns = ScreenColumns, ShowRows = ScreenRows;

int Fail(const std::string& message) {
  fprintf(stderr, "drip: %s\n", message.c_str());
  return 1;
}

std::string SizeError(int columns, int rows) {
  return "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
         "; the show needs at least " + std::to_string(ShowColumns) + "x" + std::to_string(ShowRows);
}

int64_t MonotonicMs() { return MonotonicNs() / 1000000; }

// Reads replies until the terminal has answered `rounds` more rounds of
// questions or the time is up; keystrokes typed meanwhile are kept for the show.
void ReadReplies(KeyReader& keys, ReplyParser& parser, int rounds) {
  keys.Expect(rounds);
  int64_t deadline = MonotonicMs() + ReplyTimeoutMs;
  while (keys.Owed() > 0 && !keys.Ended()) {
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    std::string reply;
    if (keys.ReadReply(static_cast<int>(left), reply)) parser.Take(reply);
  }
}

// Asks the terminal its colours and modes.
void AskTerminal(KeyReader& keys, TerminalReport& report) {
  ReplyParser parser(report);
  terminal::Write(QueryRequest());
  ReadReplies(keys, parser, 1);
  parser.Finish();
  if (parser.Unindexed() > 0 && !report.AllColoursKnown() && report.device_attributes > 0) {
    parser.StartOneByOne();
    terminal::Write(OneByOneColourRequest());
    ReadReplies(keys, parser, 16);
  }
}

class TerminalPlayer : public model::Observer {
 public:
  TerminalPlayer(Renderer& renderer, KeyReader& keys, RealClock& clock, int out_fd)
      : renderer_(renderer), keys_(keys), clock_(clock), out_fd_(out_fd) {}

  void OnRetrace(const model::Frame& frame) override {
    keys_.SkipLateReplies();
    if (terminal::TakeContinued()) renderer_.Invalidate();
    if (terminal::TakeResized()) Resized();
    // A terminal slower than the show gets fewer frames, each one whole.
    if (clock_.Behind(frame.time_ns) > model::FramePeriodNs) return;
    out_.clear();
    renderer_.Draw(frame, out_);
    if (!out_.empty()) terminal::Write(out_);
  }

  void PumpKeyboard(model::Machine& machine, bool block) override { keys_.Pump(machine, block); }

  void SetRestoreColours(std::string colours) { restore_colours_ = std::move(colours); }

 private:
  void Resized() {
    int columns, rows;
    if (!terminal::WindowSize(out_fd_, columns, rows)) return;
    if (columns < ShowColumns || rows < ShowRows) WaitForRoom(columns, rows);
    renderer_.Resize(columns, rows);
    terminal::SetRestore(restore_colours_, rows);
  }

  // Too small a window pauses the show, the model's time with it, until the
  // window has room again; keys typed meanwhile wait in the terminal, so one
  // still ends the cycling when the show goes on.
  void WaitForRoom(int& columns, int& rows) {
    int64_t start = MonotonicNs();
    for (;;) {
      terminal::SetRestore(restore_colours_, rows);
      // The user's own colours meanwhile: the show sends its own again when it goes on.
      terminal::Write(restore_colours_ + RoomMessage(columns));
      do {
        timespec nap{0, 20000000};
        nanosleep(&nap, nullptr);
      } while (!terminal::TakeResized() && !terminal::TakeContinued());
      if (!terminal::WindowSize(out_fd_, columns, rows)) continue;
      if (columns >= ShowColumns && rows >= ShowRows) break;
    }
    clock_.Hold(MonotonicNs() - start);
  }

  // One line at the top left of a cleared window, cut to fit it.
  static std::string RoomMessage(int columns) {
    std::string line = "drip: make the window " + std::to_string(ShowColumns) + "x" + std::to_string(ShowRows) +
                       " or larger to go on";
    if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(std::max(columns - 1, 0)));
    return "\x1B[0m\x1B[H\x1B[2J" + line;
  }

  Renderer& renderer_;
  KeyReader& keys_;
  RealClock& clock_;
  int out_fd_;
  std::string out_;
  std::string restore_colours_;
};

}  // namespace

int Play(const CommandLine& options) {
  const int out_fd = STDOUT_FILENO;
  bool stdin_is_terminal = isatty(STDIN_FILENO);
  uint8_t cells[ScreenTextBytes];
  ScreenSource source;
  std::string error;
  try {
    if (!LoadGivenScreen(options.screen, !stdin_is_terminal, cells, source, error)) return Fail(error);
  } catch (const std::bad_alloc&) {
    return Fail((options.screen.empty() ? std::string("standard input") : options.screen) +
                ": not enough memory to read it");
  }
  if (!isatty(out_fd)) return Fail("standard output is not a terminal");

  int in_fd = STDIN_FILENO;
  if (!stdin_is_terminal) {
    in_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in_fd < 0) return Fail("no terminal to read keys from");
  }
  int columns, rows;
  if (!terminal::WindowSize(out_fd, columns, rows)) return Fail("cannot tell the terminal's size");
  if (columns < ShowColumns || rows < ShowRows) return Fail(SizeError(columns, rows));

  const char* term = getenv("TERM");
  if (term && strcmp(term, "dumb") == 0) return Fail("TERM is dumb: this terminal cannot show the show");
  bool term_linux = term && strcmp(term, "linux") == 0;

  if (!terminal::Take(in_fd, out_fd, error)) return Fail(error);

  TerminalReport report;
  KeyReader keys(in_fd);
  // The Linux console tells its palette through an ioctl; anything else
  // calling itself linux (a console over ssh, perhaps) might print questions.
  bool linux_console = term_linux && (ReadConsolePalette(out_fd, report) || ReadConsolePalette(in_fd, report));
  // Keys typed ahead come before the replies; where they cannot be given
  // back, reading past them would lose them, so the terminal is not asked.
  if (!term_linux && (keys.CanGiveBack() || !keys.Waiting())) AskTerminal(keys, report);

  TerminalSetup setup = SetupFor(report, options.colour, linux_console, columns, rows);
  std::string restore = RestoreColours(setup, report);
  terminal::SetRestore(restore, rows);

  // Lines for stderr once the terminal is given back.
  std::string notes;
  // The text that melts, its colours matched against the user's palette.
  if (source == ScreenSource::Blank) {
    Rgb8 palette[16];
    for (int c = 0; c < 16; ++c) palette[c] = setup.known[c] ? setup.colour[c] : VgaTextColours[c];
    std::string note;
    source = CaptureWindow(out_fd, palette, cells, note);
    if (!note.empty()) notes += "drip: " + note + "\n";
  }

  model::Machine machine;
  machine.LoadText(cells, ScreenTextBytes);
  LoadUserPalette(machine, setup);
  machine.time_of_day = TicksSinceMidnight();

  Renderer renderer(setup);
  RealClock clock;
  TerminalPlayer player(renderer, keys, clock, out_fd);
  player.SetRestoreColours(restore);
  machine.SetClock(&clock);
  machine.SetObserver(&player);

  model::RunResult result;
  try {
    result = machine.Run();
  } catch (const std::exception& e) {
    terminal::GiveAfterFault(e.what());
    return 1;
  }
  if (!result.exited) {
    terminal::GiveAfterFault("the show stopped before its end");
    return 1;
  }
  std::string out;
  renderer.HandBack(machine.Snapshot(), out);
  terminal::Write(out);
  // Still in raw mode, so the terminal does not echo what goes back.
  std::string dropped = keys.GiveBack();
  terminal::Give();
  if (!dropped.empty())
    notes += "drip: the system lets no keys go back to the shell; dropped: " + VisibleKeys(dropped) + "\n";
  fputs(notes.c_str(), stderr);
  return result.exit_code;
}
