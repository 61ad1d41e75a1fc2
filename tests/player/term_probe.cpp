// Asks the terminal it runs in for its sixteen colours and default background
// and prints each answer on a line of its own, escapes made visible; with
// --who also its name (XTVERSION) and secondary device attributes. The real
// terminal tests run it before and after the show and compare the lines.
// With --wait-typed N it asks nothing: it waits until N typed bytes wait in
// the terminal's input and leaves them there, the mode as it was.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "host/clock.h"

namespace {

int64_t NowMs() { return MonotonicNs() / 1000000; }

std::string Visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) out += "\\e";
    else if (c == '\a') out += "\\a";
    else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out;
}

// Splits the replies at each escape that starts a new sequence.
void PrintReplies(const std::string& replies) {
  size_t start = 0;
  for (size_t i = 1; i <= replies.size(); ++i) {
    bool at_end = i == replies.size();
    bool new_sequence = !at_end && replies[i] == '\x1B' && !(i + 1 < replies.size() && replies[i + 1] == '\\');
    if (at_end || new_sequence) {
      printf("%s\n", Visible(replies.substr(start, i - start)).c_str());
      start = i;
    }
  }
}

// A line being typed counts as input only outside canonical mode: out of it
// while we look, back in it after (the line typed so far is kept).
int WaitTyped(int fd, const termios& saved, int bytes) {
  termios look = saved;
  look.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  look.c_cc[VMIN] = 1;
  look.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &look);
  int queued = 0;
  for (int64_t deadline = NowMs() + 20000; NowMs() < deadline; usleep(10000))
    if (ioctl(fd, FIONREAD, &queued) == 0 && queued >= bytes) break;
  tcsetattr(fd, TCSANOW, &saved);
  return queued >= bytes ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool who = argc > 1 && strcmp(argv[1], "--who") == 0;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd < 0) {
    perror("term_probe: /dev/tty");
    return 1;
  }
  termios saved, raw;
  tcgetattr(fd, &saved);
  if (argc > 2 && strcmp(argv[1], "--wait-typed") == 0) return WaitTyped(fd, saved, atoi(argv[2]));
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  std::string query;
  for (int i = 0; i < 16; ++i) query += "\x1B]4;" + std::to_string(i) + ";?\a";
  query += "\x1B]11;?\a";
  if (who) query += "\x1B[>q\x1B[>c";
  query += "\x1B[c";
  if (write(fd, query.data(), query.size()) < 0) return 1;
  // Everything up to the primary device attributes, which every terminal
  // answers last; GNU screen answers them itself at once and passes the rest
  // on, so there what comes in the next second and a half is taken too.
  std::string replies;
  int64_t deadline = NowMs() + 3000;
  bool in_screen = getenv("STY") != nullptr;
  for (;;) {
    size_t da = replies.rfind("\x1B[?");
    if (da != std::string::npos && replies.find('c', da) != std::string::npos) {
      replies.erase(da, replies.find('c', da) + 1 - da);
      if (!in_screen) break;
      in_screen = false;
      deadline = NowMs() + 1500;
    }
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    replies.append(buffer, static_cast<size_t>(n));
  }
  tcsetattr(fd, TCSANOW, &saved);
  PrintReplies(replies);
  return 0;
}
