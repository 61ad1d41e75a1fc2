#include "player/play.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "host/clock.h"
#include "host/message.h"
#include "player/capture.h"
#include "player/clock.h"
#include "player/escapes.h"
#include "player/keyboard.h"
#include "player/query.h"
#include "player/renderer.h"
#include "player/setup.h"
#include "player/terminal.h"
#include "run/screensaver.h"
#include "run/settings.h"
#include "run/show.h"

namespace {

constexpr int ReplyTimeoutMs = 200;
constexpr int ShowColumns = ScreenColumns, ShowRows = ScreenRows;

int Fail(const std::string& message) { return Say(message, ExitCode::Failed); }

std::string SizeError(int columns, int rows) {
  return "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
         "; the show needs at least " + std::to_string(ShowColumns) + "x" + std::to_string(ShowRows);
}

int64_t MonotonicMs() { return MonotonicNs() / 1000000; }

// Reads replies until the terminal has answered `rounds` more rounds of
// questions or the time is up, however many keys keep coming; keystrokes
// typed meanwhile are kept for the show.
void ReadReplies(KeyReader& keys, ReplyParser& parser, int rounds) {
  keys.Expect(rounds);
  int64_t deadline = MonotonicMs() + ReplyTimeoutMs;
  std::string reply;
  while (keys.Owed() > 0 && !keys.Ended() && keys.ReadReply(deadline, reply)) parser.Parse(reply);
}

// Sets colours and the default background to a test value and asks for
// them back, then puts them back: a terminal may tell its colours and yet
// take no new ones, or take only the first of several in one OSC 4.
void CheckSets(KeyReader& keys, ReplyParser& parser, const TerminalReport& report) {
  bool colours = report.AllColoursKnown(), background = report.background_known;
  if (!colours && !background) return;
  std::string back = PutBackRequest(report, colours, background);
  // Whatever ends the program meanwhile puts them back too.
  terminal::SetRestore(back);
  parser.StartCheck(colours, background);
  terminal::Write(CheckSetRequest(report, colours, background));
  ReadReplies(keys, parser, 1);
  parser.FinishCheck();
  terminal::Write(back);
}

// Asks the terminal its colours and modes, and whether it takes new colours.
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
  CheckSets(keys, parser, report);
  // Colours not told in time may still be on their way, passed on by a
  // multiplexer to the terminal outside it: they are read as they come, so
  // that they never reach the shell.
  keys.ExpectLate(MayAnswerLate(report));
}

class TerminalPlayer : public model::Observer {
 public:
  TerminalPlayer(Renderer& renderer, KeyReader& keys, RealClock& clock, int out_fd)
      : renderer_(renderer), keys_(keys), clock_(clock), out_fd_(out_fd) {}

  void OnRetrace(const model::Frame& frame) override {
    keys_.SkipLateReplies();
    if (terminal::ContinuedSinceLastCheck()) renderer_.Invalidate();
    if (terminal::ResizedSinceLastCheck()) Resized();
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
  }

  // Too small a window pauses the show, the model's time with it, until the
  // window has room again; keys typed meanwhile wait in the terminal, so one
  // still ends the cycling when the show goes on.
  void WaitForRoom(int& columns, int& rows) {
    int64_t start = MonotonicNs();
    for (;;) {
      // The user's own colours meanwhile: the show sends its own again when it goes on.
      terminal::Write(restore_colours_ + RoomMessage(columns));
      do {
        terminal::Poll(nullptr, 0, 20000000);
      } while (!terminal::ResizedSinceLastCheck() && !terminal::ContinuedSinceLastCheck());
      if (!terminal::WindowSize(out_fd_, columns, rows)) continue;
      if (columns >= ShowColumns && rows >= ShowRows) break;
    }
    clock_.Hold(MonotonicNs() - start);
  }

