// The keys read ahead of the show that belong to the shell, kept where a
// signal handler can give them back to it.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "player/terminal.h"
#include "player/terminal_state.h"

namespace terminal {

void SetReadAhead(const std::string& keys, bool can_push, bool replies_owed) {
  std::string_view kept(keys.data(), std::min(keys.size(), TextCapacity));
  HeldForScope hold;
  ReadAhead::Keys& next = Shared.read_ahead.keys.Next();
  next.keys.Set(kept);
  next.can_push = can_push;
  next.replies_owed = replies_owed;
  Shared.read_ahead.keys.Switch();
}

// Puts the keys read ahead back into the input, in front of what was typed
// since; still in raw mode, so nothing is echoed. After the keyboard's own
// signals the terminal has dropped what was typed ahead, and so do we.
void GiveReadAheadBack(int sig) {
  ReadAhead& ahead = Shared.read_ahead;
  ReadAhead::Keys& given = ahead.keys.Current();
  int in_fd = Shared.mode.in_fd;
  size_t length = given.keys.length;
  if (length == 0) return;
  given.keys.length = 0;
  bool keyboard_flushed = (sig == SIGINT || sig == SIGQUIT) && !(Shared.mode.original.c_lflag & NOFLSH);
  if (!given.can_push || keyboard_flushed) {
    tcflush(in_fd, TCIFLUSH);
    return;
  }
  int waiting = 0;
  size_t taken = 0;
  if (ioctl(in_fd, FIONREAD, &waiting) == 0 && waiting > 0) {
    ssize_t n = read(in_fd, ahead.queued, std::min(static_cast<size_t>(waiting), sizeof ahead.queued));
    if (n > 0 && !given.replies_owed) taken = static_cast<size_t>(n);
  }
  for (size_t k = 0; k < length; ++k)
    if (ioctl(in_fd, TIOCSTI, &given.keys.bytes[k]) != 0) return;
  for (size_t k = 0; k < taken; ++k)
    if (ioctl(in_fd, TIOCSTI, &ahead.queued[k]) != 0) return;
}

}  // namespace terminal
