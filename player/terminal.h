// The terminal the show plays in: raw mode, signals, and giving it back as it
// was found whatever ends the program. In parts: the mode
// (terminal_mode.cpp), the signals (terminal_signals.cpp), the writer and
// every wait (terminal_writer.cpp), the keys read ahead for the shell
// (terminal_read_ahead.cpp); what they share is in player/terminal_state.h.
#pragma once
#include <poll.h>
#include <signal.h>
#include <stdint.h>

#include <string>

namespace terminal {

// Takes over the terminal: keys come from in_fd, output goes to out_fd. Saves the
// terminal mode, installs the signal handlers and enters raw mode. Every
// signal whose default action ends the program gives the terminal back and
// then ends it by that same signal; a signal ignored at start stays ignored.
bool Acquire(int in_fd, int out_fd, std::string& error);

// What a restore writes: `colours` gives back the palette and default
// background; the cursor is shown and SGR reset. An interrupted show also
// has the window erased in the default colours, the cursor at its top left.
void SetRestore(const std::string& colours);

// Writes all of `bytes`, waiting as long as the terminal needs; a signal
// still ends the program at once, after the escape sequence being written.
// False when the terminal is gone.
bool Write(const std::string& bytes);

// The normal end: what SetRestore said, then the terminal mode as it was
// (input already typed stays queued for the shell).
void Release();

// Restores as a signal would (the window erased) and prints `message` to
// stderr; for errors in the middle of the show.
void ReleaseAfterFault(const std::string& message);

// Keys read ahead of the show (with the terminal's replies) that belong to
// the shell, for a signal to give back: pushed back in front of what is
// queued where `can_push`, else what is queued is dropped so that the shell
// never runs a line whose start is missing. While `replies_owed`, what is
// queued may hold replies and is dropped.
void SetReadAhead(const std::string& keys, bool can_push, bool replies_owed);

// Every wait of the player goes through these, so that the signals the run
// holds come in meanwhile. Poll is poll(2) with the timeout in nanoseconds
// (-1: none).
int Poll(pollfd* fds, nfds_t count, int64_t timeout_ns);
// Sleeps until the monotonic clock reaches `deadline_ns`, noting whether keys
// came on the terminal meanwhile.
void SleepUntil(int64_t deadline_ns);
// False when the last sleep, a few milliseconds ago at most, watched the
// terminal and no key came.
bool InputMaybeWaiting();
// The mask a child process should start with: the program's own, not the run's.
sigset_t SignalMaskToStartWith();

// Whether a SIGWINCH (a SIGCONT) came since the last check; each check
// clears its own.
bool ResizedSinceLastCheck();
bool ContinuedSinceLastCheck();
// Nanoseconds spent stopped (SIGTSTP to SIGCONT) so far.
int64_t StoppedNs();

// The window's size; false when it cannot be had.
bool WindowSize(int fd, int& columns, int& rows);

}  // namespace terminal
