// Writing to the terminal without ever blocking in write(), and every wait of
// the player (on the terminal, the keys or the clock), each one the only
// place where the signals the run holds come in.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "host/clock.h"
#include "player/escapes.h"
#include "player/terminal.h"
#include "player/terminal_state.h"

namespace terminal {

namespace {

// How long a signal waits for the terminal: to finish the sequence it was
// given, then to take the restore.
constexpr int64_t FinishSequenceNs = 50000000;
constexpr int64_t RestoreWaitNs = 250000000;
constexpr int64_t RetryWaitNs = 50000000;
constexpr int64_t UnwatchedKeyNs = 10000000;  // a key waits unseen at most this long

ssize_t WriteSome(const char* data, size_t length) {
  const Writer& writer = Shared.writer;
  if (writer.own_fd) return write(writer.fd, data, length);
  int out_fd = Shared.mode.out_fd;
  int flags = fcntl(out_fd, F_GETFL);
  if (flags >= 0) fcntl(out_fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t n = write(out_fd, data, length);
  int saved = errno;
  if (flags >= 0) fcntl(out_fd, F_SETFL, flags);
  errno = saved;
  return n;
}

enum class Outcome { Done, Signalled, TimedOut, Gone };

// Writes without blocking in write(); waits in ppoll, where with `wait_mask`
// the signals held meanwhile may come, at most until deadline_ns (-1: no
// limit). `written` counts what went out. Only async-signal-safe calls.
Outcome Put(const char* data, size_t length, int64_t deadline_ns, const sigset_t* wait_mask, size_t& written) {
  written = 0;
  while (written < length) {
    ssize_t n = WriteSome(data + written, length - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return Outcome::Gone;
    timespec limit, *until = nullptr;
    if (deadline_ns >= 0) {
      int64_t left = deadline_ns - MonotonicNs();
      if (left <= 0) return Outcome::TimedOut;
      limit = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      until = &limit;
    }
    pollfd p{Shared.writer.fd, POLLOUT, 0};
    int ready = ppoll(&p, 1, until, wait_mask);
    if (ready < 0 && errno == EINTR && Shared.writer.pending.load() != 0) return Outcome::Signalled;
    if (ready == 0) return Outcome::TimedOut;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return Outcome::Gone;
  }
  return Outcome::Done;
}

bool PutWithin(std::string_view text, int64_t wait_ns) {
  size_t written;
  return Put(text.data(), text.size(), MonotonicNs() + wait_ns, nullptr, written) == Outcome::Done;
}

// After a write that a signal cut short: ends the escape sequence the
// terminal is in the middle of, closes a synchronized update left open, then
// does what the signal asks.
void ActOnPending(std::string_view unwritten) {
  size_t end = 1;
  while (end < unwritten.size() && unwritten[end] != escape::Esc) ++end;
  if (!unwritten.empty() && unwritten[0] != escape::Esc) PutWithin(unwritten.substr(0, end), FinishSequenceNs);
  if (unwritten.find(escape::EndSync) != std::string_view::npos) PutWithin(escape::EndSync, FinishSequenceNs);
  int sig = Shared.writer.pending.exchange(0);
  if (sig == SIGTSTP) {
    StopNow();  // the renderer paints everything again after a stop: the rest is not needed
    return;
  }
  RestoreForSignal(sig);
  Die(sig);
}

// The wait mask of the run while it holds the signals.
const sigset_t* OpenMask() { return Shared.signals.mask_held.load() ? &Shared.signals.open_mask : nullptr; }

}  // namespace

void OpenWriteFd(int out_fd) {
  Writer& writer = Shared.writer;
  writer.fd = out_fd;
  writer.own_fd = false;
  const char* name = ttyname(out_fd);
  if (!name) return;
  int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat ours, theirs;
  if (fstat(fd, &ours) != 0 || fstat(out_fd, &theirs) != 0 || ours.st_rdev != theirs.st_rdev) {
    close(fd);
    return;
  }
  writer.fd = fd;
  writer.own_fd = true;
}

bool WriteHeld(std::string_view bytes) {
  Writer& writer = Shared.writer;
  HeldForScope hold;
  writer.in_write = true;
  size_t written;
  Outcome outcome = Put(bytes.data(), bytes.size(), -1, hold.Open(), written);
  writer.in_write = false;
  if (writer.pending.load() != 0) ActOnPending(bytes.substr(written));
  return outcome != Outcome::Gone;
}

void PutPastStall(std::string_view text) {
  if (PutWithin(text, RestoreWaitNs)) return;
  // The terminal is not reading: drop the output it has not taken, so that
  // `text` is next in line when it reads again. CAN ends whatever sequence
  // that cut short.
  tcflush(Shared.writer.fd, TCOFLUSH);
  if (PutWithin(escape::Cancel, RetryWaitNs)) PutWithin(text, RetryWaitNs);
}

bool Write(const std::string& bytes) { return WriteHeld(bytes); }

int Poll(pollfd* fds, nfds_t count, int64_t timeout_ns) {
  timespec limit{static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
  return ppoll(fds, count, timeout_ns < 0 ? nullptr : &limit, OpenMask());
}

void SleepUntil(int64_t deadline_ns) {
  Writer& writer = Shared.writer;
  int in_fd = Shared.mode.in_fd;
  bool watching = in_fd >= 0;
  writer.input_maybe = !watching;
  for (;;) {
    int64_t now = MonotonicNs(), left = deadline_ns - now;
    if (left <= 0) {
      writer.quiet_until_ns = now;
      return;
    }
    pollfd p{in_fd, POLLIN, 0};
    int ready = Poll(&p, watching ? 1 : 0, left);
    // Keys to read: the rest of the wait need not watch for them.
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      writer.input_maybe = true;
      watching = false;
    }
  }
}

bool InputMaybeWaiting() {
  const Writer& writer = Shared.writer;
  return writer.input_maybe || MonotonicNs() - writer.quiet_until_ns > UnwatchedKeyNs;
}

}  // namespace terminal
