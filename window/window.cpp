#include <SDL.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "host/clock.h"
#include "host/ending_signals.h"
#include "host/message.h"
#include "host/sample_screen.h"
#include "host/screen_text.h"
#include "host/signals.h"
#include "raster/cursor_blink.h"
#include "raster/font.h"
#include "run/screensaver.h"
#include "run/settings.h"
#include "run/show.h"
#include "window/canvas.h"
#include "window/input.h"
#include "window/place.h"
#include "window/window.h"

namespace {

using window::Canvas;

constexpr int64_t MillisecondNs = 1000000;

// The signal that asked the program to end, 0 while none has.
volatile sig_atomic_t ending_signal = 0;

void NoteEndingSignal(int sig) { ending_signal = sig; }

void CatchEndingSignals() {
  sigset_t none;
  sigemptyset(&none);
  ForEachSentEndingSignal([&](int sig) { InstallUnlessIgnored(sig, NoteEndingSignal, 0, none); });
}

// Thrown out of the show when the window is closed or a signal ends the program.
struct Ended {
  int signal = 0;  // 0: the window was closed
};

// How the shows follow each other: one, then the last screen until a press;
// or the screensaver's, until a press (--screensaver) or until killed (a hack).
enum class Run { Once, UntilPress, UntilKilled };

bool IsSet(const char* name) {
  const char* value = getenv(name);
  return value && *value;
}

// The model on the wall clock, its frames on the screen: each wait shows the
// latest frame and takes the window's events until the model's time is due.
class WindowShow : public model::Observer, public model::Clock, public run::SaverFrontEnd {
 public:
  WindowShow(Canvas& canvas, const run::Settings& settings, Run run)
      : canvas_(canvas), settings_(settings), run_(run) {}

  // Plays the show, or the screensaver's shows, over `cells`; returns the
  // exit code or throws Ended.
  int Play(const uint8_t (&cells)[ScreenTextBytes]) {
    if (run_ == Run::Once) return Linger(PlayOne(cells));
    epoch_ns_ = MonotonicNs();
    run::SaverResult result = run::RunScreensaver(cells, run::SaverSettingsOf(settings_), *this, this);
    if (!result.last.exited) throw model::ModelError("the show stopped before its end");
    return result.last.exit_code;
  }

  // The screensaver's loop asks for the user's key; a hack leaves keys to xscreensaver.
  bool TakeKey() override {
    if (run_ == Run::UntilKilled || inputs_.presses == 0) return false;
    --inputs_.presses;
    return true;
  }

  void OnRetrace(const model::Frame& frame) override {
    latest_ = frame;
    fresh_ = true;
  }

  // The single show's key pump: each key or click is a key for the show.
  void PumpKeyboard(model::Machine& machine, bool block) override {
    if (key_) key_->Look(machine);
    Pump(0);
    HandPresses(machine);
    while (block && machine.KeysWaiting() == 0) {
      Pump(static_cast<int>(model::FramePeriodNs / MillisecondNs));
      HandPresses(machine);
    }
  }

  // Shows a fresh frame only while ahead of the wall clock, so that a
  // present that waits for the display's refresh never slows the model.
  void WaitUntil(uint64_t time_ns) override {
    int64_t due = epoch_ns_ + static_cast<int64_t>(time_ns);
    for (;;) {
      Pump(0);
      int64_t left = due - MonotonicNs();
      if (left <= 0) return;
      if (fresh_) {
        canvas_.Show(latest_);
        canvas_.Present();
        fresh_ = false;
      } else if (left > 2 * MillisecondNs) {
        Pump(static_cast<int>(left / MillisecondNs - 1));
      } else {
        timespec until{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
      }
    }
  }

 private:
  // One show: --seed seeds it, --key-after sends its key, else a press does.
  model::Frame PlayOne(const uint8_t* cells) {
    auto machine = std::make_unique<model::Machine>();
    machine->SetTimeOfDay(run::SeedOr(settings_.seed));
    machine->LoadText(cells, ScreenTextBytes);
    machine->SetClock(this);
    machine->SetObserver(this);
    if (settings_.key_after_ns) key_.emplace(*settings_.key_after_ns);
    latest_ = machine->Snapshot();
    epoch_ns_ = MonotonicNs();
    model::RunResult result = run::RunShow(*machine, settings_.style);
    if (!result.exited) throw model::ModelError("the show stopped before its end");
    return run::ScreenLeft(*machine, latest_);
  }

  void HandPresses(model::Machine& machine) {
    for (; inputs_.presses > 0; --inputs_.presses) machine.QueueKey(run::EnterKey);
  }

  // The screen the show leaves, its cursor blinking, until a press or the window closes.
  int Linger(const model::Frame& last) {
    lingering_ = true;
    inputs_.presses = 0;
    int64_t start = MonotonicNs();
    for (bool first = true;; first = false) {
      uint64_t retraces = static_cast<uint64_t>(MonotonicNs() - start) / model::FramePeriodNs;
      if (canvas_.Show(raster::BlinkingAfter(last, retraces)) || first || inputs_.redraw) {
        canvas_.Present();
        inputs_.redraw = false;
      }
      uint64_t next = raster::NextBlinkAfter(last, retraces);
      int64_t wait = start + static_cast<int64_t>(next * model::FramePeriodNs) - MonotonicNs();
      Pump(static_cast<int>(std::max<int64_t>(wait / MillisecondNs, 1)));
      if (inputs_.presses > 0) return 0;
    }
  }

  // Takes the window's events, waiting up to `timeout_ms` for the first;
  // throws Ended for a closed window or an ending signal.
  void Pump(int timeout_ms) {
    SDL_Event event;
    bool any = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) : SDL_PollEvent(&event);
    while (any) {
      window::TakeEvent(event, canvas_, inputs_);
      any = SDL_PollEvent(&event);
    }
    if (ending_signal) throw Ended{ending_signal};
    if (inputs_.closed || window::XErrorSeen()) throw Ended{};
    if (inputs_.redraw && !lingering_) {
      canvas_.Present();
      inputs_.redraw = false;
    }
  }

