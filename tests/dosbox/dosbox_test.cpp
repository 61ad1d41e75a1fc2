// The real DRIP.COM in DOSBox, headless, against what the software PC predicts
// from the same start: the helpers record DOSBox's state before and after the
// show, and the model runs the show from that recorded start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/cp437.h"
#include "intro/intro.h"
#include "platform/model/machine.h"
#include "run/show.h"
#include "tests/dosbox/draws.h"
#include "tests/dosbox/state_dump.h"
#include "tests/dosbox/wait_log.h"
#include "tests/support/print.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int DosBoxTimeoutSeconds = 60;
// Far longer than the show needs with a key typed ahead; only a hang reaches it.
constexpr uint64_t ModelStopNs = 600'000'000'000ull;
const char* const ChannelNames[3] = {"red", "green", "blue"};

bool OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%0*Xh", digits, value);
  return buffer;
}

std::string Glyph(uint8_t code) {
  std::string out = "'";
  AppendUtf8(out, code ? Cp437ToUnicode(code) : U' ');
  return out + "' (" + Hex(code, 2) + ")";
}

std::string KeyList(const std::vector<uint16_t>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + Hex(keys[i], 4);
  return out + "]";
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "drip-dosbox-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs DOS commands in a headless DOSBox with `dir` as drive C; returns what went
// wrong, or an empty string.
std::string RunDosBox(const fs::path& dir, const std::vector<std::string>& commands) {
  fs::path conf = dir / "dosbox.conf";
  std::ofstream(conf) << "[cpu]\ncycles=max\n[mixer]\nnosound=true\n";

  std::vector<std::string> args = {"dosbox", "-conf", conf.string(), "-c", "mount c \"" + dir.string() + "\"",
                                   "-c", "c:"};
  for (const std::string& command : commands) {
    args.push_back("-c");
    args.push_back(command);
  }
  args.push_back("-c");
  args.push_back("exit");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // No window, no sound, and DOSBox's own settings file kept out of the user's home.
  std::vector<std::string> env_strings = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir.string()};
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("SDL_VIDEODRIVER=", 0) && entry.rfind("SDL_AUDIODRIVER=", 0) && entry.rfind("HOME=", 0))
      env_strings.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  fs::path log = dir / "dosbox.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int spawned = posix_spawnp(&pid, "dosbox", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::string("cannot start dosbox: ") + strerror(spawned);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(DosBoxTimeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "dosbox did not finish within " + std::to_string(DosBoxTimeoutSeconds) +
             " s and was killed (a show that finds no keystroke cycles forever); its output:\n" + ReadAll(log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "dosbox failed (status " + std::to_string(status) + "); its output:\n" + ReadAll(log);
  return "";
}

// Reads a dump the helper wrote; returns what is wrong with it, or an empty string.
std::string ReadDump(const fs::path& file, StateDump& dump) {
  std::string bytes = ReadAll(file);
  if (bytes.empty()) return file.filename().string() + " was not written: the helper or the show failed";
  if (bytes.size() != sizeof dump)
    return file.filename().string() + " has " + std::to_string(bytes.size()) + " bytes, expected " +
           std::to_string(sizeof dump);
  memcpy(&dump, bytes.data(), sizeof dump);
  if (memcmp(dump.magic, StateMagic, sizeof StateMagic) != 0) return file.filename().string() + " is no state dump";
  return "";
}

// One BIOS wait on either machine, on a time line in milliseconds.
struct TimedWait {
  uint32_t microseconds;
  double call_ms, return_ms;
};

