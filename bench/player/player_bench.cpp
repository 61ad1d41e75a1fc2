// What the player sends a terminal and what it costs the host: bytes per
// frame for each phase of the show in palette mode, truecolour mode, the
// 256-colour tier, the
// least a truecolour frame can take and a naive full repaint; and the CPU
// time of the real-time player, in each colour mode against DOSBox playing
// DRIP.COM, with the system calls it makes a frame.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_terminal.h"
#include "host/clock.h"
#include "host/cp437.h"
#include "player/clock.h"
#include "player/query.h"
#include "player/renderer.h"
#include "player/setup.h"
#include "run/show.h"

namespace {

constexpr double CycleSeconds = 10.0;
enum Phase { Melt, SlideIn, Cycling, Closing, Phases };
const char* const PhaseNames[Phases] = {"melt", "slide-in", "cycling", "closing"};

// A full repaint of every cell in 24-bit colour, as a player without damage tracking would send.
void NaiveFrame(const model::Frame& f, std::string& out) {
  for (int r = 0; r < 25; ++r) {
    out += "\x1B[" + std::to_string(r + 1) + "H";
    for (int c = 0; c < 80; ++c) {
      uint8_t ch = f.text[(r * 80 + c) * 2], at = f.text[(r * 80 + c) * 2 + 1];
      model::Rgb fg = f.colours[at & 15], bg = f.colours[at >> 4 & 7];
      out += "\x1B[38;2;" + std::to_string(Level8(fg.red)) + ";" + std::to_string(Level8(fg.green)) + ";" +
             std::to_string(Level8(fg.blue)) + ";48;2;" + std::to_string(Level8(bg.red)) + ";" +
             std::to_string(Level8(bg.green)) + ";" + std::to_string(Level8(bg.blue)) + "m";
      AppendUtf8(out, Cp437ToUnicode(ch));
    }
  }
}

// The least a 24-bit colour frame can take: the glyph of every cell whose look
// changed, and a colour change where the colour that shows differs from the
// cell drawn before it (only that colour); no cursor moves, no erasing.
size_t FloorBytes(const model::Frame& f, const model::Frame* before) {
  auto shown = [](const model::Frame& frame, int cell, bool foreground) {
    uint8_t ch = frame.text[cell * 2], at = frame.text[cell * 2 + 1];
    bool blank = ch == 0 || ch == ' ' || ch == 0xFF, full = ch == 0xDB;
    if (foreground ? blank : full) return std::string();
    model::Rgb c = frame.colours[foreground ? at & 15 : at >> 4 & 7];
    return std::to_string(Level8(c.red)) + ";" + std::to_string(Level8(c.green)) + ";" +
           std::to_string(Level8(c.blue));
  };
  size_t bytes = 0;
  std::string pen[2];
  for (int i = 0; i < 2000; ++i) {
    std::string now[2] = {shown(f, i, true), shown(f, i, false)};
    if (before && before->text[i * 2] == f.text[i * 2] && shown(*before, i, true) == now[0] &&
        shown(*before, i, false) == now[1])
      continue;
    std::string glyph;
    AppendUtf8(glyph, Cp437ToUnicode(f.text[i * 2]));
    bytes += glyph.size();
    size_t sgr = 0;
    for (int k = 0; k < 2; ++k)
      if (!now[k].empty() && now[k] != pen[k]) {
        sgr += 5 + now[k].size() + 1;  // "38;2;" then the levels, then ';' or 'm'
        pen[k] = now[k];
      }
    if (sgr) bytes += 2 + sgr;  // ESC [
  }
  return bytes;
}

struct Sizes {
  std::vector<size_t> per_phase[Phases];
};

class Counter : public model::Observer {
 public:
  explicit Counter(ColourChoice choice) : choice_(choice) {
    TerminalReport report = VgaTerminalReport();
    setup_ = SetupFor(report, choice, false, 80, 25);
    renderer_ = new Renderer(setup_);
  }
  explicit Counter(const TerminalSetup& setup) : choice_(ColourChoice::Truecolour), setup_(setup) {
    renderer_ = new Renderer(setup_);
  }
  ~Counter() override { delete renderer_; }

