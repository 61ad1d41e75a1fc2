// pc_test qemu|bochs FLOPPY [other-call|watchdog]: boots the floppy built from DRIP.COM in the
// emulator, headless, reads what the second stage wrote to port E9h, runs the
// model from the start that emulator recorded, and compares: the end state
// byte for byte, and the show's BIOS calls by the rules every other PC keeps.
// With other-call or watchdog, the floppy holds a program gone wrong, and the
// test checks that the run ended that way.
// Exit 0 when all holds, 1 with the differences, 77 when the emulator is missing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/pc/pc_dump.h"
#include "tests/support/other_pc.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using other_pc::BiosCall;

constexpr int SkipCode = 77;
constexpr int EmulatorTimeoutSeconds = 60;
// Bochs' clock starts here (seconds since 1970, noon), so that two runs match.
constexpr long BochsTime0 = 946728000;

struct Skip {
  std::string reason;
};

// A child process, killed when it outlives its deadline or its owner.
class Child {
 public:
  // Starts argv with stdout and stderr to the files given and the extra environment.
  Child(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
        const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env_strings = extra_env;
    for (char** e = environ; *e; ++e) env_strings.push_back(*e);
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + args[0] + ": " + strerror(failed));
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1 when it was still running at the deadline and was killed.
  int Wait(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = 0;
};

// An X server of its own with an 8-bit screen, which lets Bochs keep a private
// colour map instead of waiting on the server for every DAC write.
class Xvfb {
 public:
  explicit Xvfb(const fs::path& dir) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::string fd = std::to_string(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x8", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed) {
      close(fds[0]);
      throw std::runtime_error(std::string("cannot start Xvfb: ") + strerror(failed));
    }
    // Xvfb writes its display number once it accepts clients.
    char number[16] = {};
    ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) throw std::runtime_error("Xvfb did not start: " + other_pc::ReadAll(dir / "xvfb.log"));
    display_ = ":" + std::string(number, strcspn(number, "\n"));
  }
  ~Xvfb() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

struct EmulatorRun {
  std::string output;  // all it wrote where the debug port goes
  int status = 0;
  double seconds = 0;
};

void Require(bool present, const std::string& reason) {
  if (!present) throw Skip{reason};
}

// A path as a value in QEMU's comma-separated options, where a comma is doubled.
std::string QemuValue(const fs::path& path) {
  std::string out;
  for (char c : path.string()) out += c == ',' ? std::string(",,") : std::string(1, c);
  return out;
}

EmulatorRun RunQemu(const fs::path& image, const fs::path& dir) {
  Require(other_pc::OnPath("qemu-system-i386"), "qemu-system-i386 is not installed (Debian: qemu-system-x86)");
  fs::path debug = dir / "debug.bin";
  std::vector<std::string> args = {
      "qemu-system-i386", "-display", "none", "-no-reboot", "-m", "16",
      "-drive", "file=" + QemuValue(image) + ",format=raw,if=floppy,readonly=on", "-boot", "a",
      "-chardev", "file,id=dbg,path=" + QemuValue(debug), "-device", "isa-debugcon,iobase=0xe9,chardev=dbg",
      "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
      // A precise retrace bit, so that a retrace-paced loop sees one edge a frame.
      "-vga", "std,retrace=precise"};
  auto begin = std::chrono::steady_clock::now();
  Child qemu(args, dir / "qemu.out", dir / "qemu.err");
  EmulatorRun run;
  run.status = qemu.Wait(EmulatorTimeoutSeconds);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  if (run.status < 0) throw std::runtime_error("QEMU did not stop within the time limit");
  run.output = other_pc::ReadAll(debug);
  if (run.output.find(std::string(pc::DumpMagic, 8)) == std::string::npos)
    throw std::runtime_error("QEMU ended with status " + std::to_string(run.status) +
                             " and no dump: " + other_pc::ReadAll(dir / "qemu.err") + run.output);
  return run;
}

