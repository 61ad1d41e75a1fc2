// A pseudo-terminal for the player's tests: the test is the terminal,
// answering queries as terminals do and showing the output through libvterm,
// and the child is `drip` (or a function of the test) with the pty as its
// controlling terminal.
#pragma once
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vterm_screen.h"

// How the pretend terminal answers.
struct Answers {
  bool colours = true;
  int answered_colours = 16;  // colours 0..n-1 answer
  bool with_index = true;     // false: tmux 3.3's form
  bool two_digits = false;
  bool synchronized = true;
  std::string typed_ahead;          // keys typed before drip started
  std::string typed_with_replies;   // keys the user typed while the replies came
  std::string typed_after_replies;  // keys typed right after the last reply, in the same burst
  bool refuse_give_back = false;    // the kernel refuses TIOCSTI, as with dev.tty.legacy_tiocsti=0
  int ignored_signal = 0;           // ignored by whoever started drip
  std::string shell;                // a bash command line run instead of drip alone ($DRIP is drip)
  bool hold_replies = false;        // replies wait until the test sends them
  // GNU screen in another terminal: answers the attributes at once and no
  // colour, and passes the background query on; its answer comes late_ms later.
  bool multiplexer = false;
  int late_ms = 700;                 // -1: held until SendLate
  bool late_byte_at_a_time = false;  // each byte of a late answer a write of its own
  bool silent = false;               // answers nothing at all
  size_t flood = 0;                  // bytes pasted from before the start, as fast as drip takes them
  bool ignore_colour_sets = false;      // OSC 4 sets change nothing the terminal reports
  bool ignore_background_sets = false;  // nor do OSC 11 sets
  bool first_pair_only = false;         // of the pairs of an OSC 4 only the first counts
  bool high_byte = false;               // tells an 8-bit colour set as rr00/gg00/bb00
  // Answers a colour question with the colour as it is once all the bytes
  // read at once are taken, as a terminal that answers from its event loop.
  bool answers_after_reading = false;
  rlim_t address_space = 0;         // drip's address space limit in bytes, as ulimit -v sets it
  std::vector<std::pair<std::string, std::string>> env;  // set for drip
  std::string piped;                // text on standard input instead of the terminal
};

// rgb:aabb/ccdd/eeff -> rgb:aa/cc/ee
std::string TwoDigits(const std::string& value);
// A colour as set (#rgb forms) in the form a terminal reports it, rgb:rrrr/gggg/bbbb.
std::string AsReported(const std::string& value);
// #rrggbb as a terminal keeping 8 bits in the high byte of 16 reports it, rgb:rr00/gg00/bb00;
// other forms as AsReported.
std::string HighByte(const std::string& value);

// Whether this system lets a program put bytes back into its own terminal's
// input: asked in a child whose controlling terminal is a new pty.
bool CanGiveInputBack();

// A function of the test to run as the child instead of drip; its result is the exit code.
struct InChild {
  explicit InChild(std::function<int()> run) : body(std::move(run)) {}
  std::function<int()> body;
};

class PtyRun {
 public:
  // Runs drip with `args`.
  PtyRun(std::vector<std::string> args, int columns, int rows, Answers answers);
  PtyRun(const InChild& child, int columns, int rows, Answers answers = {});
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Runs the terminal until `done` holds or the child has exited; false when
  // neither came within a generous limit (a hang, not a slow machine).
  bool Until(const std::function<bool(VtermScreen&)>& done);
  bool Exit() { return Until(nullptr); }

  // The terminal stops reading what drip writes (frozen, or a paused client),
  // and later reads again.
  void Stall() { stalled_ = true; }
  void ReadAgain();
  // While stalled: waits until the child can write no more, every buffer
  // between it and the terminal being full.
  bool WaitOutputFull();
  // Sends the replies held back so far, with `keys` typed right after them
  // in the same burst, and those to come at once.
  void SendHeldReplies(const std::string& keys = "");

  // Sends the late answers held so far between `before` and `after`, in one write.
  void SendLate(const std::string& before, const std::string& after);

  void Type(const std::string& keys);
  void Signal(int sig);
  void Resize(int columns, int rows);

  VtermScreen& Screen() { return screen_; }
  const std::string& Output() const { return output_; }
  int Status() const { return status_; }
  bool ModeAsBefore();
  bool Exited() const { return exited_; }
  // The child's peak resident memory in KiB, once it has exited.
  long PeakMemoryKib() const { return usage_.ru_maxrss; }
  // Waits until at least `bytes` typed bytes wait in the terminal's input
  // (typing goes through the kernel's queue before it can be read).
  bool WaitTypedQueued(int bytes);
  // What is still queued for whoever reads the terminal next.
  std::string Queued();

 private:
  void Open(int columns, int rows);
  // In the child: the pty as the controlling terminal and standard streams.
  void BecomeChild();
  void Drain();
  void Answer();
  void AnswerColours(std::string_view pairs);
  std::string ColourAnswer(int index) const;
  void AnswerDeferred();
  void Flush();
  void Late(const std::string& reply);

  Answers answers_;
  VtermScreen screen_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios before_;
  bool exited_ = false;
  bool stalled_ = false;
  int status_ = 0;
  std::string output_, replies_;
  std::string typing_;  // typed, not yet taken by the terminal's input
  std::string late_;    // answers still on their way
  int64_t late_at_ns_ = 0;
  rusage usage_ = {};
  // The colours and default background the terminal holds, as it reports them.
  std::vector<std::string> held_;
  std::string held_background_;
  std::vector<std::pair<size_t, int>> deferred_;  // colour answers owed: where in replies_, which colour
  size_t scanned_ = 0;
};

// A predicate for Until that holds once `seconds` have passed.
std::function<bool(VtermScreen&)> After(double seconds);

// How the child ended, with what it was expected to end.
void ExpectExited(int status, int code);
void ExpectDiedBy(int status, int sig);
// The sixteen colours as the terminal reported them (`values`) and the
// default background as the user had it.
void ExpectPaletteRestored(const VtermScreen& screen, const std::vector<std::string>& values = UserColourValues);
// After a signal: the mode, the cursor and the colours as the user had them.
void ExpectRestoredAfterSignal(PtyRun& run, int sig);