// Reads the waits the timing helper recorded; returns what is wrong, or an empty string.
// Each gap between two stamps is taken from the timer's count, which wraps every
// 54.9 ms: spans inside the melt or the closing, whose gaps are a few ms, are
// exact, while the slide-in between them loses whole wraps.
std::string ReadWaitLog(const fs::path& file, std::vector<TimedWait>& waits) {
  std::string bytes = ReadAll(file);
  WaitLogFile log;
  if (bytes.size() != sizeof log)
    return file.filename().string() + " has " + std::to_string(bytes.size()) + " bytes, expected " +
           std::to_string(sizeof log);
  memcpy(&log, bytes.data(), sizeof log);
  if (memcmp(log.magic, WaitLogMagic, sizeof WaitLogMagic) != 0) return file.filename().string() + " is no wait log";
  if (log.count >= WaitLogMax) return "the show made more BIOS waits than the helper can record";
  waits.clear();
  double ms = 0;
  uint16_t last = log.count ? log.waits[0].count_at_call : 0;
  auto advance = [&](uint16_t count) {
    ms += static_cast<uint16_t>(last - count) * 1000.0 / TimerHz;
    last = count;
    return ms;
  };
  for (int i = 0; i < log.count; ++i) {
    const WaitRecord& r = log.waits[i];
    TimedWait w{static_cast<uint32_t>(r.high) << 16 | r.low, 0, 0};
    w.call_ms = advance(r.count_at_call);
    w.return_ms = advance(r.count_at_return);
    waits.push_back(w);
  }
  return "";
}

// The model's BIOS waits, from its trace: a wait returns when the next access comes.
std::vector<TimedWait> WaitsOf(const std::vector<model::IoEvent>& trace, uint64_t end_ns) {
  std::vector<TimedWait> waits;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].kind != model::IoEvent::Wait) continue;
    uint64_t returned = i + 1 < trace.size() ? trace[i + 1].time_ns : end_ns;
    waits.push_back(TimedWait{static_cast<uint32_t>(trace[i].a) << 16 | trace[i].b, trace[i].time_ns / 1e6,
                              returned / 1e6});
  }
  return waits;
}

// The span of a phase told by the length of its waits: from the call of its first
// wait of `microseconds` to the return of the last, and how many there were.
struct PhaseTime {
  double ms = 0;
  int waits = 0;
};
PhaseTime Phase(const std::vector<TimedWait>& waits, uint32_t microseconds) {
  PhaseTime phase;
  const TimedWait* first = nullptr;
  for (const TimedWait& w : waits) {
    if (w.microseconds != microseconds) continue;
    if (!first) first = &w;
    phase.ms = w.return_ms - first->call_ms;
    ++phase.waits;
  }
  return phase;
}

// What a user sees after the show, from either machine.
struct ScreenState {
  uint8_t text[model::TextBytes];
  model::Rgb dac[64];
  uint8_t cursor_row, cursor_column;
  uint8_t cursor_start, cursor_end;
  uint8_t border;
  std::vector<uint16_t> keys;
  bool exited;
  uint8_t exit_code;
};

ScreenState FromDump(const StateDump& dump) {
  ScreenState s;
  memcpy(s.text, dump.text, sizeof s.text);
  for (int i = 0; i < 64; ++i) s.dac[i] = model::Rgb{dump.dac[i][0], dump.dac[i][1], dump.dac[i][2]};
  s.cursor_row = dump.cursor_row;
  s.cursor_column = dump.cursor_column;
  s.cursor_start = dump.cursor_start;
  s.cursor_end = dump.cursor_end;
  s.border = dump.border;
  for (int i = 0; i < dump.key_count && i < DumpKeysMax; ++i) s.keys.push_back(dump.keys[i]);
  s.exited = dump.ran && dump.exit_kind == 0;
  s.exit_code = dump.exit_code;
  return s;
}

// Runs the show on the software PC from the state DOSBox had just before it;
// `waits`, when given, receives the BIOS waits it made.
ScreenState Predict(const StateDump& start, std::vector<TimedWait>* waits = nullptr) {
  auto machine = std::make_unique<model::Machine>();
  machine->LoadText(start.text, sizeof start.text);
  model::Rgb palette[64];
  for (int i = 0; i < 64; ++i) palette[i] = model::Rgb{start.dac[i][0], start.dac[i][1], start.dac[i][2]};
  machine->LoadPalette(palette, 64);
  machine->vga.cursor_row = start.cursor_row;
  machine->vga.cursor_column = start.cursor_column;
  machine->vga.cursor_start = start.cursor_start;
  machine->vga.cursor_end = start.cursor_end;
  machine->vga.overscan = start.border;
  for (int i = 0; i < start.key_count && i < DumpKeysMax; ++i) machine->QueueKey(start.keys[i]);
  machine->time_of_day = start.ticks;
  machine->StopAfter(ModelStopNs);
  std::vector<model::IoEvent> trace;
  if (waits) machine->trace = &trace;
  model::RunResult result = run::RunShow(*machine);
  if (waits) *waits = WaitsOf(trace, result.end_ns);

  ScreenState s;
  memcpy(s.text, machine->vga.text, sizeof s.text);
  for (int i = 0; i < 64; ++i) s.dac[i] = machine->vga.Colour(static_cast<uint8_t>(i));
  s.cursor_row = machine->vga.cursor_row;
  s.cursor_column = machine->vga.cursor_column;
  s.cursor_start = machine->vga.cursor_start;
  s.cursor_end = machine->vga.cursor_end;
  s.border = machine->vga.overscan;
  s.keys.assign(machine->keyboard, machine->keyboard + machine->keyboard_count);
  s.exited = result.exited;
  s.exit_code = result.exit_code;
  return s;
}