  void OnRetrace(const model::Frame& frame) override {
    std::string out;
    size_t size;
    if (floor_) {
      size = FloorBytes(frame, frames_.empty() ? nullptr : &last_);
      last_ = frame;
    } else {
      if (naive_) NaiveFrame(frame, out);
      else renderer_->Draw(frame, out);
      size = out.size();
    }
    frames_.push_back({frame.time_ns, size});
  }
  void PumpKeyboard(model::Machine& m, bool) override {
    if (!key_.Look(m)) return;
    cycling_ns_ = key_.cycling_start_ns();
    key_ns_ = key_.key_ns();
  }

  Sizes Run(bool naive, bool floor = false) {
    naive_ = naive;
    floor_ = floor;
    model::Machine machine;
    machine.SetTimeOfDay(0x10000);
    LoadUserPalette(machine, setup_);
    machine.SetObserver(this);
    run::RunShow(machine);
    // The 23 frames before the cycling are the slide-in's; the key starts the closing.
    Sizes sizes;
    size_t first_cycling = 0;
    while (first_cycling < frames_.size() && frames_[first_cycling].first < cycling_ns_) ++first_cycling;
    for (size_t i = 0; i < frames_.size(); ++i) {
      Phase p = frames_[i].first >= key_ns_ ? Closing
                : i >= first_cycling        ? Cycling
                : i + 23 >= first_cycling   ? SlideIn
                                            : Melt;
      sizes.per_phase[p].push_back(frames_[i].second);
    }
    return sizes;
  }

 private:
  ColourChoice choice_;
  TerminalSetup setup_;
  Renderer* renderer_;
  bool naive_ = false, floor_ = false;
  model::Frame last_;
  run::KeyIntoCycling key_{static_cast<uint64_t>(CycleSeconds * 1e9)};
  uint64_t cycling_ns_ = 0, key_ns_ = 0;
  std::vector<std::pair<uint64_t, size_t>> frames_;
};

size_t Median(std::vector<size_t> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void PrintRow(const char* mode, const Sizes& s) {
  printf("  %-10s", mode);
  for (int p = 0; p < Phases; ++p) {
    std::vector<size_t> v = s.per_phase[p];
    if (v.empty()) {
      printf(" %20s", "-");
      continue;
    }
    std::sort(v.begin(), v.end());
    char cell[32];
    snprintf(cell, sizeof cell, "%zu / %zu", v[v.size() / 2], v.back());
    printf(" %20s", cell);
  }
  printf("\n");
}

double CpuSeconds(const rusage& u) {
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double Seconds() { return MonotonicNs() / 1e9; }

// The show in real time in this process, drawn into /dev/null: CPU while cycling.
class RealTime : public model::Observer {
 public:
  explicit RealTime(const TerminalSetup& setup) : renderer_(setup) { fd_ = open("/dev/null", O_WRONLY); }
  ~RealTime() override { close(fd_); }
  void OnRetrace(const model::Frame& frame) override {
    out_.clear();
    renderer_.Draw(frame, out_);
    if (write(fd_, out_.data(), out_.size()) < 0) return;
  }
  void PumpKeyboard(model::Machine& m, bool) override {
    if (start_wall_ == 0) {
      start_wall_ = Seconds();
      getrusage(RUSAGE_SELF, &start_);
      m.ScheduleKey(m.Now() + 5000000000ull, run::EnterKey);
    } else if (m.KeysWaiting() > 0 && end_wall_ == 0) {
      end_wall_ = Seconds();
      getrusage(RUSAGE_SELF, &end_);
    }
  }
  double CpuShare() const { return (CpuSeconds(end_) - CpuSeconds(start_)) / (end_wall_ - start_wall_); }

 private:
  Renderer renderer_;
  int fd_;
  std::string out_;
  double start_wall_ = 0, end_wall_ = 0;
  rusage start_{}, end_{};
};

// The real `drip` in a pseudo-terminal that answers like a palette terminal,
// in the colour mode given, key after `cycle` seconds; its CPU time over the
// whole run. With `trace`, it runs under strace, which logs each system call
// with its time into that file.
struct DripRun {
  const char* colour;  // "--colour=palette"
  double cycle;
  std::string trace;
  double cpu = 0, wall = 0;
  double key_at = 0;  // on the monotonic clock, seconds
};

bool RunDrip(const char* path, DripRun& run) {
  int master;
  winsize size{25, 80, 0, 0};
  double start = Seconds();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("TMUX");
    if (!run.trace.empty())
      execlp("strace", "strace", "-f", "-qq", "-ttt", "-o", run.trace.c_str(), path, run.colour,
             static_cast<char*>(nullptr));
    execl(path, path, run.colour, static_cast<char*>(nullptr));
    _exit(127);
  }
  VgaTerminalAnswers answers;
  bool keyed = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 20);
    char buffer[65536];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0 && !answers.Take(master, std::string(buffer, static_cast<size_t>(n)))) return false;
    if (!keyed && Seconds() - start > run.cycle + 1.5) {
      if (write(master, "x", 1) < 0) return false;
      run.key_at = Seconds();
      keyed = true;
    }
    int status;
    rusage usage;
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      run.wall = Seconds() - start;
      run.cpu = CpuSeconds(usage);
      close(master);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
}