EmulatorRun RunBochs(const fs::path& image, const fs::path& dir) {
  Require(other_pc::OnPath("bochs"), "bochs is not installed (Debian: bochs, bochsbios, vgabios, bochs-x)");
  Require(other_pc::OnPath("Xvfb"), "Xvfb is not installed, and Debian's Bochs needs an X display");
  const char* bios = "/usr/share/bochs/BIOS-bochs-latest";
  const char* vga_bios = "/usr/share/bochs/VGABIOS-lgpl-latest";
  Require(fs::exists(bios), std::string(bios) + " is missing (Debian: bochsbios)");
  Require(fs::exists(vga_bios), std::string(vga_bios) + " is missing (Debian: vgabios)");
  fs::path rc = dir / "bochsrc", commands = dir / "commands";
  std::ofstream(rc) << "megs: 16\n"
                    << "romimage: file=" << bios << "\n"
                    << "vgaromimage: file=" << vga_bios << "\n"
                    << "floppya: 1_44=\"" << image.string() << "\", status=inserted, write_protected=1\n"
                    << "boot: floppy\n"
                    << "display_library: x\n"
                    << "private_colormap: enabled=1\n"
                    << "port_e9_hack: enabled=1\n"
                    << "clock: sync=none, time0=" << BochsTime0 << "\n"
                    << "cpu: ips=4000000\n"
                    << "mouse: enabled=0\n"
                    << "sound: driver=dummy\n"
                    << "log: " << (dir / "bochs.log").string() << "\n"
                    << "panic: action=fatal\nerror: action=report\ninfo: action=ignore\ndebug: action=ignore\n";
  // Debian's Bochs starts in its debugger; this lets it run.
  std::ofstream(commands) << "continue\n";
  EmulatorRun run;
  std::string log;
  // With many X servers starting and stopping at once, now and then the
  // display told takes no client: then Bochs runs again on a new server.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Xvfb x(dir);
    auto begin = std::chrono::steady_clock::now();
    Child bochs({"bochs", "-q", "-f", rc.string(), "-rc", commands.string()}, dir / "bochs.out", dir / "bochs.err",
                {"DISPLAY=" + x.display()});
    run.status = bochs.Wait(EmulatorTimeoutSeconds);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    log = other_pc::ReadAll(dir / "bochs.log");
    if (log.find("cannot connect to X server") == std::string::npos) break;
  }
  if (log.find("display library") != std::string::npos && log.find("not available") != std::string::npos)
    throw Skip{"Bochs has no X display library (Debian: bochs-x)"};
  if (run.status < 0) throw std::runtime_error("Bochs did not stop within the time limit");
  // The port E9h hack writes to Bochs' standard output.
  run.output = other_pc::ReadAll(dir / "bochs.out");
  if (run.output.find(std::string(pc::DumpMagic, 8)) == std::string::npos)
    throw std::runtime_error("Bochs ended with status " + std::to_string(run.status) +
                             " and no dump; its log:\n" + log + other_pc::ReadAll(dir / "bochs.err"));
  return run;
}

struct Dump {
  pc::Header header;
  pc::State start, end;
  pc::End ending;
  std::vector<pc::Record> records;
};

// The dump in the emulator's output; throws with what is wrong with it.
Dump ParseDump(const std::string& output) {
  size_t at = output.find(std::string(pc::DumpMagic, 8));
  if (at == std::string::npos) throw std::runtime_error("no dump on the debug port (" + std::to_string(output.size()) + " bytes)");
  Dump d;
  size_t fixed = sizeof d.header + 2 * sizeof(pc::State) + sizeof d.ending;
  if (output.size() - at < fixed) throw std::runtime_error("the dump is cut short");
  const char* p = output.data() + at;
  memcpy(&d.header, p, sizeof d.header);
  p += sizeof d.header;
  if (d.header.state_bytes != sizeof(pc::State) || d.header.record_bytes != sizeof(pc::Record))
    throw std::runtime_error("the dump's layout differs from tests/pc/pc_dump.h");
  memcpy(&d.start, p, sizeof d.start);
  p += sizeof d.start;
  memcpy(&d.end, p, sizeof d.end);
  p += sizeof d.end;
  memcpy(&d.ending, p, sizeof d.ending);
  p += sizeof d.ending;
  size_t log_bytes = size_t{d.ending.record_count} * sizeof(pc::Record);
  if (output.size() - at < fixed + log_bytes + sizeof pc::DumpTrailer ||
      memcmp(p + log_bytes, pc::DumpTrailer, sizeof pc::DumpTrailer) != 0)
    throw std::runtime_error("the dump's call log is cut short or has no trailer");
  d.records.resize(d.ending.record_count);
  memcpy(d.records.data(), p, log_bytes);
  return d;
}

