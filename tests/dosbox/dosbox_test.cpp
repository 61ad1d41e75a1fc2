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
#include "tests/dosbox/call_log.h"
#include "tests/support/other_pc.h"
#include "tests/support/print.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using other_pc::BiosCall;
using other_pc::ReadAll;
using other_pc::ScreenState;

constexpr int DosBoxTimeoutSeconds = 60;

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

// Reads the calls the logging helper recorded, and the seed the show's int 1Ah
// gave; returns what is wrong, or an empty string. Each gap between two stamps
// is taken from the timer's count, which wraps every 54.9 ms: spans inside the
// melt or the closing, whose gaps are a few ms, are exact, while the slide-in
// between them loses whole wraps.
std::string ReadCallLog(const fs::path& file, std::vector<BiosCall>& calls, uint32_t& seed) {
  std::string bytes = ReadAll(file);
  CallLogFile log;
  if (bytes.size() != sizeof log)
    return file.filename().string() + " has " + std::to_string(bytes.size()) + " bytes, expected " +
           std::to_string(sizeof log);
  memcpy(&log, bytes.data(), sizeof log);
  if (memcmp(log.magic, CallLogMagic, sizeof CallLogMagic) != 0) return file.filename().string() + " is no call log";
  if (log.count >= CallLogMax) return "the show made more BIOS calls than the helper can record";
  calls.clear();
  double ms = 0;
  uint16_t last = log.count ? log.calls[0].count_at_call : 0;
  auto advance = [&](uint16_t count) {
    ms += static_cast<uint16_t>(last - count) * 1000.0 / TimerHz;
    last = count;
    return ms;
  };
  bool seeded = false;
  for (int i = 0; i < log.count; ++i) {
    const CallRecord& r = log.calls[i];
    BiosCall c{BiosCall::Other, r.ax};
    if (r.vector == 0x10) c = {BiosCall::Border, static_cast<uint32_t>(r.bx >> 8)};
    if (r.vector == 0x15) c = {BiosCall::Wait, static_cast<uint32_t>(r.cx) << 16 | r.dx};
    if (r.vector == 0x16) c = {BiosCall::KeyRead, r.ax_out};
    c.call_ms = advance(r.count_at_call);
    c.return_ms = advance(r.count_at_return);
    if (r.vector == 0x1A) {
      seed = static_cast<uint32_t>(r.cx_out) << 16 | r.dx_out;
      seeded = true;
    } else {
      calls.push_back(c);
    }
  }
  return seeded ? "" : "the show never asked int 1Ah for the time";
}

ScreenState FromDump(const StateDump& dump) {
  ScreenState s;
  memcpy(s.text, dump.text, sizeof s.text);
  for (int i = 0; i < 64; ++i) s.dac.push_back(model::Rgb{dump.dac[i][0], dump.dac[i][1], dump.dac[i][2]});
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
  std::vector<BiosCall> calls;  // border writes, waits and key reads
  uint32_t seed = 0;            // what the show's int 1Ah gave
};

// The model's run from the state DOSBox had just before the show, its keys
// typed ahead, with the seed DOSBox gave.
other_pc::Prediction Predict(const DosRun& run) {
  other_pc::Start from;
  from.screen = FromDump(run.start);
  from.time_of_day = run.seed;
  return other_pc::Predict(from);
}

// The model's calls, less those DOSBox's log leaves out: cursor and key status.
std::vector<BiosCall> Logged(const std::vector<BiosCall>& calls) {
  std::vector<BiosCall> kept;
  for (const BiosCall& c : calls)
    if (c.kind == BiosCall::Border || c.kind == BiosCall::Wait || c.kind == BiosCall::KeyRead) kept.push_back(c);
  return kept;
}

class DosBoxShow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!other_pc::OnPath("dosbox")) GTEST_SKIP() << "dosbox is not installed, so DRIP.COM cannot be run under DOS here";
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
    other_pc::TempDir dir("drip-dosbox");
    CopyPrograms(dir.path());
    std::vector<std::string> commands = preparation;
    char runshow[32];
    snprintf(runshow, sizeof runshow, "RUNSHOW %X", busy_ticks);
    commands.push_back(runshow);
    std::string failure = RunDosBox(dir.path(), commands);
    if (failure.empty()) failure = ReadDump(dir.path() / "START.DAT", run.start);
    if (failure.empty()) failure = ReadDump(dir.path() / "END.DAT", run.end);
    if (failure.empty()) failure = ReadCallLog(dir.path() / "CALLS.DAT", run.calls, run.seed);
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
  std::string changed = other_pc::PaletteDifferences(before.dac, "before", after.dac, "after");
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

  other_pc::Prediction model = Predict(run);
  std::string differences = other_pc::Differences(after, "DOSBox", model.end);
  EXPECT_TRUE(differences.empty()) << "DOSBox and the model differ after the show:\n" << differences;
  // The one cycling frame a typed-ahead key leaves: its border from the model's
  // random stream for the seed DOSBox gave; the border, wait and key calls in order.
  std::string borders = other_pc::BorderDifferences(run.calls, "DOSBox", model.calls);
  EXPECT_TRUE(borders.empty()) << "the border writes differ:\n" << borders;
  std::string calls = other_pc::CallDifferences(run.calls, "DOSBox", Logged(model.calls));
  EXPECT_TRUE(calls.empty()) << "the BIOS calls differ:\n" << calls;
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
  EXPECT_TRUE(after.keys.empty()) << other_pc::KeyList(after.keys);
  std::string changed = other_pc::PaletteDifferences(before.dac, "before", after.dac, "after");
  EXPECT_TRUE(changed.empty()) << "the palette did not come back:\n" << changed;
  EXPECT_EQ(after.border, 0);

  std::string differences = other_pc::Differences(after, "DOSBox", Predict(run).end);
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
  other_pc::Prediction model = Predict(run);
  std::cout << other_pc::PhaseReport("DOSBox", run.calls) << "\n"
            << other_pc::PhaseReport("model", model.calls) << "\n"
            << other_pc::WaitTiming("DOSBox", run.calls) << other_pc::WaitTiming("model", model.calls) << std::flush;
  std::string waits = other_pc::WaitDifferences(run.calls, "DOSBox", model.calls);
  EXPECT_TRUE(waits.empty()) << "the waits differ:\n" << waits;

  for (const char* name : {"melt", "closing"}) {
    uint32_t microseconds = 0;
    for (const other_pc::WaitPhase& p : other_pc::WaitPhases)
      if (std::string(p.name) == name) microseconds = p.microseconds;
    other_pc::PhaseTime dosbox = other_pc::Phase(run.calls, microseconds);
    other_pc::PhaseTime predicted = other_pc::Phase(model.calls, microseconds);
    ASSERT_GT(predicted.waits, 0) << name;
    EXPECT_NEAR(dosbox.ms, predicted.ms, 0.05 * predicted.ms) << name << " differs by more than 5%";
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
  other_pc::TempDir dir("drip-dosbox");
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
    EXPECT_EQ(dos, host) << "seed " << other_pc::Hex(seeds[s], 8);
  }
}

}  // namespace