// System calls a frame while the colours cycle: those strace logged in the
// `seconds` before the key, less the last half second, per retrace.
double CallsPerFrame(const DripRun& run, double seconds) {
  FILE* log = fopen(run.trace.c_str(), "r");
  if (!log) return -1;
  // strace stamps calls with the time of day; the key was sent at run.key_at on the monotonic clock.
  timespec real, mono;
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  double offset = (real.tv_sec + real.tv_nsec / 1e9) - (mono.tv_sec + mono.tv_nsec / 1e9);
  double end = run.key_at + offset - 0.5, begin = end - seconds;
  char line[4096];
  long calls = 0;
  while (fgets(line, sizeof line, log)) {
    long pid;
    double at;
    if (sscanf(line, "%ld %lf", &pid, &at) == 2 && at >= begin && at < end && !strstr(line, "resumed>")) ++calls;
  }
  fclose(log);
  return calls / (seconds * 1e9 / model::FramePeriodNs);
}

// DOSBox playing DRIP.COM as `play-dosbox` does (cycles=max), headless, for
// `seconds` of the colour cycling (no key comes): its share of one core.
bool DosboxShare(const char* com, double seconds, double& share) {
  if (system("command -v dosbox >/dev/null") != 0 || access(com, R_OK) != 0) return false;
  char dir[] = "/tmp/drip-bench-dosbox-XXXXXX";
  if (!mkdtemp(dir)) return false;
  std::string folder = dir;
  std::string copy = "cp '" + std::string(com) + "' " + folder + "/DRIP.COM";
  FILE* conf = fopen((folder + "/dosbox.conf").c_str(), "w");
  if (system(copy.c_str()) != 0 || !conf) return false;
  fputs("[cpu]\ncycles=max\n[mixer]\nnosound=true\n", conf);
  fclose(conf);
  double start = Seconds();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::string mount = "mount c " + folder;
    execlp("dosbox", "dosbox", "-conf", (folder + "/dosbox.conf").c_str(), "-c", mount.c_str(), "-c", "c:", "-c",
           "DRIP.COM", static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(static_cast<useconds_t>((2.0 + seconds) * 1e6));  // the melt and slide-in, then the cycling
  kill(pid, SIGKILL);
  int status;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  share = CpuSeconds(usage) / (Seconds() - start);
  int ignored = system(("rm -rf " + folder).c_str());
  (void)ignored;
  return true;
}

// drip alone against DOSBox playing the same show, each mode, and the system
// calls a frame it makes while cycling.
void AgainstDosbox(const char* drip, const char* com) {
  double dosbox = 0;
  bool have_dosbox = DosboxShare(com, 8.0, dosbox);
  if (have_dosbox)
    printf("DOSBox (cycles=max) playing DRIP.COM: %.1f%% of one core\n", dosbox * 100);
  else
    printf("DOSBox: not measured (no dosbox or no DRIP.COM)\n");
  const char* targets[] = {"0.05", "0.08"};
  int i = 0;
  for (const char* colour : {"--colour=palette", "--colour=truecolor"}) {
    DripRun timed{colour, 8.0, ""};
    char trace[] = "/tmp/drip-bench-strace-XXXXXX";
    int fd = mkstemp(trace);
    if (fd >= 0) close(fd);
    DripRun traced{colour, 4.0, trace};
    if (!RunDrip(drip, timed)) {
      printf("drip %s in a pseudo-terminal: could not run %s\n", colour, drip);
      continue;
    }
    double share = timed.cpu / timed.wall;
    printf("drip %-18s whole run of %.2f s: %.3f s CPU, %.2f%% of one core", colour, timed.wall, timed.cpu,
           share * 100);
    if (have_dosbox) printf(", %.3fx DOSBox (target %s)", share / dosbox, targets[i]);
    if (system("command -v strace >/dev/null") == 0 && RunDrip(drip, traced))
      printf("; %.2f system calls a frame while cycling (target 3)\n", CallsPerFrame(traced, 2.5));
    else
      printf("; system calls not counted (no strace)\n");
    unlink(trace);
    ++i;
  }
}

// tmux's memory while drip cycles for `seconds` in a detached 200x60 pane,
// which answers no colours: 24-bit colour, the border painted in the margins.
bool TmuxMemory(const char* drip, double seconds, long& before_kb, long& after_kb) {
  if (system("command -v tmux >/dev/null") != 0) return false;
  std::string tmux = "tmux -L drip-bench-" + std::to_string(getpid()) + " -f /dev/null ";
  std::string start = tmux + "new-session -d -x 200 -y 60 '" + drip + "; sleep 60'";
  if (system(start.c_str()) != 0) return false;
  FILE* p = popen((tmux + "display -p '#{pid}'").c_str(), "r");
  long pid = -1;
  if (p) {
    if (fscanf(p, "%ld", &pid) != 1) pid = -1;
    pclose(p);
  }
  usleep(2000000);  // past the melt and the slide-in
  before_kb = RssKb(std::to_string(pid));
  usleep(static_cast<useconds_t>(seconds * 1e6));
  after_kb = RssKb(std::to_string(pid));
  int ignored = system((tmux + "kill-server").c_str());
  (void)ignored;
  return pid > 0 && before_kb > 0 && after_kb > 0;
}

}  // namespace

