// The real DRIP.COM on another PC (DOSBox, QEMU, Bochs) against the software
// PC: the start each PC recorded, run again on the model; the state each
// leaves; their BIOS calls, and the rules both sides' calls must keep.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/model/machine.h"
#include "run/show.h"

namespace other_pc {

// What a user sees after the show, or before it, on either machine.
struct ScreenState {
  uint8_t text[model::TextBytes] = {};
  std::vector<model::Rgb> dac;  // as many entries as the PC told
  uint8_t cursor_row = 0, cursor_column = 0;
  uint8_t cursor_start = 0, cursor_end = 0;
  uint8_t border = 0;
  std::vector<uint16_t> keys;  // queued, oldest first
  bool exited = false;
  uint8_t exit_code = 0;
};

// The start of a run: the screen, the seed the PC's int 1Ah gave, and a key
// that arrives just before the show's look at the keyboard number
// `key_at_look` (0: the first), if any.
struct Start {
  ScreenState screen;
  uint32_t time_of_day = 0;
  int key_at_look = -1;
  uint16_t key = run::EnterKey;
};

// One BIOS call of the show, on a time line in milliseconds.
struct BiosCall {
  enum Kind : uint8_t { CursorShape, CursorPosition, Border, Wait, KeyStatus, KeyRead, Other } kind;
  uint32_t a = 0;  // start line, row, colour, microseconds, 1 when a key waits, key code, AX
  uint32_t b = 0;  // end line, column
  double call_ms = 0, return_ms = 0;
  bool operator==(const BiosCall& o) const { return kind == o.kind && a == o.a && b == o.b; }
};
std::string Describe(const BiosCall& call);

// The model's run from a PC's start.
struct Prediction {
  ScreenState end;
  std::vector<BiosCall> calls;
};
Prediction Predict(const Start& start);

// Every difference between two states, one line each; empty when they agree.
std::string PaletteDifferences(const std::vector<model::Rgb>& a, const char* a_name,
                               const std::vector<model::Rgb>& b, const char* b_name);
std::string Differences(const ScreenState& pc, const char* pc_name, const ScreenState& model);

// The waits of one length, as one phase of the show: from the call of the
// first to the return of the last, and how many.
struct PhaseTime {
  double ms = 0;
  int waits = 0;
};
PhaseTime Phase(const std::vector<BiosCall>& calls, uint32_t microseconds);

// The show's timed phases, told by the length of their waits.
struct WaitPhase {
  const char* name;
  uint32_t microseconds;
};
constexpr WaitPhase WaitPhases[] = {{"melt", 7500}, {"preparation", 0}, {"closing", 1000}};

// The rule on the waits: the same lengths in the same order as the model's,
// so the same number of each length in every phase. Empty when it holds.
std::string WaitDifferences(const std::vector<BiosCall>& pc, const char* pc_name,
                            const std::vector<BiosCall>& model);

// The rule on the colour cycling: one border write a frame, each the colour
// the model's random stream gives for that frame. Empty when it holds.
std::string BorderDifferences(const std::vector<BiosCall>& pc, const char* pc_name,
                              const std::vector<BiosCall>& model);

// The whole sequence of calls equal, call for call. Empty when it holds.
std::string CallDifferences(const std::vector<BiosCall>& pc, const char* pc_name,
                            const std::vector<BiosCall>& model);

// The spans of the show's phases in milliseconds and their waits, one line.
std::string PhaseReport(const char* name, const std::vector<BiosCall>& calls);

// How long the BIOS wait lasted for each length asked, one line a length.
std::string WaitTiming(const char* name, const std::vector<BiosCall>& calls);

// Hex with a trailing h; a CP437 cell as its glyph and code.
std::string Hex(unsigned value, int digits);
std::string Glyph(uint8_t code);
std::string KeyList(const std::vector<uint16_t>& keys);

// Helpers for running an emulator.
bool OnPath(const std::string& name);
std::string ReadAll(const std::filesystem::path& file);
class TempDir {
 public:
  explicit TempDir(const char* prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace other_pc
