/*
 * Plays the show on the model from a given starting screen, keeps the screen and the BIOS calls it
 * ends with, and words how a run on another PC differs from them. Predict sets up the machine,
 * runs the show and turns its trace of accesses into a list of timed calls. The comparing
 * functions take the PC's side first and the model's second, and return indented lines of text; an
 * empty string means that they found no difference. The reports on timing judge nothing: they only
 * measure one list of calls. A few helpers at the end look up programs, read files and keep a
 * temporary directory.
 */
#include "tests/support/other_pc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "host/cp437.h"

namespace other_pc {

namespace fs = std::filesystem;

namespace {

// Far longer than the show needs once its key has come; only a hang reaches it.
constexpr uint64_t ModelStopNs = 600'000'000'000ull;
// In the order of the x and y arrays that PaletteDifferences builds, since one index serves all
// three.
const char* const ChannelNames[3] = {"red", "green", "blue"};

// Queues the key just before the look at the keyboard it is due at.
class KeyAtLook : public model::Observer {
 public:
  // Looks count from 0, so a look of 0 queues the key at the first one. If the show never gets as
  // far as the given look, no key comes from here.
  KeyAtLook(int look, uint16_t key) : look_(look), key_(key) {}
  void PumpKeyboard(model::Machine& machine, bool) override {
    // The count goes up at each look whether or not it matches, so the key is queued once.
    if (looks_++ == look_) machine.QueueKey(key_);
  }