other_pc::ScreenState ScreenOf(const pc::State& s) {
  other_pc::ScreenState screen;
  memcpy(screen.text, s.text, sizeof screen.text);
  for (const auto& entry : s.dac) screen.dac.push_back(model::Rgb{entry[0], entry[1], entry[2]});
  screen.cursor_row = s.cursor_row;
  screen.cursor_column = s.cursor_column;
  screen.cursor_start = s.cursor_start;
  screen.cursor_end = s.cursor_end;
  screen.border = s.overscan;
  for (int i = 0; i < s.key_count && i < pc::KeysMax; ++i) screen.keys.push_back(s.keys[i]);
  return screen;
}

double Ms(uint32_t ticks, uint16_t count) {
  return (ticks * 65536.0 + static_cast<uint16_t>(0x10000 - count)) * 1000 / pc::TimerHz;
}

// The show's own calls (those not made inside another), on a time line from its first.
std::vector<BiosCall> ShowCalls(const Dump& d) {
  std::vector<BiosCall> calls;
  double origin = d.records.empty() ? 0 : Ms(d.records[0].ticks_in, d.records[0].count_in);
  for (const pc::Record& r : d.records) {
    if (r.depth != 0 || r.vector == 0x1A || r.vector == 0x1C || r.vector == 0x20 || r.vector == 0x21) continue;
    BiosCall c{BiosCall::Other, r.ax};
    if (r.vector == 0x10 && r.ax >> 8 == 0x01) c = {BiosCall::CursorShape, uint32_t(r.cx >> 8), uint32_t(r.cx & 0xFF)};
    if (r.vector == 0x10 && r.ax >> 8 == 0x02 && r.bx >> 8 == 0)
      c = {BiosCall::CursorPosition, uint32_t(r.dx >> 8), uint32_t(r.dx & 0xFF)};
    if (r.vector == 0x10 && r.ax == 0x1001) c = {BiosCall::Border, uint32_t(r.bx >> 8)};
    if (r.vector == 0x15 && r.ax >> 8 == 0x86) c = {BiosCall::Wait, uint32_t(r.cx) << 16 | r.dx};
    if (r.vector == 0x16 && r.ax >> 8 == 0x01) c = {BiosCall::KeyStatus, (r.flags_out & pc::ZeroFlag) ? 0u : 1u};
    if (r.vector == 0x16 && r.ax >> 8 == 0x00) c = {BiosCall::KeyRead, r.ax_out};
    c.call_ms = Ms(r.ticks_in, r.count_in) - origin;
    c.return_ms = Ms(r.ticks_out, r.count_out) - origin;
    calls.push_back(c);
  }
  return calls;
}

// The start the model runs from: the emulator's screen and cursor (its shape
// as the CRTC shows it), the seed its int 1Ah gave, and the key at the look
// the emulator's show first found it.
other_pc::Start StartOf(const Dump& d, std::string& problems) {
  other_pc::Start start;
  start.screen = ScreenOf(d.start);
  start.screen.cursor_start = d.start.crtc_cursor_start;
  start.screen.cursor_end = d.start.crtc_cursor_end;
  bool seeded = false, keyed = false;
  int looks = 0;
  for (const pc::Record& r : d.records) {
    // The key may go in during a BIOS call, inside it.
    if (r.vector == 0x1C) {
      start.key = r.ax;
      if (r.bx != 1) problems += "  the key did not fit in the BIOS buffer\n";
    }
    if (r.depth != 0) continue;
    if (r.vector == 0x1A && r.ax >> 8 == 0 && !seeded) {
      start.time_of_day = uint32_t(r.cx_out) << 16 | r.dx_out;
      seeded = true;
    }
    if (r.vector == 0x16 && r.ax >> 8 == 0x01 && !keyed) {
      if (r.flags_out & pc::ZeroFlag) ++looks;
      else keyed = true;
    }
  }
  if (!seeded) problems += "  the show never asked int 1Ah for the time\n";
  if (!keyed) problems += "  the show never found the key\n";
  start.key_at_look = looks;
  return start;
}

