// The terminal's mode: raw mode for the show, and the terminal given back as
// it was found, at the normal end, after a fault or from a signal handler.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "host/message.h"
#include "player/escapes.h"
#include "player/terminal.h"
#include "player/terminal_state.h"

namespace terminal {

namespace {

// Keys arrive one by one and unechoed; ^C, ^Z and ^\ still signal. Output
// goes exactly as written: no CR before every LF.
termios RawFrom(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK | PARMRK);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return mode;
}

}  // namespace

bool Acquire(int in_fd, int out_fd, std::string& error) {
  Mode& mode = Shared.mode;
  if (tcgetattr(in_fd, &mode.original) != 0) {
    error = std::string("cannot read the terminal's mode: ") + strerror(errno);
    return false;
  }
  mode.in_fd = in_fd;
  mode.out_fd = out_fd;
  OpenWriteFd(out_fd);
  mode.raw = RawFrom(mode.original);
  SetRestore("");
  TakeSignals();
  if (tcsetattr(in_fd, TCSANOW, &mode.raw) != 0) {
    error = std::string("cannot set the terminal's mode: ") + strerror(errno);
    LetSignalsIn();
    return false;
  }
  mode.active = true;
  return true;
}

void SetRestore(const std::string& colours) {
  std::string common = colours;
  common += escape::ResetPen;
  common += escape::ShowCursor;
  // What the show drew, in whatever colours, is erased to the default ones.
  std::string interrupted = colours;
  interrupted += escape::ClearWindow;
  interrupted += escape::ShowCursor;
  if (interrupted.size() > TextCapacity) return;
  HeldForScope hold;
  Mode::Restore& next = Shared.mode.restore.Next();
  next.normal.Set(common);
  next.interrupted.Set(interrupted);
  Shared.mode.restore.Switch();
}

void Release() {
  Mode& mode = Shared.mode;
  if (!mode.active.load()) return;
  WriteHeld(mode.restore.Current().normal.View());
  {
    HeldForScope hold;
    if (mode.active.exchange(false)) tcsetattr(mode.in_fd, TCSANOW, &mode.original);
  }
  LetSignalsIn();
}

void ReleaseAfterFault(const std::string& message) {
  {
    HeldForScope hold;
    RestoreForSignal(0);
  }
  std::string line = MessageLine(message);
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  LetSignalsIn();
}

void RestoreForSignal(int sig) {
  Mode& mode = Shared.mode;
  if (!mode.active.exchange(false)) return;
  PutPastStall(mode.restore.Current().interrupted.View());
  if (sig != SIGTSTP) GiveReadAheadBack(sig);
  tcsetattr(mode.in_fd, TCSANOW, &mode.original);
}

void RetakeMode(bool was_active) {
  Mode& mode = Shared.mode;
  if (!was_active) return;
  tcsetattr(mode.in_fd, TCSANOW, &mode.raw);
  mode.active = true;
}

bool WindowSize(int fd, int& columns, int& rows) {
  winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace terminal