 private:
  int look_;
  uint16_t key_;
  int looks_ = 0;
};

std::vector<BiosCall> CallsOf(const std::vector<model::IoEvent>& trace, uint64_t end_ns) {
  std::vector<BiosCall> calls;
  for (size_t i = 0; i < trace.size(); ++i) {
    const model::IoEvent& e = trace[i];
    BiosCall call{BiosCall::Other};
    switch (e.kind) {
      case model::IoEvent::CursorShape: call = {BiosCall::CursorShape, e.a, e.b}; break;
      case model::IoEvent::CursorPosition: call = {BiosCall::CursorPosition, e.a, e.b}; break;
      case model::IoEvent::Border: call = {BiosCall::Border, e.a}; break;
      // The wait's length comes in two 16-bit halves, high half first: a = 1 and b = 86A0h make
      // 65536 + 34464 = 100000 us. The cast keeps the shift unsigned.
      case model::IoEvent::Wait: call = {BiosCall::Wait, static_cast<uint32_t>(e.a) << 16 | e.b}; break;
      // Reduced to 1 or 0, so that only whether a key waits is kept.
      case model::IoEvent::KeyStatus: call = {BiosCall::KeyStatus, e.a > 0 ? 1u : 0u}; break;
      case model::IoEvent::KeyRead: call = {BiosCall::KeyRead, e.a}; break;
      // Other accesses make no call of their own, but they still end the call before them, because
      // the return time below is looked up in the trace and not in the list of calls.
      default: continue;
    }
    // A call returns when the program makes its next access.
    call.call_ms = e.time_ns / 1e6;
    // The last event has no successor, so the end of the run closes it.
    call.return_ms = (i + 1 < trace.size() ? trace[i + 1].time_ns : end_ns) / 1e6;
    calls.push_back(call);
  }
  return calls;
}

std::string Ms(double ms) {
  char text[32];
  snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// The border writes of the colour cycling: all before the closing takes the key.
std::vector<const BiosCall*> CyclingBorders(const std::vector<BiosCall>& calls) {
  // These point into the caller's list, which must outlive them and must not grow meanwhile.
  std::vector<const BiosCall*> borders;
  for (const BiosCall& c : calls) {
    // Without any key read the whole list is searched.
    if (c.kind == BiosCall::KeyRead) break;
    if (c.kind == BiosCall::Border) borders.push_back(&c);
  }
  return borders;
}

}  // namespace

// The digits are a minimum, padded with zeros: 1Fh with 4 digits gives 001Fh, and a wider value is
// not cut.
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%0*Xh", digits, value);
  return buffer;
}

// Code 0 is drawn as a space, so no NUL gets into the text; the hex code after it still tells the
// two apart. 41h gives 'A' (41h).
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

// Rows and columns are held from 0 and worded from 1, as in the other messages here.
std::string Describe(const BiosCall& c) {
  switch (c.kind) {
    case BiosCall::CursorShape: return "cursor shape " + std::to_string(c.a) + ".." + std::to_string(c.b);
    case BiosCall::CursorPosition:
      return "cursor to row " + std::to_string(c.a + 1) + ", column " + std::to_string(c.b + 1);
    case BiosCall::Border: return "border DAC entry " + std::to_string(c.a);
    case BiosCall::Wait: return "wait " + std::to_string(c.a) + " us";
    case BiosCall::KeyStatus: return c.a ? "key status: a key waits" : "key status: none";
    case BiosCall::KeyRead: return "key read " + Hex(c.a, 4);
    case BiosCall::Other: return "unexpected call AX=" + Hex(c.a, 4);
  }
  return "?";
}

// The whole starting state has to be in the machine before RunShow, as the show runs to its end
// within that call. The observer and the trace are locals that the machine reaches by pointer, so
// it must not run again after this function returns.
Prediction Predict(const Start& start) {
  auto machine = std::make_unique<model::Machine>();
  machine->LoadText(start.screen.text, sizeof start.screen.text);
  machine->LoadPalette(start.screen.dac.data(), static_cast<int>(start.screen.dac.size()));
  machine->SetCursorPosition(start.screen.cursor_row, start.screen.cursor_column);
  machine->SetCursorShape(start.screen.cursor_start, start.screen.cursor_end);
  machine->SetBorder(start.screen.border);
  // Queued before the run, so they are ahead of the key that KeyAtLook adds during it.
  for (uint16_t key : start.screen.keys) machine->QueueKey(key);
  machine->SetTimeOfDay(start.time_of_day);
  // A show that never gets its key is stopped here, and the prediction then carries the result's
  // exited flag as it stands.
  machine->StopAfter(ModelStopNs);
  KeyAtLook key(start.key_at_look, start.key);
  machine->SetObserver(&key);
  std::vector<model::IoEvent> trace;
  machine->SetTrace(&trace);
  model::RunResult result = run::RunShow(*machine);

  Prediction p;
  ScreenState& s = p.end;
  const model::Vga& card = machine->Card();
  memcpy(s.text, card.text, sizeof s.text);
  // Reads back as many entries as the start supplied, so a start with a partial palette is
  // compared over that part only. The index is a byte, which allows at most 256 entries.
  for (size_t i = 0; i < start.screen.dac.size(); ++i) s.dac.push_back(card.Colour(static_cast<uint8_t>(i)));
  s.cursor_row = card.cursor_row;
  s.cursor_column = card.cursor_column;
  s.cursor_start = card.cursor_start;
  s.cursor_end = card.cursor_end;
  s.border = card.overscan;
  // What the show left unread, for comparison with the PC's remaining keystrokes.
  s.keys.assign(machine->QueuedKeys().begin(), machine->QueuedKeys().end());
  s.exited = result.exited;
  s.exit_code = result.exit_code;
  p.calls = CallsOf(trace, result.end_ns);
  return p;
}

std::string PaletteDifferences(const std::vector<model::Rgb>& a, const char* a_name,
                               const std::vector<model::Rgb>& b, const char* b_name) {
  std::string out;
  // With unequal sizes the entries are not compared at all: the loop below indexes both lists by
  // the size of the first.
  if (a.size() != b.size())
    return "  " + std::to_string(a.size()) + " DAC entries from " + a_name + ", " + std::to_string(b.size()) +
           " from " + b_name + "\n";
  for (size_t i = 0; i < a.size(); ++i) {
    const uint8_t x[3] = {a[i].red, a[i].green, a[i].blue};
    const uint8_t y[3] = {b[i].red, b[i].green, b[i].blue};
    for (int c = 0; c < 3; ++c) {
      if (x[c] != y[c])
        out += "  DAC entry " + std::to_string(i) + " " + ChannelNames[c] + ": " + a_name + " " +
               std::to_string(x[c]) + ", " + b_name + " " + std::to_string(y[c]) + "\n";
    }
  }
  return out;
}

// A cell is two bytes, character then attribute, and a row is 160 bytes. Offset 3364 is thus row
// 3364 / 160 + 1 = 22 and column 4 / 2 + 1 = 3.
std::string Differences(const ScreenState& pc, const char* pc_name, const ScreenState& model) {
  std::string out, name = pc_name;
  int cells = 0;
  for (int offset = 0; offset < model::TextBytes; offset += 2) {
    if (pc.text[offset] == model.text[offset] && pc.text[offset + 1] == model.text[offset + 1]) continue;
    // Counts before it tests, so cells past the twelfth are not listed but still reach the total
    // below.
    if (++cells > 12) continue;
    out += "  row " + std::to_string(offset / 160 + 1) + ", column " + std::to_string(offset % 160 / 2 + 1) + ": " +
           name + " " + Glyph(pc.text[offset]) + " attribute " + Hex(pc.text[offset + 1], 2) + ", model " +
           Glyph(model.text[offset]) + " attribute " + Hex(model.text[offset + 1], 2) + "\n";
  }
  if (cells > 12) out += "  ... " + std::to_string(cells - 12) + " more cells differ\n";
  out += PaletteDifferences(pc.dac, pc_name, model.dac, "model");
  if (pc.cursor_row != model.cursor_row || pc.cursor_column != model.cursor_column)
    out += "  cursor at row " + std::to_string(pc.cursor_row + 1) + ", column " + std::to_string(pc.cursor_column + 1) +
           " in " + name + ", row " + std::to_string(model.cursor_row + 1) + ", column " +
           std::to_string(model.cursor_column + 1) + " in the model\n";
  if (pc.cursor_start != model.cursor_start || pc.cursor_end != model.cursor_end)
    out += "  cursor scan lines " + std::to_string(pc.cursor_start) + ".." + std::to_string(pc.cursor_end) + " in " +
           name + ", " + std::to_string(model.cursor_start) + ".." + std::to_string(model.cursor_end) +
           " in the model\n";
  if (pc.border != model.border)
    out += "  border DAC entry " + std::to_string(pc.border) + " in " + name + ", " + std::to_string(model.border) +
           " in the model\n";
  if (pc.keys != model.keys)
    out += "  keystrokes left " + KeyList(pc.keys) + " in " + name + ", " + KeyList(model.keys) + " in the model\n";
  if (pc.exited != model.exited || pc.exit_code != model.exit_code)
    out += "  " + (pc.exited ? "exit code " + std::to_string(pc.exit_code) : std::string("no normal exit")) + " in " +
           name + ", " + (model.exited ? "exit code " + std::to_string(model.exit_code) : "no exit") +
           " in the model\n";
  return out;
}

// Measures from the call of the first wait of this length to the return of the last, including
// whatever ran between them. Waits called at 10 and 30 ms that return at 12 and 33 ms give 23 ms
// and 2 waits. Phases are told apart by the wait's length alone.
PhaseTime Phase(const std::vector<BiosCall>& calls, uint32_t microseconds) {
  PhaseTime phase;
  const BiosCall* first = nullptr;
  for (const BiosCall& c : calls) {
    if (c.kind != BiosCall::Wait || c.a != microseconds) continue;
    if (!first) first = &c;
    // Overwritten at each match, so the last wait decides.
    phase.ms = c.return_ms - first->call_ms;
    ++phase.waits;
  }
  return phase;
}

std::string WaitDifferences(const std::vector<BiosCall>& pc, const char* pc_name,
                            const std::vector<BiosCall>& model) {
  std::string out;
  for (const WaitPhase& p : WaitPhases) {
    int got = Phase(pc, p.microseconds).waits, expected = Phase(model, p.microseconds).waits;
    if (got != expected)
      out += "  " + std::string(p.name) + ": " + std::to_string(got) + " waits of " +
             std::to_string(p.microseconds) + " us in " + pc_name + ", " + std::to_string(expected) +
             " in the model\n";
  }
  // Equal counts per phase can still hide a different order, or a wait whose length belongs to no
  // phase, so the sequences are compared as well.
  std::vector<uint32_t> a, b;
  for (const BiosCall& c : pc)
    if (c.kind == BiosCall::Wait) a.push_back(c.a);
  for (const BiosCall& c : model)
    if (c.kind == BiosCall::Wait) b.push_back(c.a);
  // Runs to the longer list, so a wait that one side lacks is reported as "none".
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
    out += "  wait " + std::to_string(i + 1) + ": " +
           (i < a.size() ? std::to_string(a[i]) + " us" : std::string("none")) + " in " + pc_name + ", " +
           (i < b.size() ? std::to_string(b[i]) + " us" : std::string("none")) + " in the model\n";
    // Only the first mismatch is told, as one extra or missing wait shifts those after it.
    break;
  }
  return out;
}