std::string EndingProblems(const Dump& d) {
  std::string out;
  const char* kinds[] = {"?", "int 21h AH=4Ch", "int 20h", "another int 21h function", "the watchdog",
                         "a failed boot"};
  if (d.ending.kind != pc::EndExit)
    out += "  the run ended by " + std::string(d.ending.kind <= pc::EndBootFailed ? kinds[d.ending.kind] : "?") +
           " with AX=" + other_pc::Hex(d.ending.ax, 4) + "\n";
  if (d.ending.records_dropped)
    out += "  the call log was full: " + std::to_string(d.ending.records_dropped) + " calls not logged\n";
  return out;
}

// The CRTC's cursor against the model's: its shape and place.
std::string CrtcDifferences(const pc::State& s, const other_pc::ScreenState& model, const char* name) {
  std::string out;
  if (s.crtc_cursor_start != model.cursor_start || s.crtc_cursor_end != model.cursor_end)
    out += "  CRTC cursor scan lines " + std::to_string(s.crtc_cursor_start) + ".." +
           std::to_string(s.crtc_cursor_end) + " in " + name + ", " + std::to_string(model.cursor_start) + ".." +
           std::to_string(model.cursor_end) + " in the model\n";
  int place = s.crtc_location_high << 8 | s.crtc_location_low;
  if (place != model.cursor_row * 80 + model.cursor_column)
    out += "  CRTC cursor at cell " + std::to_string(place) + " in " + name + ", row " +
           std::to_string(model.cursor_row + 1) + ", column " + std::to_string(model.cursor_column + 1) +
           " in the model\n";
  return out;
}

// What the BIOS left after setting the mode, beside the model's power-on state.
std::string StartReport(const char* name, const pc::State& s) {
  model::Machine power_on;
  bool low = true, high = true;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      if (i < vga::PowerOnDacEntries) low = low && s.dac[i][c] == power_on.Card().dac.levels[i][c];
      else high = high && s.dac[i][c] == 0;
    }
  char line[240];
  snprintf(line, sizeof line,
           "%s after mode 3: DAC 0..63 %s the model's power-on palette, 64..255 %s; cursor lines %d..%d in the "
           "BIOS data area, %d..%d in the CRTC\n",
           name, low ? "equal" : "differ from", high ? "zero" : "not all zero", s.cursor_start, s.cursor_end,
           s.crtc_cursor_start, s.crtc_cursor_end);
  return line;
}

int Check(const char* rule, const std::string& differences) {
  if (differences.empty()) {
    std::cout << "holds: " << rule << "\n";
    return 0;
  }
  std::cout << "FAILS: " << rule << "\n" << differences;
  return 1;
}

// QEMU's status says how the run ended: value 0 at the exit port for the
// normal end (status 1), the end's kind for any other.
std::string StatusProblems(const std::string& emulator, const EmulatorRun& run, const Dump& d) {
  if (emulator != "qemu") return "";
  int expected = d.ending.kind == pc::EndExit ? 1 : 2 * d.ending.kind + 1;
  if (run.status == expected) return "";
  return "  QEMU ended with status " + std::to_string(run.status) + ", not " + std::to_string(expected) + "\n";
}

// The floppy holds DRIP.COM as the build made it, byte for byte.
std::string ProgramProblems(const fs::path& image) {
  std::string program = other_pc::ReadAll(DRIP_COM_FILE), floppy = other_pc::ReadAll(image);
  if (program.empty()) return "  " + std::string(DRIP_COM_FILE) + " cannot be read\n";
  if (floppy.find(program) == std::string::npos) return "  the floppy does not hold DRIP.COM byte for byte\n";
  return "";
}

