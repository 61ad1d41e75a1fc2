// The show in a web page: the model on the browser's clock, its frames drawn
// on a canvas through the shared raster, keys, clicks and taps as keystrokes.
#include <emscripten.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "host/clock.h"
#include "host/command_line.h"
#include "host/sample_screen.h"
#include "host/screen_text.h"
#include "platform/model/machine.h"
#include "run/show.h"
#include "raster/frame_change.h"
#include "raster/render.h"
#include "web/embedded_font.h"

namespace {

using run::EnterKey;
// The VGA blinks its cursor every 16 retraces: 8 on, 8 off.
constexpr uint64_t CursorBlinkFrames = 16;

// What the page's glue (page.js) offers the show.
EM_ASYNC_JS(void, NextFrame, (), { await Module.drip_glue.nextFrame(); });
EM_ASYNC_JS(void, WaitForever, (), { await new Promise(() => {}); });
EM_JS(double, ShowClockMs, (), { return Module.drip_glue.showNow(); });
EM_JS(int, TakeInputs, (), { return Module.drip_glue.takeInputs(); });
EM_JS(void, Present, (const uint32_t* rgba, int width, int height),
      { Module.drip_glue.present(rgba, width, height); });
EM_JS(void, Publish, (double frame, const char* phase, int shows, int cursor_shown, double seed),
      { Module.drip_glue.publish(frame, UTF8ToString(phase), shows, !!cursor_shown, seed); });
EM_JS(void, PublishHeld, (), { Module.drip_glue.held(); });
EM_JS(void, SayProblem, (const char* text), { Module.drip_glue.problem(UTF8ToString(text)); });
// The page's query parameter, or null when absent.
EM_JS(char*, QueryParameter, (const char* name), {
  const value = new URLSearchParams(location.search).get(UTF8ToString(name));
  return value === null ? 0 : allocateUTF8(value);
});
// Fetches a file of the same site; returns its bytes (length in *size) or null with a message.
EM_ASYNC_JS(uint8_t*, FetchSameSite, (const char* path, int* size, char** problem), {
  const result = await Module.drip_glue.fetchSameSite(UTF8ToString(path));
  if (result.problem !== undefined) {
    HEAP32[problem >> 2] = allocateUTF8(result.problem);
    return 0;
  }
  const bytes = _malloc(result.bytes.length || 1);
  HEAPU8.set(result.bytes, bytes);
  HEAP32[size >> 2] = result.bytes.length;
  return bytes;
});

struct Settings {
  bool have_seed = false;
  uint32_t seed = 0;
  bool have_key_after = false;
  double key_after = 0;
  uint64_t hold_frame = 0;  // 0: none
  bool autoplay = false;
};

std::string Take(char* owned) {
  std::string s = owned ? owned : "";
  free(owned);
  return s;
}

// The page's query parameters: ?seed, ?key-after and ?frame are the command
// line's options, checked by its table, and ?autoplay=1; a bad value is said on
// the page and left out.
Settings ReadSettings() {
  CommandLine line;
  for (const char* name : {"seed", "key-after", "frame"}) {
    char* raw = QueryParameter(name);
    if (!raw) continue;
    std::string value = Take(raw), error;
    if (!SetOption(line, std::string("--") + name, value, error)) SayProblem(("?" + error.substr(2)).c_str());
  }
  Settings s;
  s.have_seed = line.seed.has_value();
  s.seed = line.seed.value_or(0);
  s.have_key_after = line.key_after.has_value();
  s.key_after = line.key_after.value_or(0);
  s.hold_frame = line.frame.value_or(0);
  s.autoplay = Take(QueryParameter("autoplay")) == "1";
  return s;
}

// The text that melts first: ?screen=PATH through the screen parser, or the prompt session.
void FirstScreen(uint8_t cells[ScreenTextBytes]) {
  SampleScreen(cells);
  char* raw = QueryParameter("screen");
  if (!raw) return;
  std::string path = Take(raw);
  int size = 0;
  char* problem = nullptr;
  uint8_t* bytes = FetchSameSite(path.c_str(), &size, &problem);
  std::string error;
  if (!bytes) {
    error = Take(problem);
  } else {
    uint8_t parsed[ScreenTextBytes];
    bool ok = ParseScreenText(std::string_view(reinterpret_cast<char*>(bytes), size), parsed, error);
    free(bytes);
    if (ok) {
      memcpy(cells, parsed, ScreenTextBytes);
      return;
    }
  }
  SayProblem(("?screen=" + path + ": " + error).c_str());
}

// The canvas side: an index image rasterized only when the text or the
// cursor changes, recoloured through its 17 colours otherwise.
static_assert(raster::PictureWidth * raster::PictureHeight % 4 == 0);

class Canvas {
 public:
  void Show(const model::Frame& frame) {
    bool same_dots = drawn_ && raster::SameDots(frame, last_);
    if (same_dots && raster::SameColours(frame, last_)) return;
    if (same_dots) {
      raster::Recolour(frame, picture_);
    } else {
      raster::Render(frame, raster_font::Font(), picture_);
    }
    Paint();
    last_ = frame;
    drawn_ = true;
  }

