// The software PC: a VGA card in 80x25 colour text mode and the few BIOS
// services programs for it use, with time that moves only through the clock.
#pragma once
#include <stdint.h>

#include <span>
#include <stdexcept>
#include <vector>

#include "platform/text_mode.h"
#include "platform/vga.h"

namespace model {

using vga::FramePeriodNs;
using vga::RetraceNs;
constexpr int TextBytes = ScreenBytes;   // page 0
constexpr int TextMemoryBytes = 32768;   // the card's text window at B800h
constexpr int KeyboardCapacity = 15;     // like the BIOS buffer

// The BIOS times its wait with the real-time clock's periodic interrupt: 1024
// ticks a second from power-on (976562.5 ns apart), each taking this much off
// the count asked for.
constexpr uint64_t RtcTickHalfNs = 1953125;
constexpr uint32_t RtcTickMicroseconds = 976;

// The time of real-time clock tick `tick` (tick 0 at power-on), rounded up to whole nanoseconds.
constexpr uint64_t RtcTickNs(uint64_t tick) { return (tick * RtcTickHalfNs + 1) / 2; }
// The first tick strictly after `time_ns`.
constexpr uint64_t NextRtcTick(uint64_t time_ns) { return time_ns * 2 / RtcTickHalfNs + 1; }
// How long a BIOS wait for `microseconds` lasts when it starts at `start_ns`:
// it ends at the tick that takes the count below zero; 0 returns at once.
constexpr uint64_t BiosWaitEndNs(uint64_t start_ns, uint32_t microseconds) {
  if (microseconds == 0) return start_ns;
  return RtcTickNs(NextRtcTick(start_ns) + microseconds / RtcTickMicroseconds);
}

struct Rgb {
  uint8_t red, green, blue;  // 6-bit levels 0..63
  bool operator==(const Rgb&) const = default;
};

// What the display shows at one vertical retrace.
struct Frame {
  uint64_t number = 0;   // retraces since power-on, this one included
  uint64_t time_ns = 0;  // start of the retrace
  uint8_t text[TextBytes] = {};  // page 0: character, attribute per cell
  Rgb colours[16] = {};  // the sixteen text colours through the attribute controller and DAC
  uint8_t border_index = 0;
  Rgb border = {};
  uint8_t cursor_row = 0, cursor_column = 0;
  uint8_t cursor_start = 0, cursor_end = 0;
  bool cursor_visible = false;
};

// The DAC: 256 entries of three 6-bit levels, with its index registers.
struct Dac {
  uint8_t levels[256][3] = {};
  uint8_t write_index = 0, write_channel = 0;
  uint8_t read_index = 0, read_channel = 0;
  void SetWriteIndex(uint8_t index);
  void SetReadIndex(uint8_t index);
  void Write(uint8_t value);  // next channel of the write entry
  uint8_t Read();             // next channel of the read entry
};

struct Vga {
  Dac dac;
  uint8_t text[TextMemoryBytes] = {};
  uint8_t attribute_palette[16] = {};  // colour -> DAC entry
  uint8_t overscan = 0;                // border: a DAC entry
  uint8_t cursor_start = 0, cursor_end = 0;
  uint8_t cursor_row = 0, cursor_column = 0;
  Rgb Colour(uint8_t dac_entry) const;
};

// Every access the program makes, in order, for tests that count what a frame does.
struct IoEvent {
  enum Kind : uint8_t { PortOut, PortIn, TextWrite, CursorShape, CursorPosition,
                        Border, Wait, KeyStatus, KeyRead } kind;
  uint64_t time_ns;
  uint16_t a;  // port, text offset, or first register value
  uint16_t b;  // value written or read, or second register value
};

class Machine;

// Time source: virtual time returns at once, real time sleeps until then.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void WaitUntil(uint64_t time_ns) = 0;
};

