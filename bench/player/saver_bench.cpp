// What the screensaver costs: the CPU of its loop against one show's, in
// palette mode, and its memory after one show and after many, in this
// process on the loop itself and in the real `drip --screensaver` in a
// pseudo-terminal that answers like a palette terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_terminal.h"
#include "host/clock.h"
#include "player/clock.h"
#include "player/query.h"
#include "player/renderer.h"
#include "player/setup.h"
#include "run/screensaver.h"
#include "run/show.h"

namespace {

double Seconds() { return MonotonicNs() / 1e9; }

double CpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double ProcessCpu() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return CpuSeconds(u);
}

// A terminal with the VGA's sixteen colours that tells them, so palette mode.
TerminalSetup PaletteTerminal() { return SetupFor(VgaTerminalReport(), ColourChoice::Palette, false, 80, 25); }

// The loop drawn by the player's renderer into /dev/null, ended after `shows`
// shows; notes the memory and the CPU at the end of each.
class Drawn : public run::SaverFrontEnd {
 public:
  Drawn(const TerminalSetup& setup, uint64_t shows) : setup_(setup), renderer_(setup), shows_(shows) {
    fd_ = open("/dev/null", O_WRONLY);
  }
  ~Drawn() override { close(fd_); }
  void PrepareShow(model::Machine& machine, uint64_t) override { LoadUserPalette(machine, setup_); }
  void OnRetrace(const model::Frame& frame) override {
    out_.clear();
    renderer_.Draw(frame, out_);
    if (write(fd_, out_.data(), out_.size()) < 0) return;
  }
  bool TakeKey() override { return ended_ >= shows_; }
  // Noted after show 1, 2, 10, 100... and the last (show 1 melts a blank screen, the others the artwork), so that the notes themselves take no more memory as shows go by.
  void ShowEnded(const model::Frame& left, uint64_t n) override {
    ended_ = n;
    end_ns = left.time_ns;
    if (n != next_note_ && n != shows_) return;
    if (n == next_note_) next_note_ = n == 1 ? 2 : n == 2 ? 10 : n * 10;
    noted.push_back(n);
    rss_kb.push_back(RssKb("self"));
    cpu.push_back(ProcessCpu());
    wall.push_back(Seconds());
  }
  std::vector<uint64_t> noted;
  std::vector<long> rss_kb;
  std::vector<double> cpu, wall;
  uint64_t end_ns = 0;

 private:
  TerminalSetup setup_;
  Renderer renderer_;
  uint64_t shows_, ended_ = 0, next_note_ = 1;
  int fd_;
  std::string out_;
};

// Returns how long a show of no cycling lasts on the loop's clock.
double VirtualLoop(uint64_t shows) {
  Drawn drawn(PaletteTerminal(), shows);
  uint8_t cells[ScreenBytes] = {};
  double start = Seconds();
  run::RunScreensaver(cells, {.seed = 1994, .cycling_ns = 0}, drawn, nullptr);
  printf("loop on the virtual clock, %llu shows of no cycling drawn in palette mode: %.2f s; RSS after show",
         static_cast<unsigned long long>(shows), Seconds() - start);
  for (size_t i = 0; i < drawn.noted.size(); ++i)
    printf("%s %llu: %ld kB", i ? "," : "", static_cast<unsigned long long>(drawn.noted[i]), drawn.rss_kb[i]);
  printf("\n");
  return drawn.end_ns / 1e9 / static_cast<double>(shows);
}

// The loop and a single show in real time in this process: CPU share over
// the whole run, each show cycling for `cycle` seconds.
void RealTimeLoop(double cycle, uint64_t shows) {
  TerminalSetup setup = PaletteTerminal();
  Drawn drawn(setup, shows);
  RealClock clock;
  uint8_t cells[ScreenBytes] = {};
  double cpu0 = ProcessCpu(), wall0 = Seconds();
  run::RunScreensaver(cells, {.seed = 1994, .cycling_ns = static_cast<uint64_t>(cycle * 1e9)}, drawn, &clock);
  printf("loop in real time in this process, palette mode, %llu shows of %.0f s cycling: %.3f%% of one core "
         "(first show %.3f%%, the others %.3f%%)\n",
         static_cast<unsigned long long>(shows), cycle, (drawn.cpu.back() - cpu0) / (drawn.wall.back() - wall0) * 100,
         (drawn.cpu[0] - cpu0) / (drawn.wall[0] - wall0) * 100,
         (drawn.cpu.back() - drawn.cpu[0]) / (drawn.wall.back() - drawn.wall[0]) * 100);
}

// The real drip in a pseudo-terminal answering as a palette terminal; a key
// after `seconds`. Its CPU share over the run, and its memory at the times `at`, the last just before the key.
bool RealDrip(const char* path, std::vector<const char*> args, double seconds, std::vector<double> at,
              double& share, std::vector<long>& rss_kb) {
  int master;
  winsize size{25, 80, 0, 0};
  double start = Seconds();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("TMUX");
    args.insert(args.begin(), path);
    args.push_back(nullptr);
    execv(path, const_cast<char* const*>(args.data()));
    _exit(127);
  }
  VgaTerminalAnswers answers;
  bool keyed = false;
  at.push_back(seconds);
  rss_kb.clear();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 20);
    char buffer[65536];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0 && !answers.Take(master, std::string(buffer, static_cast<size_t>(n)))) return false;
    double now = Seconds() - start;
    if (rss_kb.size() < at.size() && now > at[rss_kb.size()]) rss_kb.push_back(RssKb(std::to_string(pid)));
    if (!keyed && now > seconds) {
      if (write(master, "x", 1) < 0) return false;
      keyed = true;
    }
    int status;
    rusage usage;
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      share = CpuSeconds(usage) / (Seconds() - start);
      close(master);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
}

}  // namespace

// bench_saver [DRIP [SHOWS]]: SHOWS (100 by default) shows of no cycling for the memory figures.
int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* drip = argc > 1 ? argv[1] : DRIP_PATH;
  uint64_t shows = argc > 2 ? strtoull(argv[2], nullptr, 10) : 100;
  if (shows < 2) shows = 2;
  double show_seconds = VirtualLoop(shows);
  RealTimeLoop(3.0, 4);
  double share;
  std::vector<long> kb;
  if (RealDrip(drip, {}, 6.5, {}, share, kb))
    printf("drip, one show with a key after 6.5 s, in a pseudo-terminal: %.3f%% of one core, RSS %ld kB\n",
           share * 100, kb.back());
  if (RealDrip(drip, {"--screensaver", "--key-after", "3"}, 16.0, {}, share, kb))
    printf("drip --screensaver --key-after 3, 16 s (4 shows) in a pseudo-terminal: %.3f%% of one core, RSS %ld kB\n",
           share * 100, kb.back());
  // In show 1, in show 3, and at the end of the last.
  double many = static_cast<double>(shows) * show_seconds;
  if (RealDrip(drip, {"--screensaver", "--key-after", "0"}, many, {0.5 * show_seconds, 2.5 * show_seconds}, share,
               kb))
    printf("drip --screensaver --key-after 0, %.1f s (%llu shows of %.3f s) in a pseudo-terminal: %.3f%% of one "
           "core, RSS %ld kB in show 1, %ld kB in show 3, %ld kB in show %llu\n",
           many, static_cast<unsigned long long>(shows), show_seconds, share * 100, kb[0], kb[1], kb[2],
           static_cast<unsigned long long>(shows));
  return 0;
}
