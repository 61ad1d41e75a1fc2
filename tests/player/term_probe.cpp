// Asks the terminal it runs in for its sixteen colours and default background
// and prints each answer on a line of its own, escapes made visible; with
// --who also its name (XTVERSION) and secondary device attributes. The real
// terminal tests run it before and after the show and compare the lines.
// With --wait-typed N it asks nothing: it waits until N typed bytes wait in
// the terminal's input and leaves them there, the mode as it was.
// With --together it makes drip's check of whether the terminal takes every
// colour of one OSC 4 and prints what drip would do there; then it draws the
// sixteen colours as bands, sets all of them to test colours in one OSC 4,
// prints those, waits for a key and puts every colour back as it was.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/clock.h"
#include "player/input.h"
#include "player/query.h"
#include "player/setup.h"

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

// The replies cut at each escape that starts a new sequence.
std::vector<std::string> SplitReplies(const std::string& replies) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 1; i <= replies.size(); ++i) {
    bool at_end = i == replies.size();
    bool new_sequence = !at_end && replies[i] == '\x1B' && !(i + 1 < replies.size() && replies[i + 1] == '\\');
    if (at_end || new_sequence) {
      out.push_back(replies.substr(start, i - start));
      start = i;
    }
  }
  return out;
}

// Sends `query` and reads the replies up to the primary device attributes,
// which every terminal answers last; GNU screen answers them itself at once
// and passes the rest on, so there what comes in the next second and a half
// is taken too.
std::vector<std::string> Ask(int fd, const std::string& query) {
  std::vector<std::string> told;
  if (write(fd, query.data(), query.size()) < 0) return told;
  std::string replies;
  int64_t deadline = NowMs() + 3000;
  bool in_screen = getenv("STY") != nullptr;
  for (;;) {
    std::vector<std::string> split = SplitReplies(replies);
    auto da = std::find_if(split.begin(), split.end(), IsDeviceAttributesReply);
    if (da != split.end()) {
      told.insert(told.end(), split.begin(), da);
      replies.clear();
      for (++da; da != split.end(); ++da) replies += *da;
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
  std::vector<std::string> rest = SplitReplies(replies);
  told.insert(told.end(), rest.begin(), rest.end());
  return told;
}

const char* ModeName(ColourMode mode) {
  return mode == ColourMode::Palette ? "palette" : mode == ColourMode::Truecolour ? "truecolor" : "256";
}

// A test colour for band i: no two alike, none a usual palette's.
Rgb8 BandColour(int i) {
  return Rgb8{static_cast<uint8_t>(16 * i + 7), static_cast<uint8_t>(248 - 16 * i), static_cast<uint8_t>(0x3c + (i & 1) * 0x80)};
}

// The sixteen colours as bands on rows 1..16, then all set to their test colours in one OSC 4.
std::string Bands() {
  std::string out = "\x1B[?25l\x1B[0m\x1B[H\x1B[2J";
  for (int i = 0; i < 16; ++i)
    out += "\x1B[" + std::to_string(i + 1) + ";1H\x1B[" + std::to_string(i < 8 ? 40 + i : 92 + i) + "m" +
           std::string(80, ' ') + "\x1B[0m";
  out += "\x1B]4";
  for (int i = 0; i < 16; ++i) {
    char pair[16];
    Rgb8 c = BandColour(i);
    snprintf(pair, sizeof pair, ";%d;#%02x%02x%02x", i, c.red, c.green, c.blue);
    out += pair;
  }
  // Some terminals show a colour changed only when more output follows it.
  return out + "\a\x1B[20;1H";
}

// drip's questions and check, as drip asks them; false where the colours go untold.
bool CheckLikeDrip(int fd, TerminalReport& report) {
  ReplyParser parser(report);
  for (const std::string& r : Ask(fd, QueryRequest())) parser.Parse(r);
  parser.Finish();
  if (!report.AllColoursKnown()) return false;
  parser.StartCheck(true, false);
  for (const std::string& r : Ask(fd, CheckSetRequest(report, true, false))) parser.Parse(r);
  parser.FinishCheck();
  std::string put_back = PutBackRequest(report, true, false);
  return write(fd, put_back.data(), put_back.size()) >= 0;
}

int Together(int fd) {
  TerminalReport report;
  if (!CheckLikeDrip(fd, report)) {
    printf("untold\n");
    return 0;
  }
  TerminalSetup setup = SetupFor(report, ColourChoice::Auto, false, 100, 30);
  printf("mode %s together %d\n", ModeName(setup.mode), setup.palette_together ? 1 : 0);
  std::string bands = Bands();
  if (write(fd, bands.data(), bands.size()) < 0) return 1;
  for (int i = 0; i < 16; ++i) printf("band #%02x%02x%02x\n", BandColour(i).red, BandColour(i).green, BandColour(i).blue);
  printf("drawn\n");
  fflush(stdout);
  pollfd p{fd, POLLIN, 0};
  char key;
  if (poll(&p, 1, 60000) > 0 && read(fd, &key, 1) < 0) return 1;
  std::string back = PutBackRequest(report, true, false) + "\x1B[H\x1B[2J\x1B[?25h";
  return write(fd, back.data(), back.size()) < 0;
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
  if (argc > 1 && strcmp(argv[1], "--together") == 0) {
    int status = Together(fd);
    tcsetattr(fd, TCSANOW, &saved);
    return status;
  }
  std::string query;
  for (int i = 0; i < 16; ++i) query += "\x1B]4;" + std::to_string(i) + ";?\a";
  query += "\x1B]11;?\a";
  if (who) query += "\x1B[>q\x1B[>c";
  query += "\x1B[c";
  std::vector<std::string> replies = Ask(fd, query);
  tcsetattr(fd, TCSANOW, &saved);
  for (const std::string& r : replies) printf("%s\n", Visible(r).c_str());
  return 0;
}