// Every difference between two palettes, one line each; empty when they agree.
std::string PaletteDifferences(const model::Rgb* expected, const char* expected_name, const model::Rgb* got,
                               const char* got_name) {
  std::string out;
  for (int i = 0; i < 64; ++i) {
    const uint8_t e[3] = {expected[i].red, expected[i].green, expected[i].blue};
    const uint8_t g[3] = {got[i].red, got[i].green, got[i].blue};
    for (int c = 0; c < 3; ++c) {
      if (e[c] != g[c])
        out += "  DAC entry " + std::to_string(i) + " " + ChannelNames[c] + ": " + expected_name + " " +
               std::to_string(e[c]) + ", " + got_name + " " + std::to_string(g[c]) + "\n";
    }
  }
  return out;
}

// Every difference between what DOSBox shows and what the model predicts.
std::string Differences(const ScreenState& dosbox, const ScreenState& model) {
  std::string out;
  int cells = 0;
  for (int offset = 0; offset < model::TextBytes; offset += 2) {
    if (dosbox.text[offset] == model.text[offset] && dosbox.text[offset + 1] == model.text[offset + 1]) continue;
    if (++cells > 12) continue;
    out += "  row " + std::to_string(offset / 160 + 1) + ", column " + std::to_string(offset % 160 / 2 + 1) +
           ": DOSBox " + Glyph(dosbox.text[offset]) + " attribute " + Hex(dosbox.text[offset + 1], 2) +
           ", model " + Glyph(model.text[offset]) + " attribute " + Hex(model.text[offset + 1], 2) + "\n";
  }
  if (cells > 12) out += "  ... " + std::to_string(cells - 12) + " more cells differ\n";
  out += PaletteDifferences(dosbox.dac, "DOSBox", model.dac, "model");
  if (dosbox.cursor_row != model.cursor_row || dosbox.cursor_column != model.cursor_column)
    out += "  cursor at row " + std::to_string(dosbox.cursor_row + 1) + ", column " +
           std::to_string(dosbox.cursor_column + 1) + " in DOSBox, row " + std::to_string(model.cursor_row + 1) +
           ", column " + std::to_string(model.cursor_column + 1) + " in the model\n";
  if (dosbox.cursor_start != model.cursor_start || dosbox.cursor_end != model.cursor_end)
    out += "  cursor scan lines " + std::to_string(dosbox.cursor_start) + ".." + std::to_string(dosbox.cursor_end) +
           " in DOSBox, " + std::to_string(model.cursor_start) + ".." + std::to_string(model.cursor_end) +
           " in the model\n";
  if (dosbox.border != model.border)
    out += "  border DAC entry " + std::to_string(dosbox.border) + " in DOSBox, " + std::to_string(model.border) +
           " in the model\n";
  if (dosbox.keys != model.keys)
    out += "  keystrokes left " + KeyList(dosbox.keys) + " in DOSBox, " + KeyList(model.keys) + " in the model\n";
  if (dosbox.exited != model.exited || dosbox.exit_code != model.exit_code)
    out += std::string("  ") + (dosbox.exited ? "exit code " + std::to_string(dosbox.exit_code) : "no normal exit") +
           " in DOSBox, " + (model.exited ? "exit code " + std::to_string(model.exit_code) : "no exit") +
           " in the model\n";
  return out;
}

// Characters of a 0-based row from a 0-based column to the end of the row.
std::string RowText(const uint8_t* text, int row, int first_column) {
  std::string out;
  for (int column = first_column; column < 80; ++column) {
    uint8_t code = text[row * 160 + column * 2];
    AppendUtf8(out, code ? Cp437ToUnicode(code) : U' ');
  }
  return out;
}

