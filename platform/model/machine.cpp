/*
 * Plays the part of the PC for a program that runs inside Run: its port, text, cursor, timer and
 * keyboard calls change or read the state kept here and are logged on the way. Time stands still
 * while the program computes; only AdvanceTo moves it, for back-to-back status polls, waits and
 * blocking key reads. On its way it halts at each retrace, queues the keystrokes that are due and
 * hands the observer a frame. The program's exit and the stop time both unwind it by exceptions,
 * which Run turns into a RunResult.
 */
#include "platform/model/machine.h"

#include "platform/model/in_scope.h"

#include <string.h>

#include <algorithm>

namespace model {

namespace {

using vga::DacDataPort;
using vga::DacReadIndexPort;
using vga::DacWriteIndexPort;
using vga::InputStatusPort;

class VirtualClock : public Clock {
 public:
  // Returning at once is enough, because AdvanceTo sets the machine's time itself.
  void WaitUntil(uint64_t) override {}
};
VirtualClock TheVirtualClock;

// One pointer for the whole process, not one per thread, so programs must run on one thread at a
// time.
Machine* InScope = nullptr;

// How the program's own exit and a stop leave the program's code.
struct ProgramExit {
  uint8_t code;
};
// Like ProgramExit, not derived from std::exception, so a handler for that class in the program
// cannot swallow it.
struct RunStopped {};

}  // namespace

// Going back to channel 0 makes the next write a red level, even if the previous entry was left
// half written.
void Dac::SetWriteIndex(uint8_t index) {
  write_index = index;
  write_channel = 0;
}

void Dac::SetReadIndex(uint8_t index) {
  read_index = index;
  read_channel = 0;
}

void Dac::Write(uint8_t value) {
  levels[write_index][write_channel] = value & vga::DacLevelMask;
  if (++write_channel == 3) {
    write_channel = 0;
    // The index is eight bits wide, so after entry 255 it carries on at entry 0.
    ++write_index;
  }
}

uint8_t Dac::Read() {
  uint8_t value = levels[read_index][read_channel];
  if (++read_channel == 3) {
    read_channel = 0;
    ++read_index;
  }
  return value;
}

Rgb Vga::Colour(uint8_t dac_entry) const {
  const uint8_t* l = dac.levels[dac_entry];
  return Rgb{l[0], l[1], l[2]};
}

Machine::Machine() {
  for (int i = 0; i < TextMemoryBytes; i += 2) {
    vga_.text[i] = 0x20;
    vga_.text[i + 1] = 0x07;
  }
  // Entries 64 to 255 stay black. Entry 20, which text colour 6 maps to, gets 42, 21, 0: bit 2
  // gives the high red part, bit 4 the low green one.
  for (int i = 0; i < vga::PowerOnDacEntries; ++i)
    for (int channel = 0; channel < 3; ++channel) vga_.dac.levels[i][channel] = vga::PowerOnLevel(i, channel);
  memcpy(vga_.attribute_palette, vga::PowerOnAttributePalette, sizeof vga_.attribute_palette);
  vga_.cursor_start = vga::PowerOnCursorStart;
  vga_.cursor_end = vga::PowerOnCursorEnd;
  clock_ = &TheVirtualClock;
}

// Bytes beyond text memory are dropped and a shorter capture leaves the rest as it was; `bytes`
// must not be negative.
void Machine::LoadText(const uint8_t* cells, int bytes) {
  memcpy(vga_.text, cells, std::min(bytes, TextMemoryBytes));
}

void Machine::LoadPalette(const Rgb* entries, int count) {
  for (int i = 0; i < count && i < 256; ++i) {
    vga_.dac.levels[i][0] = entries[i].red & vga::DacLevelMask;
    vga_.dac.levels[i][1] = entries[i].green & vga::DacLevelMask;
    vga_.dac.levels[i][2] = entries[i].blue & vga::DacLevelMask;
  }
}

bool Machine::QueueKey(uint16_t code) {
  if (keyboard_count_ == KeyboardCapacity) return false;
  keyboard_[keyboard_count_++] = code;
  return true;
}

void Machine::ScheduleKey(uint64_t at_ns, uint16_t code) {
  auto later = [](const std::pair<uint64_t, uint16_t>& a, const std::pair<uint64_t, uint16_t>& b) {
    return a.first < b.first;
  };
  std::pair<uint64_t, uint16_t> key{at_ns, code};
  // Inserting after equal times keeps keystrokes scheduled for the same moment in the order they
  // were given.
  scheduled_.insert(std::upper_bound(scheduled_.begin(), scheduled_.end(), key, later), key);
}

void Machine::ScheduleKeySeconds(double at_seconds, uint16_t code) {
  ScheduleKey(static_cast<uint64_t>(at_seconds * 1e9 + 0.5), code);
}

// The machine does not own its clock, so the caller keeps it alive; null brings virtual time back.
void Machine::SetClock(Clock* clock) { clock_ = clock ? clock : &TheVirtualClock; }
void Machine::SetObserver(Observer* observer) { observer_ = observer; }
void Machine::StopAfter(uint64_t time_ns) { stop_ns_ = time_ns; }

// Nothing is reset first, so a second run goes on from the time, screen and keys the last one
// left. A ModelError passes through to the caller, with the scope still closed by its destructor.
RunResult Machine::Run(void (*program)()) {
  MachineScope scope(*this);
  RunResult result;
  try {
    program();
  } catch (const ProgramExit& exit) {
    result.exited = true;
    result.exit_code = exit.code;
  } catch (const RunStopped&) {
  }
  result.end_ns = now_ns_;
  return result;
}

Frame Machine::Snapshot() const {
  Frame f;
  f.number = retraces_;
  f.time_ns = now_ns_;
  memcpy(f.text, vga_.text, TextBytes);
  for (int c = 0; c < 16; ++c) f.colours[c] = vga_.Colour(vga_.attribute_palette[c] & vga::DacLevelMask);
  f.border_index = vga_.overscan;
  f.border = vga_.Colour(vga_.overscan);
  f.cursor_row = vga_.cursor_row;
  f.cursor_column = vga_.cursor_column;
  f.cursor_start = vga_.cursor_start;
  f.cursor_end = vga_.cursor_end;
  // Two shapes hide the cursor: the off bit, or a start line below the end line, such as 7 to 6.
  f.cursor_visible = !(vga_.cursor_start & vga::CursorOffBit) && vga_.cursor_start <= vga_.cursor_end;
  return f;
}

bool Machine::InRetrace(uint64_t t) const { return t % FramePeriodNs >= FramePeriodNs - RetraceNs; }

// The result is later than `t` even when `t` is itself an edge: phase 14204434, where the retrace
// starts, gives the end of the frame.
uint64_t Machine::NextRetraceEdge(uint64_t t) const {
  uint64_t phase = t % FramePeriodNs;
  uint64_t frame_start = t - phase;
  if (phase < FramePeriodNs - RetraceNs) return frame_start + FramePeriodNs - RetraceNs;
  return frame_start + FramePeriodNs;
}

void Machine::AdvanceTo(uint64_t t) {
  while (next_retrace_ns_ <= t) {
    // A retrace exactly at the stop time still happens. When this throws, now_ns_ stays at the
    // last moment reached, so end_ns can lie before the stop time.
    if (stop_ns_ && next_retrace_ns_ > stop_ns_) throw RunStopped{};
    clock_->WaitUntil(next_retrace_ns_);
    now_ns_ = next_retrace_ns_;
    next_retrace_ns_ += FramePeriodNs;
    ++retraces_;
    // Keys come before the observer, so it sees the keyboard as it stands at this retrace.
    DeliverScheduledKeys();
    if (observer_) observer_->OnRetrace(Snapshot());
  }
  if (stop_ns_ && t > stop_ns_) throw RunStopped{};
  clock_->WaitUntil(t);
  now_ns_ = t;
  DeliverScheduledKeys();
}

// Relies on the list being sorted by time. A key that falls due while the buffer is full is lost.
void Machine::DeliverScheduledKeys() {
  size_t due = 0;
  while (due < scheduled_.size() && scheduled_[due].first <= now_ns_) QueueKey(scheduled_[due++].second);
  scheduled_.erase(scheduled_.begin(), scheduled_.begin() + due);
}

void Machine::Log(IoEvent::Kind kind, uint16_t a, uint16_t b) {
  // This must run without a trace too, since any other access between two polls makes the next one
  // a first poll again.
  if (kind != IoEvent::PortIn || a != InputStatusPort) last_was_status_poll_ = false;
  if (trace_) trace_->push_back(IoEvent{kind, now_ns_, a, b});
}

void Machine::PortOut(uint16_t port, uint8_t value) {
  Log(IoEvent::PortOut, port, value);
  switch (port) {
    case DacReadIndexPort: vga_.dac.SetReadIndex(value); break;
    case DacWriteIndexPort: vga_.dac.SetWriteIndex(value); break;
    case DacDataPort: vga_.dac.Write(value); break;
    default: break;
  }
}

uint8_t Machine::PortIn(uint16_t port) {
  if (port == InputStatusPort) {
    // A second poll in a row would only spin until the bit changes: jump to that edge.
    if (last_was_status_poll_) AdvanceTo(NextRetraceEdge(now_ns_));
    // From time 0, three polls in a row read 0, then 9 at 14204434 ns, then 0 at 14267989 ns, so
    // loops waiting for either edge end quickly.
    uint8_t status = InRetrace(now_ns_) ? vga::VerticalRetraceBit | vga::DisplayDisabledBit : 0;
    Log(IoEvent::PortIn, port, status);
    last_was_status_poll_ = true;
    return status;
  }
  uint8_t value = port == DacDataPort ? vga_.dac.Read() : 0xFF;
  Log(IoEvent::PortIn, port, value);
  return value;
}

void Machine::SetCursorShape(uint8_t start, uint8_t end) {
  Log(IoEvent::CursorShape, start, end);
  vga_.cursor_start = start;
  vga_.cursor_end = end;
}

void Machine::SetCursorPosition(uint8_t row, uint8_t column) {
  Log(IoEvent::CursorPosition, row, column);
  vga_.cursor_row = row;
  vga_.cursor_column = column;
}

void Machine::SetBorder(uint8_t colour) {
  Log(IoEvent::Border, colour, 0);
  vga_.overscan = colour;
}

void Machine::Wait(uint32_t microseconds) {
  Log(IoEvent::Wait, static_cast<uint16_t>(microseconds >> 16), static_cast<uint16_t>(microseconds));
  // A wait of 750 begun at time 0 ends at the first clock tick, 976563 ns, since 750 / 976 is 0.
  AdvanceTo(BiosWaitEndNs(now_ns_, microseconds));
}

bool Machine::KeyWaiting() {
  if (observer_) observer_->PumpKeyboard(*this, false);
  Log(IoEvent::KeyStatus, static_cast<uint16_t>(keyboard_count_), 0);
  return keyboard_count_ > 0;
}

uint16_t Machine::ReadKey() {
  if (observer_) observer_->PumpKeyboard(*this, false);
  while (keyboard_count_ == 0) {
    if (!scheduled_.empty()) {
      // A key may be scheduled for a time already past; the maximum keeps time from running
      // backwards and still delivers it.
      AdvanceTo(std::max(now_ns_, scheduled_.front().first));
    } else if (observer_) {
      observer_->PumpKeyboard(*this, true);
      // Without this check an observer that queues nothing would keep the loop going for ever.
      if (keyboard_count_ == 0) throw ModelError("the keyboard gave no keystroke to a waiting read");
    } else {
      throw ModelError("the program waits for a keystroke, but none is queued or scheduled");
    }
  }
  uint16_t code = keyboard_[0];
  // The count drops inside the size expression: with three keys queued, two move down.
  memmove(keyboard_, keyboard_ + 1, sizeof keyboard_[0] * --keyboard_count_);
  Log(IoEvent::KeyRead, code, 0);
  return code;
}

void Machine::TextWrite(uint16_t offset, uint8_t value) {
  Log(IoEvent::TextWrite, offset, value);
  // Offsets from 32768 up are logged but change nothing.
  if (offset < TextMemoryBytes) vga_.text[offset] = value;
}

// Unwinds the program's stack back to Run, so it needs a Run underneath to catch it.
void Machine::Exit(uint8_t code) { throw ProgramExit{code}; }

MachineScope::MachineScope(Machine& machine) : previous_(InScope) { InScope = &machine; }
// Scopes must end in the reverse of the order they began, or InScope would be left on the wrong
// machine.
MachineScope::~MachineScope() { InScope = previous_; }

Machine& MachineInScope() {
  if (!InScope) throw ModelError("a program ran with no machine attached");
  return *InScope;
}

}  // namespace model