// A program gone wrong: the second stage ends its run the way expected.
int RunGuard(const std::string& emulator, const fs::path& image, const std::string& ending) {
  other_pc::TempDir dir("drip-pc");
  EmulatorRun run = emulator == "qemu" ? RunQemu(image, dir.path()) : RunBochs(image, dir.path());
  Dump d = ParseDump(run.output);
  std::string problems = StatusProblems(emulator, run, d);
  if (ending == "other-call" && (d.ending.kind != pc::EndOtherCall || d.ending.ax >> 8 != 0x09))
    problems += "  the run did not end at the int 21h AH=09h call:\n" + EndingProblems(d);
  if (ending == "watchdog" && d.ending.kind != pc::EndWatchdog)
    problems += "  the watchdog did not end the run:\n" + EndingProblems(d);
  printf("%s ran the floppy in %.2f s\n", emulator.c_str(), run.seconds);
  return Check(ending == "watchdog" ? "a run that never ends is ended by the watchdog"
                                    : "a DOS call other than the exit ends the run as an error",
               problems);
}

int Run(const std::string& emulator, const fs::path& image) {
  other_pc::TempDir dir("drip-pc");
  EmulatorRun run = emulator == "qemu" ? RunQemu(image, dir.path()) : RunBochs(image, dir.path());
  const char* name = emulator == "qemu" ? "QEMU" : "Bochs";
  Dump d = ParseDump(run.output);
  std::string problems = EndingProblems(d) + StatusProblems(emulator, run, d) + ProgramProblems(image);
  other_pc::Start start = StartOf(d, problems);
  std::vector<BiosCall> calls = ShowCalls(d);

  other_pc::Prediction model = other_pc::Predict(start);
  other_pc::ScreenState end = ScreenOf(d.end);
  end.exited = d.ending.kind == pc::EndExit;
  end.exit_code = static_cast<uint8_t>(d.ending.ax);

  printf("%s ran the floppy in %.2f s; seed %u (%s), the key %s arrived before look %d; %zu calls logged\n", name,
         run.seconds, start.time_of_day, other_pc::Hex(start.time_of_day, 8).c_str(),
         other_pc::Hex(start.key, 4).c_str(), start.key_at_look + 1, d.records.size());
  std::cout << StartReport(name, d.start) << other_pc::PhaseReport(name, calls) << "\n"
            << other_pc::PhaseReport("model", model.calls) << "\n"
            << other_pc::WaitTiming(name, calls) << other_pc::WaitTiming("model", model.calls);

  int failures = Check("DRIP.COM unchanged on the floppy, the run ended by int 21h AH=4Ch, every call logged",
                       problems);
  failures += Check("the end state equals the model's byte for byte", other_pc::Differences(end, name, model.end));
  failures += Check("the CRTC shows the model's cursor", CrtcDifferences(d.end, model.end, name));
  failures += Check("the waits and their counts per phase", other_pc::WaitDifferences(calls, name, model.calls));
  failures += Check("the border of every cycling frame from the model's random stream",
                    other_pc::BorderDifferences(calls, name, model.calls));
  failures += Check("every BIOS call of the show as the model makes it",
                    other_pc::CallDifferences(calls, name, model.calls));
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ending = argc == 4 ? argv[3] : "";
  if ((argc != 3 && argc != 4) || (std::string(argv[1]) != "qemu" && std::string(argv[1]) != "bochs") ||
      (argc == 4 && ending != "other-call" && ending != "watchdog")) {
    fprintf(stderr, "usage: pc_test qemu|bochs FLOPPY [other-call|watchdog]\n");
    return 2;
  }
  try {
    if (!ending.empty()) return RunGuard(argv[1], argv[2], ending);
    return Run(argv[1], argv[2]);
  } catch (const Skip& skip) {
    printf("skipped: %s\n", skip.reason.c_str());
    return SkipCode;
  } catch (const std::exception& e) {
    printf("error: %s\n", e.what());
    return 1;
  }
}