std::string BorderDifferences(const std::vector<BiosCall>& pc, const char* pc_name,
                              const std::vector<BiosCall>& model) {
  std::vector<const BiosCall*> a = CyclingBorders(pc), b = CyclingBorders(model);
  std::string out;
  if (a.size() != b.size())
    out += "  " + std::to_string(a.size()) + " cycling frames wrote the border in " + pc_name + ", " +
           std::to_string(b.size()) + " in the model\n";
  // Two empty lists would otherwise pass as equal without a single border having been compared.
  if (a.empty()) out += "  no border write in the colour cycling in " + std::string(pc_name) + "\n";
  int shown = 0;
  // Only frames that both sides have are compared; the difference in number is reported above.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i]->a == b[i]->a) continue;
    if (++shown > 12) break;
    out += "  cycling frame " + std::to_string(i + 1) + ": border DAC entry " + std::to_string(a[i]->a) + " in " +
           pc_name + ", " + std::to_string(b[i]->a) + " from the model's random stream\n";
  }
  return out;
}

// Stops at the first call that differs, or at the first that only one side has, and gives its
// place in both lists.
std::string CallDifferences(const std::vector<BiosCall>& pc, const char* pc_name,
                            const std::vector<BiosCall>& model) {
  for (size_t i = 0; i < std::max(pc.size(), model.size()); ++i) {
    if (i < pc.size() && i < model.size() && pc[i] == model[i]) continue;
    return "  call " + std::to_string(i + 1) + " of " + std::to_string(pc.size()) + " in " + pc_name + ": " +
           (i < pc.size() ? Describe(pc[i]) : "none") + "; call " + std::to_string(i + 1) + " of " +
           std::to_string(model.size()) + " in the model: " + (i < model.size() ? Describe(model[i]) : "none") +
           "\n";
  }
  return "";
}