std::string CreditText(const uint8_t* line) {
  std::string out;
  for (int i = 1; i <= line[0]; ++i) AppendUtf8(out, Cp437ToUnicode(line[i]));
  return out;
}

struct DosRun {
  StateDump start, end;
  std::vector<TimedWait> waits;
};

class DosBoxShow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("dosbox")) GTEST_SKIP() << "dosbox is not installed, so DRIP.COM cannot be run under DOS here";
  }

  // DRIP.COM and the helpers, into the folder that becomes drive C.
  static void CopyPrograms(const fs::path& dir) {
    for (const char* program : {"KEYS.COM", "PAL.COM", "RUNSHOW.COM", "DRAWS.COM"})
      fs::copy_file(fs::path(DOS_HELPERS_DIR) / program, dir / program);
    fs::copy_file(DRIP_COM_FILE, dir / "DRIP.COM");
  }

  // Runs the show in DOSBox after the given preparing commands; fails the test
  // (and returns false) when DOSBox or a helper did not do its part.
  // `busy_ticks` of BIOS timer ticks (18.2 a second) bring DOSBox up to speed first.
  bool RunShow(const std::vector<std::string>& preparation, DosRun& run, int busy_ticks = 0) {
    TempDir dir;
    CopyPrograms(dir.path());
    std::vector<std::string> commands = preparation;
    char runshow[32];
    snprintf(runshow, sizeof runshow, "RUNSHOW %X", busy_ticks);
    commands.push_back(runshow);
    std::string failure = RunDosBox(dir.path(), commands);
    if (failure.empty()) failure = ReadDump(dir.path() / "START.DAT", run.start);
    if (failure.empty()) failure = ReadDump(dir.path() / "END.DAT", run.end);
    if (failure.empty()) failure = ReadWaitLog(dir.path() / "WAITS.DAT", run.waits);
    if (!failure.empty()) ADD_FAILURE() << failure;
    return failure.empty();
  }
};

TEST_F(DosBoxShow, TypedAheadKeyEndsTheShowAndTheModelAgrees) {
  DosRun run;
  ASSERT_TRUE(RunShow({"KEYS 2D78 1579"}, run));
  ScreenState before = FromDump(run.start);
  ASSERT_EQ(before.keys, (std::vector<uint16_t>{0x2D78, 0x1579})) << "the keys were not queued before the show";

  ScreenState after = FromDump(run.end);
  ASSERT_TRUE(after.exited) << "DRIP.COM did not end normally";
  EXPECT_EQ(after.exit_code, 0);
  EXPECT_EQ(after.keys, std::vector<uint16_t>{0x1579}) << "exactly the first keystroke should be taken";
  std::string changed = PaletteDifferences(before.dac, "before", after.dac, "after");
  EXPECT_TRUE(changed.empty()) << "the palette did not come back:\n" << changed;
  EXPECT_EQ(after.border, 0);
  EXPECT_EQ(after.cursor_row, 22);
  EXPECT_EQ(after.cursor_column, 0);
  EXPECT_EQ(after.cursor_start, 13);
  EXPECT_EQ(after.cursor_end, 14);
  EXPECT_EQ(RowText(after.text, 20, 64), CreditText(CreditLine1));
  EXPECT_EQ(RowText(after.text, 21, 64), CreditText(CreditLine2));
  for (int offset = 22 * 160; offset < model::TextBytes; offset += 2)
    ASSERT_EQ(after.text[offset + 1], 0x07) << "row " << offset / 160 + 1 << ", column " << offset % 160 / 2 + 1;

  std::string differences = Differences(after, Predict(run.start));
  EXPECT_TRUE(differences.empty()) << "DOSBox and the model differ after the show:\n" << differences;
}