  // One line at the top left of a cleared window, cut to fit it.
  static std::string RoomMessage(int columns) {
    std::string line = MessageLine("make the window " + std::to_string(ShowColumns) + "x" +
                                   std::to_string(ShowRows) + " or larger to go on");
    line.pop_back();  // its newline: the line stands alone in the cleared window
    if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(std::max(columns - 1, 0)));
    return std::string(escape::ClearWindow) + line;
  }

  Renderer& renderer_;
  KeyReader& keys_;
  RealClock& clock_;
  int out_fd_;
  std::string out_;
  std::string restore_colours_;
};

// The screen given with --screen or piped in; false with a one-line error.
bool LoadScreen(const std::string& screen, bool read_stdin, uint8_t cells[ScreenTextBytes], ScreenSource& source,
                std::string& error) {
  try {
    return LoadGivenScreen(screen, read_stdin, cells, source, error);
  } catch (const std::bad_alloc&) {
    error = (screen.empty() ? std::string("standard input") : screen) +
            ": not enough memory to read it";
    return false;
  }
}

// What the checks before the show found out about the terminal.
struct TerminalFound {
  int in_fd = STDIN_FILENO;  // where keys come from: the terminal itself when text is piped in
  int columns = 0, rows = 0;
  bool term_linux = false;  // TERM=linux
};

// The checks made before the terminal is touched: a one-line error, or
// empty when the show can play.
std::string FindTerminal(bool stdin_is_terminal, int out_fd, TerminalFound& found) {
  if (!isatty(out_fd)) return "standard output is not a terminal";
  if (!stdin_is_terminal) {
    found.in_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (found.in_fd < 0) return "no terminal to read keys from";
  }
  if (!terminal::WindowSize(out_fd, found.columns, found.rows)) return "cannot tell the terminal's size";
  if (found.columns < ShowColumns || found.rows < ShowRows) return SizeError(found.columns, found.rows);
  const char* term = getenv("TERM");
  if (term && strcmp(term, "dumb") == 0) return "TERM is dumb: this terminal cannot show the show";
  found.term_linux = term && strcmp(term, "linux") == 0;
  return "";
}

// What the terminal tells of itself, and how the show is drawn in it.
TerminalSetup LearnTerminal(const TerminalFound& found, int out_fd, ColourChoice choice, KeyReader& keys,
                            TerminalReport& report) {
  // The Linux console tells its palette through an ioctl; anything else
  // calling itself linux (a console over ssh, perhaps) might print questions.
  bool linux_console =
      found.term_linux && (ReadConsolePalette(out_fd, report) || ReadConsolePalette(found.in_fd, report));
  // Keys typed ahead come before the replies; where they cannot be given
  // back, reading past them would lose them, so the terminal is not asked;
  // nor in GNU screen's blanker, which an answer would end.
  bool may_ask = !found.term_linux && !InScreenBlanker() && (keys.CanGiveBack() || keys.TypedAhead() == 0);
  if (may_ask) AskTerminal(keys, report);
  return SetupFor(report, choice, linux_console, found.columns, found.rows);
}

// The window's own text, where none was given, its colours matched against
// the user's palette; why it could not be had goes into `notes`.
void CaptureWindowText(int out_fd, const TerminalSetup& setup, uint8_t cells[ScreenTextBytes], std::string& notes) {
  Rgb8 palette[16];
  for (int c = 0; c < 16; ++c) palette[c] = setup.known[c] ? setup.colour[c] : VgaTextColours[c];
  std::string note;
  CaptureWindow(out_fd, palette, cells, note);
  if (!note.empty()) notes += MessageLine(note);
}

// After the show's end: its last frame, the keys read ahead back to the
// shell, the terminal as it was, then the notes on stderr.
void HandBack(const model::Frame& last, Renderer& renderer, KeyReader& keys, std::string& notes) {
  std::string out;
  renderer.HandBack(last, out);
  terminal::Write(out);
  // Still in raw mode, so the terminal does not echo what goes back.
  notes += keys.GiveBack();
  terminal::Release();
  fputs(notes.c_str(), stderr);
}