 private:
  void Paint() {
    uint32_t lookup[raster::PictureColours];
    for (int i = 0; i < raster::PictureColours; ++i) {
      const Rgb8& c = picture_.colours[i];
      lookup[i] = 0xFF000000u | static_cast<uint32_t>(c.blue) << 16 | static_cast<uint32_t>(c.green) << 8 | c.red;
    }
    // Four dots a load: this runs for every frame of the cycling.
    const uint8_t* dots = picture_.dots.data();
    uint32_t* out = rgba_.get();
    for (size_t i = 0; i < picture_.dots.size(); i += 4, out += 4) {
      uint32_t four;
      memcpy(&four, dots + i, 4);
      out[0] = lookup[four & 0xFF];
      out[1] = lookup[(four >> 8) & 0xFF];
      out[2] = lookup[(four >> 16) & 0xFF];
      out[3] = lookup[four >> 24];
    }
    Present(rgba_.get(), raster::PictureWidth, raster::PictureHeight);
  }

  raster::Picture picture_;
  std::unique_ptr<uint32_t[]> rgba_{new uint32_t[raster::PictureWidth * raster::PictureHeight]};
  model::Frame last_;
  bool drawn_ = false;
};

// Model time on the page's clock: the wait yields to the browser until the
// page's clock (paused while the tab is hidden) reaches the show's time.
class PageClock : public model::Clock {
 public:
  explicit PageClock(class Front& front) : front_(front) {}
  void Start() { epoch_ns_ = NowNs(); }
  void WaitUntil(uint64_t time_ns) override;
  static uint64_t NowNs() { return static_cast<uint64_t>(ShowClockMs() * 1e6); }

 private:
  class Front& front_;
  uint64_t epoch_ns_ = 0;
};

// One show after another on one canvas: the observer and key pump of the page.
class Front : public model::Observer {
 public:
  Front(const Settings& settings) : settings_(settings), clock_(*this) {}

  void Run() {
    uint8_t cells[ScreenTextBytes];
    FirstScreen(cells);
    ShowStill(cells);
    Publish(0, "waiting", 0, 0, -1);
    if (!settings_.autoplay) WaitForInput();
    for (int show = 1;; ++show) {
      model::Frame last = Play(cells, show);
      if (show == 1 && settings_.hold_frame >= last.number) HoldLast(last);
      memcpy(cells, last.text, ScreenTextBytes);
      Linger(last, show);
    }
  }

  // Draws the latest frame once per animation frame, then yields.
  void Yield() {
    if (have_latest_) canvas_.Show(latest_);
    NextFrame();
  }

