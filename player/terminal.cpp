#include "player/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "host/clock.h"
#include "platform/text_mode.h"

namespace terminal {

namespace {

// Everything a signal handler reads is set up before the signals can come.
int InFd = -1, OutFd = -1;
termios Original, Raw;
std::atomic<bool> Active{false};
// Restore sequences: two buffers, switched by index, so a handler never sees one half-written.
constexpr size_t RestoreCapacity = 4096;
char RestoreText[2][RestoreCapacity];
size_t RestoreLength[2] = {0, 0};
char InterruptText[2][RestoreCapacity];
size_t InterruptLength[2] = {0, 0};
std::atomic<int> RestoreIndex{0};
std::atomic<bool> Resized{false}, Continued{false};
std::atomic<int64_t> Stopped{0};

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Writes it all unless the terminal is gone; only async-signal-safe calls.
bool WriteRaw(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(OutFd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{OutFd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// One write of the restore sequence, then the mode: safe in a signal handler.
void RestoreNow(bool interrupted) {
  if (!Active.exchange(false)) return;
  int i = RestoreIndex.load();
  if (interrupted) WriteRaw(InterruptText[i], InterruptLength[i]);
  else WriteRaw(RestoreText[i], RestoreLength[i]);
  tcsetattr(InFd, TCSANOW, &Original);
}

void OnEndingSignal(int sig) {
  RestoreNow(true);
  _exit(128 + sig);
}

void OnCrash(int sig) {
  int saved = errno;
  RestoreNow(true);
  errno = saved;
  raise(sig);  // the handler was reset and the signal is not held: the default action follows
}

void InstallStop();

void OnStop(int) {
  int saved = errno;
  int64_t start = MonotonicNs();
  bool was_active = Active.load();
  RestoreNow(true);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Here again after SIGCONT.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  InstallStop();
  if (was_active) {
    tcsetattr(InFd, TCSANOW, &Raw);
    Active = true;
  }
  Stopped += MonotonicNs() - start;
  Continued = true;
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  // Stopped by something we could not catch: take the terminal again all the same.
  if (Active.load()) tcsetattr(InFd, TCSANOW, &Raw);
  Continued = true;
  errno = saved;
}

void OnResize(int) { Resized = true; }

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : EndingSignals) sigaddset(&set, s);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_mask = HeldSignals();
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

void InstallStop() { Install(SIGTSTP, OnStop, SA_RESTART); }

void InstallAll() {
  for (int s : EndingSignals) Install(s, OnEndingSignal, 0);
  for (int s : CrashSignals) Install(s, OnCrash, SA_RESETHAND | SA_NODEFER);
  InstallStop();
  Install(SIGCONT, OnContinue, SA_RESTART);
  Install(SIGWINCH, OnResize, SA_RESTART);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

bool Take(int in_fd, int out_fd, std::string& error) {
  if (tcgetattr(in_fd, &Original) != 0) {
    error = std::string("cannot read the terminal's mode: ") + strerror(errno);
    return false;
  }
  InFd = in_fd;
  OutFd = out_fd;
  Raw = Original;
  // Keys arrive one by one and unechoed; ^C, ^Z and ^\ still signal.
  Raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK | PARMRK);
  Raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  SetRestore("", false, ScreenRows);
  sigset_t held = HeldSignals(), old;
  sigprocmask(SIG_BLOCK, &held, &old);
  InstallAll();
  bool ok = tcsetattr(in_fd, TCSANOW, &Raw) == 0;
  if (ok) Active = true;
  else error = std::string("cannot set the terminal's mode: ") + strerror(errno);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void SetRestore(const std::string& colours, bool synchronized, int rows) {
  std::string common = synchronized ? "\x1B[?2026l" : "";
  common += colours;
  common += "\x1B[0m\x1B[?25h";
  std::string interrupted = common + "\x1B[" + std::to_string(rows > ScreenRows ? ScreenRows + 1 : rows) + "H";
  if (interrupted.size() > RestoreCapacity) return;
  sigset_t held = HeldSignals(), old;
  sigprocmask(SIG_BLOCK, &held, &old);
  int next = 1 - RestoreIndex.load();
  memcpy(RestoreText[next], common.data(), common.size());
  RestoreLength[next] = common.size();
  memcpy(InterruptText[next], interrupted.data(), interrupted.size());
  InterruptLength[next] = interrupted.size();
  RestoreIndex = next;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool Write(const std::string& bytes) {
  sigset_t held = HeldSignals(), old;
  sigprocmask(SIG_BLOCK, &held, &old);
  bool ok = WriteRaw(bytes.data(), bytes.size());
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void Give() {
  sigset_t held = HeldSignals(), old;
  sigprocmask(SIG_BLOCK, &held, &old);
  RestoreNow(false);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void GiveAfterFault(const std::string& message) {
  sigset_t held = HeldSignals(), old;
  sigprocmask(SIG_BLOCK, &held, &old);
  RestoreNow(true);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  std::string line = "drip: " + message + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

bool TakeResized() { return Resized.exchange(false); }
bool TakeContinued() { return Continued.exchange(false); }
int64_t StoppedNs() { return Stopped.load(); }

bool WindowSize(int fd, int& columns, int& rows) {
  winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace terminal