// Plays the show on the model in the terminal taken; returns the exit code.
int RunShow(const uint8_t cells[ScreenTextBytes], const TerminalSetup& setup, const std::string& restore,
            KeyReader& keys, int out_fd, const run::Settings& settings, std::string& notes) {
  model::Machine machine;
  machine.LoadText(cells, ScreenTextBytes);
  LoadUserPalette(machine, setup);
  machine.SetTimeOfDay(run::SeedOr(settings.seed));

  Renderer renderer(setup);
  RealClock clock;
  TerminalPlayer player(renderer, keys, clock, out_fd);
  player.SetRestoreColours(restore);
  machine.SetClock(&clock);
  machine.SetObserver(&player);

  model::RunResult result;
  try {
    result = run::RunShow(machine, settings.style);
  } catch (const std::exception& e) {
    terminal::ReleaseAfterFault(e.what());
    return ExitStatus(ExitCode::Failed);
  }
  if (!result.exited) {
    terminal::ReleaseAfterFault("the show stopped before its end");
    return ExitStatus(ExitCode::Failed);
  }
  HandBack(machine.Snapshot(), renderer, keys, notes);
  return result.exit_code;
}

// The screensaver in the terminal: the loop's shows drawn as a single show
// is, ended by the first key typed after the start.
class TerminalSaver : public run::SaverFrontEnd {
 public:
  TerminalSaver(TerminalPlayer& player, KeyReader& keys, const TerminalSetup& setup)
      : player_(player), keys_(keys), setup_(setup) {}
  void PrepareShow(model::Machine& machine, uint64_t) override { LoadUserPalette(machine, setup_); }
  void OnRetrace(const model::Frame& frame) override { player_.OnRetrace(frame); }
  bool TakeKey() override { return keys_.TakeNewKey(); }

 private:
  TerminalPlayer& player_;
  KeyReader& keys_;
  const TerminalSetup& setup_;
};

// Plays the screensaver's shows in the terminal taken; returns the exit code.
int RunSaver(const run::Settings& settings, const uint8_t cells[ScreenTextBytes], const TerminalSetup& setup,
             const std::string& restore, KeyReader& keys, int out_fd, std::string& notes) {
  Renderer renderer(setup);
  RealClock clock;
  TerminalPlayer player(renderer, keys, clock, out_fd);
  player.SetRestoreColours(restore);
  TerminalSaver saver(player, keys, setup);
  keys.KeepTypedAhead();
  run::SaverResult result;
  try {
    result = run::RunScreensaver(cells, run::SaverSettingsOf(settings), saver, &clock);
  } catch (const std::exception& e) {
    terminal::ReleaseAfterFault(e.what());
    return ExitStatus(ExitCode::Failed);
  }
  if (!result.last.exited) {
    terminal::ReleaseAfterFault("the show stopped before its end");
    return ExitStatus(ExitCode::Failed);
  }
  HandBack(result.left, renderer, keys, notes);
  return result.last.exit_code;
}

}  // namespace

int Play(const run::Settings& settings) {
  const int out_fd = STDOUT_FILENO;
  bool stdin_is_terminal = isatty(STDIN_FILENO);
  uint8_t cells[ScreenTextBytes];
  ScreenSource source;
  std::string error;
  if (!LoadScreen(settings.screen, !stdin_is_terminal, cells, source, error)) return Fail(error);
  TerminalFound found;
  error = FindTerminal(stdin_is_terminal, out_fd, found);
  if (!error.empty()) return Fail(error);

  if (!terminal::Acquire(found.in_fd, out_fd, error)) return Fail(error);
  TerminalReport report;
  KeyReader keys(found.in_fd);
  TerminalSetup setup = LearnTerminal(found, out_fd, settings.colour, keys, report);
  std::string restore = RestoreColours(setup, report);
  terminal::SetRestore(restore);

  // Lines for stderr once the terminal is given back.
  std::string notes;
  if (source == ScreenSource::Blank) CaptureWindowText(out_fd, setup, cells, notes);
  if (settings.screensaver) return RunSaver(settings, cells, setup, restore, keys, out_fd, notes);
  return RunShow(cells, setup, restore, keys, out_fd, settings, notes);
}