  void OnRetrace(const model::Frame& frame) override {
    latest_ = frame;
    have_latest_ = true;
    Publish(static_cast<double>(frame.number), phase_, show_, frame.cursor_visible, seed_);
    if (show_ == 1 && settings_.hold_frame && frame.number == settings_.hold_frame) Hold(frame);
  }

  // A ?key-after key is due that many seconds into the cycling, as the recorder sends it.
  void PumpKeyboard(model::Machine& machine, bool block) override {
    if (strcmp(phase_, "opening") == 0) {
      phase_ = "cycling";
      if (settings_.have_key_after && show_ == 1)
        run::KeyIntoCycling(static_cast<uint64_t>(llround(settings_.key_after * 1e9))).Look(machine);
    }
    for (int n = TakeInputs(); n > 0; --n) machine.QueueKey(EnterKey);
    while (block && machine.keyboard_count == 0) {
      Yield();
      for (int n = TakeInputs(); n > 0; --n) machine.QueueKey(EnterKey);
    }
    if (machine.keyboard_count > 0 && strcmp(phase_, "cycling") == 0) phase_ = "closing";
  }

 private:
  // The screen before the first show: the text that will melt, without a cursor.
  void ShowStill(const uint8_t* cells) {
    auto machine = std::make_unique<model::Machine>();
    machine->LoadText(cells, ScreenTextBytes);
    model::Frame still = machine->Snapshot();
    still.cursor_visible = false;
    canvas_.Show(still);
  }

  void WaitForInput() {
    while (TakeInputs() == 0) NextFrame();
  }

  model::Frame Play(const uint8_t* cells, int show) {
    auto machine = std::make_unique<model::Machine>();
    seed_ = settings_.have_seed && show == 1 ? settings_.seed : TicksSinceMidnight();
    machine->time_of_day = seed_;
    machine->LoadText(cells, ScreenTextBytes);
    machine->SetClock(&clock_);
    machine->SetObserver(this);
    show_ = show;
    phase_ = "opening";
    have_latest_ = false;
    TakeInputs();  // the key that started the show is not a keystroke for it
    clock_.Start();
    try {
      run::RunShow(*machine);
    } catch (const model::ModelError& error) {
      SayProblem(error.what());
    }
    return run::ScreenLeft(*machine, latest_);
  }

  // The final screen stays with its cursor blinking until a key, click or tap.
  void Linger(model::Frame last, int show) {
    phase_ = "ended";
    TakeInputs();
    uint64_t start_ns = PageClock::NowNs();
    for (;;) {
      uint64_t retraces = (PageClock::NowNs() - start_ns) / model::FramePeriodNs;
      model::Frame shown = last;
      shown.number = last.number + retraces;
      bool on = (shown.number / (CursorBlinkFrames / 2)) % 2 == 0 || !last.cursor_visible;
      shown.cursor_visible = last.cursor_visible && on;
      canvas_.Show(shown);
      Publish(static_cast<double>(last.number), phase_, show, shown.cursor_visible, seed_);
      if (TakeInputs() > 0) return;
      NextFrame();
    }
  }

  // ?frame=N: that frame stays on the canvas and the show goes no further.
  void Hold(const model::Frame& frame) {
    canvas_.Show(frame);
    PublishHeld();
    WaitForever();
  }

  // ?frame=N of the last frame holds it; of a later one, says how many there are.
  void HoldLast(const model::Frame& last) {
    if (settings_.hold_frame == last.number) Hold(last);
    SayProblem(("?frame=" + std::to_string(settings_.hold_frame) + ": the show has only " +
                std::to_string(last.number) + " frames").c_str());
  }

  Settings settings_;
  PageClock clock_;
  Canvas canvas_;
  model::Frame latest_;
  bool have_latest_ = false;
  const char* phase_ = "waiting";
  int show_ = 0;
  uint32_t seed_ = 0;
};

void PageClock::WaitUntil(uint64_t time_ns) {
  while (NowNs() < epoch_ns_ + time_ns) front_.Yield();
}

}  // namespace

int main() {
  static Front front(ReadSettings());
  front.Run();
}