  Canvas& canvas_;
  const run::Settings& settings_;
  Run run_;
  window::Inputs inputs_;
  std::optional<run::KeyIntoCycling> key_;
  model::Frame latest_;
  bool fresh_ = false;
  bool lingering_ = false;  // Linger draws the picture again itself
  int64_t epoch_ns_ = 0;
};

// What the window needs before it opens; false with a one-line error.
bool ReadInputs(const run::Settings& settings, raster::Font& font, uint8_t (&cells)[ScreenTextBytes],
                std::string& error) {
  if (!(settings.font.empty() ? raster::LoadInstalledFont(font, error) : raster::LoadFont(settings.font, font, error)))
    return false;
  if (settings.screen.empty()) {
    SampleScreen(cells);
    return true;
  }
  return LoadScreenFile(settings.screen, cells, error);
}

// Opens the window and plays; the window and SDL are gone when it returns.
int OpenAndPlay(const run::Settings& settings, const window::Place& place, const raster::Font& font,
                uint8_t (&cells)[ScreenTextBytes], int& ended_by) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // drip's own handlers end it cleanly
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return Say("cannot open a window: " + Quoted(SDL_GetError()), ExitCode::Failed);
  // Unasked, SDL falls back on drivers that show nothing: a show no one could see or end.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!IsSet("SDL_VIDEODRIVER") && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    return Say("cannot open a window: no display to show it on", ExitCode::Failed);
  }
  if (place.foreign) window::NoteXErrors();
  int code = 0;
  {
    Canvas canvas(font);
    std::string error;
    // Square dots unless 4:3 is asked for; a video is 4:3 unless square is.
    bool monitor_shape = settings.aspect == run::Aspect::Monitor;
    if (!canvas.Open(place, monitor_shape, error)) {
      code = Say(error, ExitCode::Failed);
    } else {
      Run run = place.foreign ? Run::UntilKilled : settings.screensaver ? Run::UntilPress : Run::Once;
      WindowShow show(canvas, settings, run);
      try {
        code = show.Play(cells);
      } catch (const Ended& ended) {
        ended_by = ended.signal;
      } catch (const model::ModelError& fault) {
        code = Say(std::string("the show failed: ") + fault.what(), ExitCode::Failed);
      }
    }
  }
  SDL_Quit();
  return code;
}

}  // namespace

// The module's entry, which the loader finds by name.
extern "C" __attribute__((visibility("default"))) int drip_play_in_window(const run::Settings& settings) {
  auto font = std::make_unique<raster::Font>();
  uint8_t cells[ScreenTextBytes];
  std::string error;
  // The inputs first: a bad --font or --screen is said even where no window can open.
  if (!ReadInputs(settings, *font, cells, error)) return Say(error, ExitCode::BadInput);
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("SDL_VIDEODRIVER"))
    return Say("--window needs a display: DISPLAY (or WAYLAND_DISPLAY) is not set", ExitCode::Failed);
  window::Place place;
  if (!window::FindPlace(settings.root, place, error)) return Say(error, ExitCode::BadInput);
  CatchEndingSignals();
  int ended_by = 0;
  int code = OpenAndPlay(settings, place, *font, cells, ended_by);
  // Everything is let go of: end as the signal would have ended the program.
  if (ended_by) {
    signal(ended_by, SIG_DFL);
    raise(ended_by);
  }
  return code;
}
