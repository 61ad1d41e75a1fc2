/*
 * Runs a child on a new pseudo-terminal while the test process plays the terminal at the other
 * end. A constructor opens the pty and forks; from then on the child's output moves only when
 * Until or ReadAgain calls Drain, which feeds the bytes to the screen model, appends them to
 * output_ and lets Answer scan them for queries. Replies gather in replies_, pass through Type
 * into typing_, and Flush writes as much as the pty accepts. The test process keeps the slave end
 * open too, so the terminal's mode and unread input can be examined after the child has ended.
 */
#include "pty_run.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/filter.h>
#include <linux/seccomp.h>

#include "host/clock.h"

#include <algorithm>

namespace {

// How long a test waits for what must come; far beyond a slow machine's worst.
constexpr int64_t PatienceNs = 30000000000;

// Makes every TIOCSTI of this process and its children fail with EIO, as a
// kernel does that no longer lets unprivileged programs push input.
bool RefuseTiocsti() {
  // Jump counts are relative to the next instruction: a call other than ioctl skips three ahead to
  // the final ALLOW, and an ioctl with another request skips one to the same place. Only ioctl
  // with TIOCSTI falls through to the EIO return. Adding an instruction means recounting both
  // jumps.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCSTI, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // An unprivileged process may install a filter only after it has set no_new_privs, so this order
  // matters. Both settings survive fork and exec.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A terminal's usual cooked mode, with the usual control characters.
termios CookedMode() {
  termios mode;
  memset(&mode, 0, sizeof mode);
  mode.c_iflag = ICRNL | IXON;
  mode.c_oflag = OPOST | ONLCR;
  mode.c_cflag = CS8 | CREAD;
  mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  mode.c_cc[VINTR] = 3;
  mode.c_cc[VQUIT] = 28;
  mode.c_cc[VERASE] = 127;
  mode.c_cc[VEOF] = 4;
  mode.c_cc[VSUSP] = 26;
  mode.c_cc[VMIN] = 1;
  cfsetspeed(&mode, B38400);
  return mode;
}

}  // namespace

// Puts each byte in the high half: "#12abff" becomes "rgb:1200/ab00/ff00", where AsReported would
// give "rgb:1212/abab/ffff".
std::string HighByte(const std::string& value) {
  if (value.size() != 7 || value[0] != '#') return AsReported(value);
  return "rgb:" + value.substr(1, 2) + "00/" + value.substr(3, 2) + "00/" + value.substr(5, 2) + "00";
}

std::string AsReported(const std::string& value) {
  // Values that do not start with '#', such as ones already in rgb: form, pass through unchanged.
  if (value.empty() || value[0] != '#' || (value.size() - 1) % 3 != 0) return value;
  size_t digits = (value.size() - 1) / 3;
  std::string out = "rgb:";
  for (size_t i = 0; i < 3; ++i) {
    unsigned long channel = std::stoul(value.substr(1 + i * digits, digits), nullptr, 16);
    unsigned long max = (1ul << (4 * digits)) - 1;
    char hex[8];
    // Scales a channel of any width to 16 bits. With two digits, 80 is 128 * 65535 / 255 = 32896,
    // printed as 8080; with one digit, f is 15 * 65535 / 15, printed as ffff.
    snprintf(hex, sizeof hex, "%04lx", channel * 65535 / max);
    out += (i ? "/" : "") + std::string(hex);
  }
  return out;
}

// Cuts at fixed positions, so the value must have four digits in each channel, the form AsReported
// and HighByte produce.
std::string TwoDigits(const std::string& value) {
  return "rgb:" + value.substr(4, 2) + "/" + value.substr(9, 2) + "/" + value.substr(14, 2);
}

bool CanGiveInputBack() {
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // An unprivileged process may push input only into its controlling terminal, and only a
    // session leader can acquire one, hence setsid first.
    ioctl(slave, TIOCSCTTY, 0);
    // The null pointer makes the probe harmless: a kernel that permits TIOCSTI gets as far as
    // reading the byte and fails with EFAULT, while one that refuses fails earlier with another
    // error.
    _exit(ioctl(slave, TIOCSTI, nullptr) != 0 && errno == EFAULT ? 0 : 1);
  }
  int status = 1;
  waitpid(pid, &status, 0);
  close(master);
  close(slave);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PtyRun::PtyRun(std::vector<std::string> args, int columns, int rows, Answers answers)
    : answers_(std::move(answers)), screen_(columns, rows, UserColourValues, UserBackground) {
  if (answers_.first_pair_only) screen_.TakeFirstPairOnly();
  Open(columns, rows);
  pid_ = fork();
  if (pid_ == 0) {
    BecomeChild();
    std::vector<char*> argv;
    std::string path = DRIP_PATH;
    argv.push_back(path.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // With a shell command, bash takes the child's place and `args` is not passed on; the command
    // finds the program through $DRIP.
    if (!answers_.shell.empty()) {
      setenv("DRIP", path.c_str(), 1);
      execl("/bin/bash", "bash", "-c", answers_.shell.c_str(), static_cast<char*>(nullptr));
    }
    execv(path.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which must not
    // run or be flushed twice.
    _exit(127);
  }
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtyRun::PtyRun(const InChild& child, int columns, int rows, Answers answers)
    : answers_(std::move(answers)), screen_(columns, rows, UserColourValues, UserBackground) {
  if (answers_.first_pair_only) screen_.TakeFirstPairOnly();
  Open(columns, rows);
  pid_ = fork();
  if (pid_ == 0) {
    BecomeChild();
    _exit(child.body());
  }
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtyRun::~PtyRun() {
  // Once Until has reaped the child its pid may belong to another process, so exited_ guards the
  // kill. The test for a positive pid matters as well: kill with -1 would signal every process it
  // may reach.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
  close(slave_);
}

void PtyRun::Open(int columns, int rows) {
  held_ = UserColourValues;
  held_background_ = UserBackground;
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  termios mode = CookedMode();
  EXPECT_EQ(openpty(&master_, &slave_, nullptr, &mode, &size), 0);
  // Read back from the kernel, so ModeAsBefore compares two modes obtained in the same way.
  tcgetattr(slave_, &before_);
  // Happens before the fork, so these keys are in the input queue before the child runs.
  if (!answers_.typed_ahead.empty()) Type(answers_.typed_ahead);
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

void PtyRun::BecomeChild() {
  if (answers_.refuse_give_back && !RefuseTiocsti()) _exit(125);
  // An ignored signal stays ignored across exec, which is how a program inherits this from whoever
  // starts it.
  if (answers_.ignored_signal) signal(answers_.ignored_signal, SIG_IGN);
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (answers_.address_space) {
    rlimit limit{answers_.address_space, answers_.address_space};
    setrlimit(RLIMIT_AS, &limit);
  }
  setsid();
  ioctl(slave_, TIOCSCTTY, 0);
  dup2(slave_, 0);
  if (!answers_.piped.empty()) {
    int text[2];
    if (pipe(text) != 0) _exit(126);
    // Nobody reads the pipe yet, so the text must fit into its buffer or this write would block.
    // Closing the write end afterwards lets the reader see the end of the text.
    if (write(text[1], answers_.piped.data(), answers_.piped.size()) < 0) _exit(126);
    close(text[1]);
    dup2(text[0], 0);
  }
  dup2(slave_, 1);
  dup2(slave_, 2);
  close(master_);
  setenv("TERM", "xterm-256color", 1);
  unsetenv("TMUX");
  unsetenv("TMUX_PANE");
  unsetenv("STY");  // nor a user's GNU screen session
  // Comes last, so a test can replace TERM or put TMUX back.
  for (auto& [name, value] : answers_.env) setenv(name.c_str(), value.c_str(), 1);
}

// The predicate sees the screen after each round of reading. When the child ends, the result is
// whether the predicate holds on the final screen; with no predicate, the exit itself is success.
bool PtyRun::Until(const std::function<bool(VtermScreen&)>& done) {
  const int64_t start_ns = MonotonicNs();
  for (;;) {
    if (!stalled_) Drain();
    if (done && done(screen_)) return true;
    if (!exited_) {
      int status;
      // wait4 also yields the resource usage that PeakMemoryKib reports.
      if (wait4(pid_, &status, WNOHANG, &usage_) == pid_) {
        exited_ = true;
        status_ = status;
        // The child may have written between the last Drain and its exit; this collects that
        // output before the final check.
        if (!stalled_) Drain();
      }
    }
    if (exited_) return !done || done(screen_);
    if (MonotonicNs() - start_ns > PatienceNs) return false;
    // POLLOUT is requested only while keys wait, since a pty with room would otherwise wake poll
    // at once every time.
    pollfd p{master_, static_cast<short>(POLLIN | (typing_.empty() ? 0 : POLLOUT)), 0};
    int64_t wait_ms = 10;
    // Neither the child's exit nor a time-based predicate wakes poll, so it sleeps 10 ms at most.
    // A late answer due in 3.5 ms shortens that to 3, and an overdue one to 0.
    if (!late_.empty() && answers_.late_ms >= 0) wait_ms = std::clamp<int64_t>((late_at_ns_ - MonotonicNs()) / 1000000, 0, 10);
    poll(&p, 1, static_cast<int>(wait_ms));
  }
}

void PtyRun::ReadAgain() {
  stalled_ = false;
  // The child may have ended during the stall, leaving its last output in the pty, so it is read
  // here without waiting for another Until.
  Drain();
}

bool PtyRun::WaitOutputFull() {
  // A pty takes writes while it has room for them; none left means a writer waits.
  const int64_t start_ns = MonotonicNs();
  while (MonotonicNs() - start_ns < PatienceNs) {
    pollfd p{slave_, POLLOUT, 0};
    if (poll(&p, 1, 0) == 0) return true;
    usleep(10000);
  }
  return false;
}

void PtyRun::SendHeldReplies(const std::string& keys) {
  answers_.hold_replies = false;
  Type(replies_ + keys);
  replies_.clear();
}

void PtyRun::Type(const std::string& keys) {
  // New keys queue behind bytes the pty has not yet accepted, which keeps everything in typing
  // order.
  typing_ += keys;
  Flush();
}

// Types what waits to be typed, as much as the terminal's input takes now.
void PtyRun::Flush() {
  while (!typing_.empty()) {
    ssize_t n = write(master_, typing_.data(), typing_.size());
    // The master does not block, so a full input queue ends the loop; the remainder stays in
    // typing_ for the next Drain.
    if (n <= 0) break;
    typing_.erase(0, static_cast<size_t>(n));
  }
}

// Reaches the child process alone, whereas a typed Ctrl-C is turned by the terminal into a signal
// for the whole foreground group.
void PtyRun::Signal(int sig) { kill(pid_, sig); }

void PtyRun::Resize(int columns, int rows) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  // The kernel tells the foreground group with SIGWINCH. screen_ is not resized here.
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtyRun::ModeAsBefore() {
  termios now;
  tcgetattr(slave_, &now);
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_lflag == before_.c_lflag &&
         memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
}

bool PtyRun::WaitTypedQueued(int bytes) {
  const int64_t start_ns = MonotonicNs();
  while (MonotonicNs() - start_ns < PatienceNs) {
    int queued = 0;
    if (ioctl(slave_, FIONREAD, &queued) == 0 && queued >= bytes) return true;
    usleep(1000);
  }
  return false;
}

std::string PtyRun::Queued() {
  // The flag belongs to the open file shared with the child's standard streams, so call this after
  // the child has ended. The read removes up to 256 bytes from the queue, and a second call does
  // not return them again.
  fcntl(slave_, F_SETFL, O_NONBLOCK);
  char buffer[256];
  ssize_t n = read(slave_, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

void PtyRun::Drain() {
  // A paste into the running program: in the shell's line mode the kernel
  // would drop all past its 4 KB line, so it starts once drip has the terminal.
  termios mode;
  if (answers_.flood > 0 && tcgetattr(slave_, &mode) == 0 && !(mode.c_lflag & ICANON)) {
    Type(std::string(answers_.flood, 'y'));
    // Cleared so the paste happens once; later Flush calls deliver what did not fit.
    answers_.flood = 0;
  }
  Flush();
  if (!late_.empty() && answers_.late_ms >= 0 && MonotonicNs() >= late_at_ns_) {
    // Late, and one byte at a time where the test asks: each its own write.
    if (answers_.late_byte_at_a_time)
      for (char c : late_) Type(std::string(1, c));
    else Type(late_);
    late_.clear();
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    output_.append(buffer, static_cast<size_t>(n));
    screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  }
  // Runs after the whole burst is read, so a query split between two reads is already joined in
  // output_.
  Answer();
}

std::string PtyRun::ColourAnswer(int index) const {
  std::string told = answers_.two_digits ? TwoDigits(held_[index]) : held_[index];
  return answers_.with_index ? "\x1B]4;" + std::to_string(index) + ";" + told + "\x1B\\" : "\x1B]4;" + told + "\a";
}

// The colour answers owed, each where its question came among the replies.
void PtyRun::AnswerDeferred() {
  // Works from the back so that inserting does not shift the positions still to be used. Colours 0
  // and 1 both owed at position 0 go in as 1, then 0 in front of it, and so come out in the order
  // asked.
  for (auto owed = deferred_.rbegin(); owed != deferred_.rend(); ++owed)
    replies_.insert(owed->first, ColourAnswer(owed->second));
  deferred_.clear();
}

// An OSC 4's pairs of index and colour: each "?" answered, each colour held.
void PtyRun::AnswerColours(std::string_view pairs) {
  while (!pairs.empty()) {
    size_t a = pairs.find(';');
    if (a == std::string_view::npos) break;
    size_t b = pairs.find(';', a + 1);
    int index = atoi(std::string(pairs.substr(0, a)).c_str());
    // For "0;?;1;#fff", a is 1 and b is 3, so the value is "?" and the next round starts at
    // "1;#fff". Without a second semicolon the value runs to the end.
    std::string value(pairs.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1));
    if (value == "?") {
      if (answers_.colours && !answers_.multiplexer && index >= 0 && index < answers_.answered_colours) {
        if (answers_.answers_after_reading) deferred_.emplace_back(replies_.size(), index);
        else replies_ += ColourAnswer(index);
      }
    } else if (index >= 0 && index < 16 && !answers_.ignore_colour_sets) {
      held_[index] = answers_.high_byte ? HighByte(value) : AsReported(value);
    }
    if (b == std::string_view::npos || answers_.first_pair_only) break;
    pairs.remove_prefix(b + 1);
  }
}

// Answers each complete query in the output, in order.
void PtyRun::Answer() {
  for (;;) {
    // Everything before scanned_ has been dealt with. An unfinished query leaves scanned_ short of
    // its escape, so the next call examines it again with more bytes.
    size_t esc = output_.find('\x1B', scanned_);
    if (esc == std::string::npos) {
      scanned_ = output_.size();
      break;
    }
    std::string_view rest(output_.data() + esc, output_.size() - esc);
    size_t used = 0;
    if (rest.substr(0, 4) == "\x1B]4;") {
      size_t end = rest.find('\a');
      if (end == std::string_view::npos) break;
      used = end + 1;
      AnswerColours(rest.substr(4, end - 4));
    } else if (rest.substr(0, 5) == "\x1B]11;") {
      size_t end = rest.find('\a');
      if (end == std::string_view::npos) break;
      std::string value(rest.substr(5, end - 5));
      used = end + 1;
      if (value == "?") {
        // A multiplexer passes it on to the terminal outside, whose answer comes late.
        std::string reply = "\x1B]11;" + held_background_ + "\a";
        if (answers_.multiplexer) Late(reply);
        else if (answers_.colours) replies_ += reply;
      } else if (!answers_.ignore_background_sets) {
        held_background_ = AsReported(value);
      }
    } else if (rest.substr(0, 9) == "\x1B[?2026$p") {
      used = 9;
      if (!answers_.silent && !answers_.multiplexer)
        replies_ += answers_.synchronized ? "\x1B[?2026;2$y" : "\x1B[?2026;0$y";
    } else if (rest.substr(0, 4) == "\x1B[>c") {
      used = 4;
      if (answers_.multiplexer) replies_ += "\x1B[>83;40900;0c";
    } else if (rest.substr(0, 3) == "\x1B[c") {
      used = 3;
      if (answers_.silent) {
        scanned_ = esc + used;
        continue;
      }
      replies_ += answers_.typed_with_replies + (answers_.multiplexer ? "\x1B[?1;2c" : "\x1B[?62;22c") +
                  answers_.typed_after_replies;
      // Cleared so that a second attributes query does not type the same keys again.
      answers_.typed_with_replies.clear();
      answers_.typed_after_replies.clear();
    } else if (rest.size() < 10 && rest.find_first_of("\a", 0) == std::string_view::npos &&
               (rest.substr(0, 2) == "\x1B]" || rest.substr(0, 3) == "\x1B[?" || rest.size() < 3)) {
      break;  // perhaps a query not all here yet
    } else {
      // Skips just the escape byte; the search then goes on to the next one.
      used = 1;
    }
    scanned_ = esc + used;
  }
  AnswerDeferred();
  if (!replies_.empty() && !answers_.hold_replies) {
    Type(replies_);
    replies_.clear();
  }
}

void PtyRun::SendLate(const std::string& before, const std::string& after) {
  Type(before + late_ + after);
  late_.clear();
}

void PtyRun::Late(const std::string& reply) {
  // The first late answer sets the time and later ones join it without postponing it. With late_ms
  // at -1 the time is not consulted, because Drain checks the sign first.
  if (late_.empty()) late_at_ns_ = MonotonicNs() + static_cast<int64_t>(answers_.late_ms) * 1000000;
  late_ += reply;
}

std::function<bool(VtermScreen&)> After(double seconds) {
  // The clock starts when the predicate is made, not when Until first tests it.
  const int64_t start_ns = MonotonicNs();
  return [=](VtermScreen&) { return (MonotonicNs() - start_ns) / 1e9 >= seconds; };
}

void ExpectExited(int status, int code) {
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), code);
}

void ExpectDiedBy(int status, int sig) {
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), sig);
}

void ExpectPaletteRestored(const VtermScreen& screen, const std::vector<std::string>& values) {
  for (int i = 0; i < 16; ++i) EXPECT_PRED2(SameColour, screen.PaletteValue(i), values[i]) << i;
  EXPECT_PRED2(SameColour, screen.BackgroundValue(), UserBackground);
}

void ExpectRestoredAfterSignal(PtyRun& run, int sig) {
  ExpectDiedBy(run.Status(), sig);
  EXPECT_TRUE(run.ModeAsBefore());
  EXPECT_TRUE(run.Screen().CursorVisible());
  ExpectPaletteRestored(run.Screen());
  // Nothing left in the show's colours: the window erased in the default ones.
  for (int row : {2, 12, 24}) {
    // Row 24 and 80 columns mean the run needs a window of at least 80x25.
    EXPECT_EQ(run.Screen().Text(row, 0, 80), std::string(80, ' ')) << row;
    EXPECT_TRUE(run.Screen().Background(row, 40).is_default) << row;
  }
}
