#include "run/screensaver.h"

#include <string.h>

#include <memory>

#include "common/xorshift.h"
#include "run/show.h"

namespace run {

namespace {

constexpr uint64_t NsPerMs = 1000000;
constexpr uint16_t CyclingSpanMs = (SaverLongestCyclingNs - SaverShortestCyclingNs) / NsPerMs;

// The loop's time over the front end's clock: each show's machine counts from
// 0, so its time is shifted to go on where the last show ended; while a show
// is hurried the loop's time stands still.
class LoopClock : public model::Clock {
 public:
  explicit LoopClock(model::Clock* front) : front_(front) {}

  void WaitUntil(uint64_t show_ns) override {
    if (hurrying_) {
      shift_ = static_cast<int64_t>(now_) - static_cast<int64_t>(show_ns);
      return;
    }
    now_ = On(show_ns);
    if (front_) front_->WaitUntil(now_);
  }

  uint64_t On(uint64_t show_ns) const { return static_cast<uint64_t>(static_cast<int64_t>(show_ns) + shift_); }
  void NextShowAfter(uint64_t show_end_ns) { now_ = On(show_end_ns), shift_ = static_cast<int64_t>(now_); }
  void Hurry(bool on) { hurrying_ = on; }
  bool hurrying() const { return hurrying_; }

 private:
  model::Clock* front_;
  bool hurrying_ = false;
  int64_t shift_ = 0;
  uint64_t now_ = 0;
};

// What the loop shares between its shows.
struct LoopState {
  LoopClock clock;
  bool ending = false;    // a key came: the show under way is the last
  uint64_t numbered = 0;  // retraces handed to the front end
};

// One show of the loop: its frames go to the front end on the loop's clock,
// its cycling ends after its own time or at the user's key.
class ShowWatcher : public model::Observer {
 public:
  ShowWatcher(SaverFrontEnd& front_end, LoopState& loop, uint64_t cycling_ns)
      : front_end_(front_end), loop_(loop), key_(cycling_ns) {}

  void OnRetrace(const model::Frame& frame) override {
    // In the cycling the keyboard is looked at every frame anyway.
    if (!key_.started() || cycling_over_) LookForKey();
    if (loop_.clock.hurrying()) return;
    latest_ = frame;
    latest_.number = ++loop_.numbered;
    latest_.time_ns = loop_.clock.On(frame.time_ns);
    front_end_.OnRetrace(latest_);
  }

  void PumpKeyboard(model::Machine& machine, bool) override {
    key_.Look(machine);
    if (!cycling_over_) LookForKey();
    if (loop_.ending && !cycling_over_) {
      machine.QueueKey(EnterKey);
      loop_.clock.Hurry(false);
    }
    cycling_over_ = machine.KeysWaiting() > 0;
  }

  const model::Frame& latest() const { return latest_; }

 private:
  void LookForKey() {
    if (loop_.ending || !front_end_.TakeKey()) return;
    loop_.ending = true;
    // Before the cycling the show looks at no key: its opening goes by undrawn.
    if (!key_.started()) loop_.clock.Hurry(true);
  }

  SaverFrontEnd& front_end_;
  LoopState& loop_;
  KeyIntoCycling key_;
  bool cycling_over_ = false;  // a key is in: the closing has begun
  model::Frame latest_;
};

}  // namespace

SaverShow SaverShowNumber(const SaverSettings& settings, uint64_t n) {
  uint32_t seed = settings.seed + static_cast<uint32_t>(n - 1);
  if (settings.cycling_ns) return {seed, *settings.cycling_ns};
  // A generator of the loop's own, so that drawing the time takes nothing from
  // the show's random source.
  xorshift::Generator times;
  times.Seed(~seed);
  return {seed, SaverShortestCyclingNs + times.Draw(CyclingSpanMs + 1) * NsPerMs};
}

SaverResult RunScreensaver(const uint8_t cells[ScreenBytes], const SaverSettings& settings,
                           SaverFrontEnd& front_end, model::Clock* clock) {
  LoopState loop{LoopClock(clock)};
  SaverResult result;
  uint8_t screen[ScreenBytes];
  memcpy(screen, cells, ScreenBytes);
  for (uint64_t n = 1;; ++n) {
    SaverShow show = SaverShowNumber(settings, n);
    auto machine = std::make_unique<model::Machine>();
    machine->LoadText(screen, ScreenBytes);
    machine->SetTimeOfDay(show.seed);
    front_end.PrepareShow(*machine, n);
    ShowWatcher watcher(front_end, loop, show.cycling_ns);
    machine->SetClock(&loop.clock);
    machine->SetObserver(&watcher);
    result.last = RunShow(*machine, settings.style);
    result.shows = n;
    loop.clock.NextShowAfter(result.last.end_ns);
    result.left = ScreenLeft(*machine, watcher.latest());
    front_end.ShowEnded(result.left, n);
    if (!result.last.exited || loop.ending || front_end.TakeKey()) return result;
    memcpy(screen, result.left.text, ScreenBytes);
  }
}

}  // namespace run
