#include "player/capture.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include "host/clock.h"
#include "host/read_file.h"
#include "player/terminal.h"

extern char** environ;

namespace {

// A tmux server that answers at all answers within a few milliseconds.
constexpr int TmuxLimitMs = 500;

}  // namespace

const char* ScreenSourceName(ScreenSource source) {
  switch (source) {
    case ScreenSource::File: return "file";
    case ScreenSource::Pipe: return "pipe";
    case ScreenSource::Tmux: return "tmux";
    case ScreenSource::Console: return "console";
    case ScreenSource::Blank: return "blank";
  }
  return "blank";
}

bool LoadGivenScreen(const std::string& path, bool read_stdin, uint8_t cells[ScreenTextBytes],
                     ScreenSource& source, std::string& error) {
  ClearScreenText(cells);
  if (!path.empty()) {
    source = ScreenSource::File;
    return LoadScreenFile(path, cells, error);
  }
  if (!read_stdin) {
    source = ScreenSource::Blank;
    return true;
  }
  source = ScreenSource::Pipe;
  std::string text;
  ReadStatus status = ReadToEnd(STDIN_FILENO, MaxScreenTextBytes, text);
  if (status != ReadStatus::End) {
    error = ReadError("standard input", status, MaxScreenTextBytes, "a screen");
    return false;
  }
  std::string why;
  if (!ParseScreenText(text, cells, why)) {
    error = "standard input: " + why;
    return false;
  }
  return true;
}

namespace {

// Reads the child's output until it closes it or the deadline passes.
bool ReadUntil(int fd, std::string& out, int64_t deadline_ns, bool& timed_out) {
  timed_out = false;
  for (;;) {
    int64_t left = deadline_ns - MonotonicNs();
    if (left <= 0) {
      timed_out = true;
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = terminal::Poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    ReadStatus status = ReadOnce(fd, MaxScreenTextBytes, out);
    if (status != ReadStatus::More) return status == ReadStatus::End;
  }
}

}  // namespace

bool RunForOutput(const char* const argv[], int limit_ms, std::string& output, bool& timed_out) {
  timed_out = false;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The child starts with the program's signal mask, not the one the show holds.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  const sigset_t mask = terminal::SignalMaskToStartWith();
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child;
  int rc = posix_spawnp(&child, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return false;
  }
  bool ok = ReadUntil(pipe_fds[0], output, MonotonicNs() + int64_t{limit_ms} * 1000000, timed_out);
  close(pipe_fds[0]);
  // A child that did not finish in time is not waited for: it is ended.
  if (!ok) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// The pane's text into `cells`; false (with `note` saying why where it is
// worth saying) when tmux could not give it.
bool CaptureTmuxPane(const char* pane, const Rgb8* palette, uint8_t cells[ScreenTextBytes], std::string& note) {
  const char* argv[] = {"tmux", "capture-pane", "-p", "-e", "-t", pane, nullptr};
  std::string text, error;
  bool timed_out = false;
  try {
    if (RunForOutput(argv, TmuxLimitMs, text, timed_out) && ParseTmuxCapture(text, cells, error, palette)) return true;
  } catch (const std::bad_alloc&) {
    note = "not enough memory to read the tmux pane; the show melted a blank screen";
  }
  if (timed_out)
    note = "tmux did not answer within " + std::to_string(TmuxLimitMs) + " ms; the show melted a blank screen";
  ClearScreenText(cells);
  return false;
}

// The pane shown by the tmux client whose terminal this is, where that
// client is suspended: tmux runs its lock command in the locked client's own
// terminal, with the client's environment, which says nothing of tmux.
bool LockedClientPane(int out_fd, std::string& pane) {
  const char* tty = ttyname(out_fd);
  if (!tty) return false;
  const char* argv[] = {"tmux", "display-message", "-p", "-c", tty, "#{client_flags} #{pane_id}", nullptr};
  std::string out;
  bool timed_out = false;
  if (!RunForOutput(argv, TmuxLimitMs, out, timed_out)) return false;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  size_t space = out.rfind(' ');
  if (space == std::string::npos) return false;
  std::string flags = "," + out.substr(0, space) + ",";
  pane = out.substr(space + 1);
  bool pane_id = pane.size() > 1 && pane[0] == '%' && pane.find_first_not_of("0123456789", 1) == std::string::npos;
  return pane_id && flags.find(",suspended,") != std::string::npos;
}

}  // namespace

ScreenSource CaptureWindow(int out_fd, const Rgb8* palette, uint8_t cells[ScreenTextBytes], std::string& note) {
  ClearScreenText(cells);
  const char* pane = getenv("TMUX_PANE");
  if (getenv("TMUX")) {
    if (pane && *pane && CaptureTmuxPane(pane, palette, cells, note)) return ScreenSource::Tmux;
  } else if (std::string locked; LockedClientPane(out_fd, locked)) {
    if (CaptureTmuxPane(locked.c_str(), palette, cells, note)) return ScreenSource::Tmux;
  }
  if (CaptureConsole(ttyname(out_fd), "/dev", cells)) return ScreenSource::Console;
  return ScreenSource::Blank;
}

bool CaptureConsole(const char* tty, const std::string& devices, uint8_t cells[ScreenTextBytes]) {
  // A virtual console: ttyN has its text buffer in vcsaN.
  ClearScreenText(cells);
  std::string prefix = devices + "/tty";
  if (!tty || strncmp(tty, prefix.c_str(), prefix.size()) != 0) return false;
  std::string number = tty + prefix.size();
  if (number.empty() || number[0] < '1' || number[0] > '9' ||
      number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  std::string vcsa, vcsu, error;
  if (!ReadWholeFile(devices + "/vcsa" + number, MaxScreenTextBytes, "a screen", vcsa, error)) return false;
  if (!ReadWholeFile(devices + "/vcsu" + number, MaxScreenTextBytes, "a screen", vcsu, error)) vcsu.clear();
  if (ParseVcsa(vcsa, vcsu, cells, error)) return true;
  ClearScreenText(cells);
  return false;
}