// A front end watching the machine.
class Observer {
 public:
  virtual ~Observer() = default;
  // Called at the start of every vertical retrace.
  virtual void OnRetrace(const Frame&) {}
  // Called whenever the program looks at the keyboard, so a front end can
  // queue keystrokes; with block set the program waits for one and this should too.
  virtual void PumpKeyboard(Machine&, bool /*block*/) {}
};

// A keyboard read that can never be satisfied, or another misuse of the model.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunResult {
  bool exited = false;     // the program ended itself
  uint8_t exit_code = 0;
  uint64_t end_ns = 0;     // virtual time at the end
};

class Machine {
 public:
  Machine();  // power-on: blank screen of spaces in 07h, default palette, cursor at 0,0

  // Screen text of 80x25 cells (character, attribute), from a capture or a test.
  void LoadText(const uint8_t* cells, int bytes);
  // DAC entries 0..count-1 from 6-bit levels.
  void LoadPalette(const Rgb* entries, int count);
  // The BIOS clock's ticks since midnight, which the show seeds its random source with.
  void SetTimeOfDay(uint32_t ticks) { time_of_day_ = ticks; }
  uint32_t TimeOfDay() const { return time_of_day_; }
  // When set, every access is appended.
  void SetTrace(std::vector<IoEvent>* trace) { trace_ = trace; }

  // Keyboard: queue now (false when the buffer is full) or at a virtual time.
  bool QueueKey(uint16_t code);
  void ScheduleKey(uint64_t at_ns, uint16_t code);
  void ScheduleKeySeconds(double at_seconds, uint16_t code);
  // The keystrokes queued and not yet read, oldest first.
  int KeysWaiting() const { return keyboard_count_; }
  std::span<const uint16_t> QueuedKeys() const { return {keyboard_, static_cast<size_t>(keyboard_count_)}; }

  void SetClock(Clock* clock);       // default: virtual time
  void SetObserver(Observer* observer);
  void StopAfter(uint64_t time_ns);  // end the run when time passes this (0: never)

  // Runs a program on this machine (its platform calls reach this machine,
  // through a MachineScope) until it exits or the stop time passes.
  RunResult Run(void (*program)());

  // What the display shows now.
  Frame Snapshot() const;
  // The card as it stands: DAC, text memory, registers.
  const Vga& Card() const { return vga_; }
  uint64_t Now() const { return now_ns_; }
  uint64_t Retraces() const { return retraces_; }

  // The platform calls, as this machine answers them.
  void PortOut(uint16_t port, uint8_t value);
  uint8_t PortIn(uint16_t port);
  void SetCursorShape(uint8_t start, uint8_t end);
  void SetCursorPosition(uint8_t row, uint8_t column);
  void SetBorder(uint8_t colour);
  void Wait(uint32_t microseconds);
  bool KeyWaiting();
  uint16_t ReadKey();
  void TextWrite(uint16_t offset, uint8_t value);
  [[noreturn]] void Exit(uint8_t code);

 private:
  void AdvanceTo(uint64_t time_ns);
  void DeliverScheduledKeys();
  bool InRetrace(uint64_t time_ns) const;
  uint64_t NextRetraceEdge(uint64_t time_ns) const;
  void Log(IoEvent::Kind kind, uint16_t a, uint16_t b);

  Vga vga_;
  uint16_t keyboard_[KeyboardCapacity] = {};
  int keyboard_count_ = 0;
  uint32_t time_of_day_ = 0;
  std::vector<IoEvent>* trace_ = nullptr;
  uint64_t now_ns_ = 0;
  uint64_t retraces_ = 0;
  uint64_t stop_ns_ = 0;
  uint64_t next_retrace_ns_ = FramePeriodNs - RetraceNs;
  bool last_was_status_poll_ = false;
  std::vector<std::pair<uint64_t, uint16_t>> scheduled_;
  Clock* clock_ = nullptr;
  Observer* observer_ = nullptr;
};

// The platform calls are free functions, chosen at link time, so they reach
// the machine of the scope they run in: while one of these lives, that is
// `machine`. Machine::Run makes one; a test that calls the show's routines
// directly makes its own. Scopes nest: the machine before comes back when one ends.
class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace model