std::string PhaseReport(const char* name, const std::vector<BiosCall>& calls) {
  std::string out = std::string(name) + ":";
  for (const WaitPhase& p : WaitPhases) {
    PhaseTime t = Phase(calls, p.microseconds);
    out += " " + std::string(p.name) + " " + Ms(t.ms) + " (" + std::to_string(t.waits) + " x " +
           std::to_string(p.microseconds) + " us),";
  }
  // The slide-in runs from the preparation's last wait to the first frame of the
  // cycling, which ends with the look that finds the key.
  const BiosCall* last_preparation = nullptr;
  const BiosCall* first_border = nullptr;
  const BiosCall* key_found = nullptr;
  int frames = 0;
  for (const BiosCall& c : calls) {
    // Keeps moving on until the first border write, so it ends on the last wait of 0 us before the
    // cycling.
    if (c.kind == BiosCall::Wait && c.a == 0 && !first_border) last_preparation = &c;
    if (c.kind == BiosCall::Border && !key_found) {
      if (!first_border) first_border = &c;
      ++frames;
    }
    // A key found before any border write stops the search for one, and the report then says that
    // the cycling was not timed.
    if (c.kind == BiosCall::KeyStatus && c.a && !key_found) key_found = &c;
  }
  if (last_preparation && first_border && key_found)
    out += " slide-in " + Ms(first_border->call_ms - last_preparation->return_ms) + ", cycling " +
           Ms(key_found->return_ms - first_border->call_ms) + " (" + std::to_string(frames) + " frames)";
  else
    out += " slide-in and cycling not timed";
  return out;
}

// Measures each wait by itself, where Phase measures the whole stretch: waits of 2 and 3 ms
// average 2.5 ms however far apart they lie.
std::string WaitTiming(const char* name, const std::vector<BiosCall>& calls) {
  std::string out;
  for (const other_pc::WaitPhase& p : other_pc::WaitPhases) {
    // The least starts far above a real wait, so the first one measured replaces it.
    double sum = 0, least = 1e9, most = 0;
    int n = 0;
    for (const BiosCall& c : calls) {
      if (c.kind != BiosCall::Wait || c.a != p.microseconds) continue;
      double ms = c.return_ms - c.call_ms;
      sum += ms, least = std::min(least, ms), most = std::max(most, ms), ++n;
    }
    // Skips a phase without waits, which would otherwise divide by zero.
    if (!n) continue;
    char line[160];
    snprintf(line, sizeof line, "%s: a wait of %u us lasts %.3f ms on average (%.3f to %.3f, %d waits)\n", name,
             p.microseconds, sum / n, least, most, n);
    out += line;
  }
  return out;
}

bool OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty entries in PATH are passed over and not taken as the current directory.
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the name it chose over the six X's, so it needs the string's own writable
  // buffer, and the pattern is the real path only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code reports a failed removal there instead of throwing, since an
  // exception leaving a destructor would end the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace other_pc