int main(int argc, char** argv) {
  printf("bytes per frame, median / maximum, whole show on the virtual clock, key after %.0f s of cycling\n",
         CycleSeconds);
  printf("  %-10s %20s %20s %20s %20s\n", "mode", PhaseNames[0], PhaseNames[1], PhaseNames[2], PhaseNames[3]);
  Counter palette(ColourChoice::Palette), truecolour(ColourChoice::Truecolour), naive(ColourChoice::Truecolour);
  Counter floor(ColourChoice::Truecolour);
  PrintRow("palette", palette.Run(false));
  // A terminal that takes every colour of an OSC 4: each frame's colours in one.
  TerminalReport together = VgaTerminalReport();
  together.colours_set_together = true;
  PrintRow("one OSC 4", Counter(SetupFor(together, ColourChoice::Palette, false, 80, 25)).Run(false));
  Sizes true_sizes = truecolour.Run(false), floor_sizes = floor.Run(false, true);
  PrintRow("truecolor", true_sizes);
  PrintRow("floor", floor_sizes);
  PrintRow("naive", naive.Run(true));
  printf("truecolor cycling: %.2f times the floor\n",
         static_cast<double>(Median(true_sizes.per_phase[Cycling])) / Median(floor_sizes.per_phase[Cycling]));
  // A 200x60 window whose terminal told no background: the border painted into the margins.
  TerminalReport untold = VgaTerminalReport();
  untold.background_known = false;
  TerminalSetup wide = SetupFor(untold, ColourChoice::Truecolour, false, 200, 60);
  PrintRow("200x60", Counter(wide).Run(false));
  wide.erase_in_colour = false;
  PrintRow("in tmux", Counter(wide).Run(false));

  TerminalSetup setup = SetupFor(VgaTerminalReport(), ColourChoice::Palette, false, 80, 25);
  RealTime real(setup);
  model::Machine machine;
  machine.SetTimeOfDay(0x10000);
  LoadUserPalette(machine, setup);
  RealClock clock;
  machine.SetClock(&clock);
  machine.SetObserver(&real);
  run::RunShow(machine);
  printf("real-time player in this process, palette mode, while cycling: %.3f%% of one core\n",
         real.CpuShare() * 100);

  const char* drip = argc > 1 ? argv[1] : DRIP_PATH;
  AgainstDosbox(drip, DRIP_COM_PATH);
  long before_kb, after_kb;
  if (TmuxMemory(drip, 10.0, before_kb, after_kb))
    printf("tmux server in a 200x60 pane, 10 s of cycling: %.1f MB, then %.1f MB\n", before_kb / 1024.0,
           after_kb / 1024.0);
  else
    printf("tmux server memory: not measured (no tmux)\n");
  return 0;
}