TEST_F(DosBoxShow, UsersOwnPaletteComesBackAndTheModelAgrees) {
  // Entry 60, the colour of the flash, is black; the artwork's three slots and
  // the background are changed too.
  const struct {
    uint8_t entry;
    model::Rgb colour;
  } changes[] = {{60, {0, 0, 0}}, {0, {8, 16, 24}}, {4, {63, 63, 0}}, {20, {10, 11, 12}},
                 {62, {1, 2, 3}}, {7, {63, 0, 63}}, {33, {5, 40, 50}}};
  std::string command = "PAL";
  for (const auto& c : changes) {
    char group[16];
    snprintf(group, sizeof group, " %02X%02X%02X%02X", c.entry, c.colour.red, c.colour.green, c.colour.blue);
    command += group;
  }
  DosRun run;
  ASSERT_TRUE(RunShow({command, "KEYS 1071"}, run));
  ScreenState before = FromDump(run.start);
  for (const auto& c : changes)
    ASSERT_EQ(before.dac[c.entry], c.colour) << "DAC entry " << int(c.entry) << " was not set before the show";

  ScreenState after = FromDump(run.end);
  ASSERT_TRUE(after.exited) << "DRIP.COM did not end normally";
  EXPECT_EQ(after.exit_code, 0);
  EXPECT_TRUE(after.keys.empty()) << KeyList(after.keys);
  std::string changed = PaletteDifferences(before.dac, "before", after.dac, "after");
  EXPECT_TRUE(changed.empty()) << "the palette did not come back:\n" << changed;
  EXPECT_EQ(after.border, 0);

  std::string differences = Differences(after, Predict(run.start));
  EXPECT_TRUE(differences.empty()) << "DOSBox and the model differ after the show:\n" << differences;
}

// The melt's 45 waits of 7.5 ms and the closing's flash and fade, 1 ms a step,
// last as long on the software PC as in DOSBox, whose BIOS counts the
// real-time clock's ticks as a PC's does.
TEST_F(DosBoxShow, MeltAndClosingLastAsLongAsInTheModel) {
  DosRun run;
  // DOSBox starts slowly and speeds up while busy: a second of that first, so the
  // show's own work takes as little time as on a fast PC.
  ASSERT_TRUE(RunShow({"KEYS 1C0D"}, run, 18));
  std::vector<TimedWait> predicted;
  Predict(run.start, &predicted);

  const struct {
    const char* name;
    uint32_t microseconds;
  } phases[] = {{"melt", 7500}, {"closing", 1000}};
  for (const auto& p : phases) {
    PhaseTime dosbox = Phase(run.waits, p.microseconds), model = Phase(predicted, p.microseconds);
    std::cout << p.name << ": DOSBox " << dosbox.ms << " ms, model " << model.ms << " ms (" << dosbox.waits
              << " and " << model.waits << " waits of " << p.microseconds << " us)" << std::endl;
    ASSERT_GT(model.waits, 0) << p.name;
    EXPECT_EQ(dosbox.waits, model.waits) << p.name;
    EXPECT_NEAR(dosbox.ms, model.ms, 0.05 * model.ms) << p.name << " differs by more than 5%";
  }
}

// The 16-bit build's random source gives the host's draws: seeds around the
// README's, the last tick of a day, both ends of 32 bits and the one whose
// scrambled value is zero.
TEST_F(DosBoxShow, RandomDrawsEqualTheHostsForTheSameSeed) {
  const uint32_t seeds[] = {0, 1, 1994, 1995, 0x1800AF, 0x61C88647, 0xFFFFFFFF};
  std::string command = "DRAWS";
  for (uint32_t seed : seeds) {
    char hex[12];
    snprintf(hex, sizeof hex, " %X", seed);
    command += hex;
  }
  TempDir dir;
  CopyPrograms(dir.path());
  std::string failure = RunDosBox(dir.path(), {command});
  ASSERT_TRUE(failure.empty()) << failure;
  std::string bytes = ReadAll(dir.path() / "DRAWS.DAT");
  ASSERT_EQ(bytes.size(), sizeof seeds / sizeof seeds[0] * DrawsPerSeed * 2) << "DRAWS.COM did not write its draws";

  for (size_t s = 0; s < sizeof seeds / sizeof seeds[0]; ++s) {
    std::vector<uint16_t> dos(DrawsPerSeed), host(DrawsPerSeed);
    memcpy(dos.data(), bytes.data() + s * DrawsPerSeed * 2, DrawsPerSeed * 2);
    ResetShowState();
    SeedRandom(seeds[s]);
    DrawSequence(draw, host.data());
    EXPECT_EQ(dos, host) << "seed " << Hex(seeds[s], 8);
  }
}

}  // namespace
