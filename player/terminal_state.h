// Inside the terminal layer: the state its parts share, in one struct, and
// what each part offers the others. The parts are the mode
// (terminal_mode.cpp: raw mode and giving the terminal back), the signals
// (terminal_signals.cpp), the writer (terminal_writer.cpp: writing without
// blocking, and every wait) and the keys read ahead for the shell
// (terminal_read_ahead.cpp). The rest of the player goes through
// player/terminal.h.
#pragma once
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <termios.h>

#include <atomic>
#include <optional>
#include <string_view>

#include "host/signals.h"

namespace terminal {

// What a signal handler reads is kept in buffers of this size, not in
// strings: a handler may not allocate.
constexpr size_t TextCapacity = 4096;

// Bytes for a signal handler to write or push back.
struct Text {
  char bytes[TextCapacity] = {};
  size_t length = 0;

  // False, and left as it was, when `text` does not fit.
  bool Set(std::string_view text) {
    if (text.size() > TextCapacity) return false;
    memcpy(bytes, text.data(), text.size());
    length = text.size();
    return true;
  }
  std::string_view View() const { return {bytes, length}; }
};

// What a signal handler may read while the program puts the next one in
// place: two slots, switched by index, so that a handler never sees one
// half-written. The program fills Next() with the signals held, then Switch()es.
template <typename Slot>
struct Switched {
  Slot slots[2] = {};
  std::atomic<int> current{0};

  Slot& Current() { return slots[current.load()]; }
  Slot& Next() { return slots[1 - current.load()]; }
  void Switch() { current = 1 - current.load(); }
};

// The mode: the terminal's own and ours, and what gives the terminal back.
struct Mode {
  int in_fd = -1, out_fd = -1;  // where keys come from, where output goes
  termios original = {}, raw = {};
  std::atomic<bool> active{false};  // in our mode: a restore is owed
  struct Restore {
    Text normal;       // at the normal end
    Text interrupted;  // after a signal or a fault: the window erased too
  };
  Switched<Restore> restore;
};

// The writer. Output goes through a descriptor of our own with O_NONBLOCK,
// so no write ever blocks and a stalled terminal cannot hold a signal; where
// the terminal cannot be opened again, the shared one is made non-blocking
// for each write only.
struct Writer {
  int fd = -1;
  bool own_fd = false;
  std::atomic<bool> in_write{false};
  std::atomic<int> pending{0};  // a signal that came while a write was under way, for the write to act on
  // Whether the input may hold something: false after a sleep that watched
  // it and saw nothing come, for a while after that sleep ended.
  bool input_maybe = true;
  int64_t quiet_until_ns = 0;
};

// The signals. From Acquire to the end of the restore the signals we handle
// stay held, except while the program waits on the terminal or the clock
// (ppoll with the mask it started with): so a handler runs only there, never
// in the middle of a write or of setting what a restore writes.
struct Signals {
  sigset_t open_mask = {};  // the mask the program started with
  std::atomic<bool> mask_held{false};
  std::atomic<bool> resized{false}, continued{false};  // since the last check
  std::atomic<int64_t> stopped_ns{0};                  // spent stopped, SIGTSTP to SIGCONT
};

// Keys read ahead of the show that belong to the shell, for a signal to give back.
struct ReadAhead {
  struct Keys {
    Text keys;
    bool can_push = false;      // they may go back into the input
    bool replies_owed = false;  // what is queued may hold replies
  };
  Switched<Keys> keys;
  // What is queued behind them, read out to go back after them: here, not on
  // the handler's stack, which may be the small alternate one.
  char queued[TextCapacity] = {};
};

struct State {
  Mode mode;
  Writer writer;
  Signals signals;
  ReadAhead read_ahead;
};

// The one instance (terminal_signals.cpp). It lives at file scope because a
// signal handler takes no argument to be given it by: whatever a handler
// reads must be reachable from there. Everything in it that a handler reads
// is set up before the signals can come.
extern State Shared;

// The mode.
// The restore of an interrupted show, as far as the terminal takes it and
// never waiting on it without bound; then the mode. A program that ends by
// `sig` (0: by a fault) gives back the keys it read ahead; one that stops
// keeps them for when it goes on. Safe in a signal handler.
void RestoreForSignal(int sig);
// Our mode again after a stop, where it was ours before. Safe in a signal handler.
void RetakeMode(bool was_active);

// The signals.
// Takes them over: held from now on, handlers installed.
void TakeSignals();
// The end of the run's mask: signals that came meanwhile are acted on now.
void LetSignalsIn();
// The signals the run holds.
sigset_t HeldSignals();
// Ends the program by `sig` itself, so that its parent sees how it ended.
[[noreturn]] void Die(int sig);
// Gives the terminal back, stops, and takes the terminal again once continued.
void StopNow();

// Holds the signals for a scope where the run has not held them already.
class HeldForScope {
 public:
  HeldForScope() {
    if (!Shared.signals.mask_held.load()) hold_.emplace(HeldSignals());
  }
  // The mask that lets the signals in while waiting.
  const sigset_t* Open() const { return hold_ ? &hold_->Previous() : &Shared.signals.open_mask; }

 private:
  std::optional<SignalsHeld> hold_;
};

// The writer.
// A descriptor of our own for the terminal behind out_fd, non-blocking.
void OpenWriteFd(int out_fd);
// Writes with the signals held except while waiting on the terminal; false
// when the terminal is gone.
bool WriteHeld(std::string_view bytes);
// Puts `text` out as far as the terminal takes it in a while, never waiting
// on it without bound. Safe in a signal handler.
void PutPastStall(std::string_view text);

// The keys read ahead.
// Puts them back into the input, in front of what was typed since, or drops
// what is queued (see SetReadAhead). Safe in a signal handler.
void GiveReadAheadBack(int sig);

}  // namespace terminal
