// The show in a web page: the model on the browser's clock, its frames drawn
// on a canvas through the shared raster, keys, clicks and taps as keystrokes.
#include <emscripten.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/command_line.h"
#include "host/rgb8.h"
#include "host/sample_screen.h"
#include "host/screen_text.h"
#include "platform/model/machine.h"
#include "raster/cursor_blink.h"
#include "raster/frame_change.h"
#include "raster/render.h"
#include "run/settings.h"
#include "run/show.h"
#include "web/embedded_font.h"

// The show on the machine, a fault of the model said on the page: the page
// catches exceptions only in the functions web/CMakeLists.txt names, so this
// one keeps its C name and is never inlined.
extern "C" __attribute__((noinline)) void drip_play_show(model::Machine& machine, run::Style style);

namespace {

using run::EnterKey;

// What the page's glue (page.js) offers the show.
EM_ASYNC_JS(void, NextFrame, (), { await Module.drip_glue.nextFrame(); });
EM_ASYNC_JS(void, WaitForever, (), { await new Promise(() => {}); });
EM_JS(double, ShowClockMs, (), { return Module.drip_glue.showNow(); });
// The keys, clicks and taps since the last call.
EM_JS(int, NewInputs, (), { return Module.drip_glue.newInputs(); });
// The index picture and its colours drawn by the page's WebGL, the dots
// uploaded only when new; false where it has none, and the RGBA picture is
// wanted instead.
EM_JS(int, PresentIndexed, (const uint8_t* dots, const Rgb8* colours, int count, int width, int height, int new_dots),
      { return Module.drip_glue.presentIndexed(dots, colours, count, width, height, !!new_dots); });
EM_JS(void, Present, (const uint32_t* rgba, int width, int height),
      { Module.drip_glue.present(rgba, width, height); });
// The page's state for page.js (window.drip): `phase` a Phase, `seed` and
// `gentle` -1 before the first show.
EM_JS(void, Publish, (double frame, int phase, int shows, int cursor_shown, double seed, int gentle),
      { Module.drip_glue.publish(frame, phase, shows, !!cursor_shown, seed, gentle); });
// What page.js takes from the show once, before anything is published: each
// phase in turn, then the facts of the picture and of screen files.
EM_JS(void, TakePhase, (const char* name, const char* status, int running),
      { Module.drip_glue.takePhase(UTF8ToString(name), UTF8ToString(status), !!running); });
EM_JS(void, TakeFacts, (double dot_aspect, double largest_screen_file),
      { Module.drip_glue.takeFacts(dot_aspect, largest_screen_file); });
// The button pressed on the warning screen: -1 none yet, 0 flashing, 1 gently.
EM_JS(int, Chosen, (), { return Module.drip_glue.chosen(); });
EM_JS(int, ReducedMotion, (), { return Module.drip_glue.reducedMotion(); });
EM_JS(void, PublishHeld, (), { Module.drip_glue.held(); });
EM_JS(void, SayProblem, (const char* text), { Module.drip_glue.problem(UTF8ToString(text)); });
// The names of the page's query parameters, in the address's order, one a line.
EM_JS(char*, QueryNames, (), {
  return allocateUTF8([...new Set(new URLSearchParams(location.search).keys())].join('\n'));
});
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

// A C string the page's glue allocated for us (or null), freed once copied.
std::string OwnedString(char* owned) {
  std::string s = owned ? owned : "";
  free(owned);
  return s;
}

// Where the page is, as window.drip.phase and the body's data-phase name it
// (page.js's own "loading" comes before), with the line under the picture in
// each and whether a show plays in it (its retraces are timed).
enum class Phase { Waiting, Opening, Cycling, Closing, Ended };
struct PhaseFacts {
  Phase phase;
  const char* name;
  const char* status;
  bool running;
};
constexpr PhaseFacts Phases[] = {
    {Phase::Waiting, "waiting", "", false},
    {Phase::Opening, "opening", "A key, click or tap ends the colour cycling.", true},
    {Phase::Cycling, "cycling", "A key, click or tap ends the colour cycling.", true},
    {Phase::Closing, "closing", "", true},
    {Phase::Ended, "ended", "A key or tap plays it again.", false},
};

// Publish sends a phase as its place in the table.
constexpr bool InPhaseOrder() {
  for (size_t i = 0; i < std::size(Phases); ++i)
    if (Phases[i].phase != static_cast<Phase>(i)) return false;
  return true;
}
static_assert(InPhaseOrder());

void HandOverFacts() {
  for (const PhaseFacts& p : Phases) TakePhase(p.name, p.status, p.running);
  TakeFacts(raster::DotAspect, static_cast<double>(MaxScreenTextBytes));
}

// What the page's query string asks for: the command line's options the
// table marks for the page (?seed=, ?key-after=, ?frame=, ?screen=, ?gentle=),
// and ?autoplay=1. A ?key-after key is sent only when asked for: without it
// the page waits for a real key. ?autoplay=1 plays gently unless ?gentle=0
// says otherwise; anything wrong in the query starts nothing by itself.
struct Settings {
  run::Settings choices;  // the query's options, as the command line's would be
  bool autoplay = false;
  bool flashing_asked = false;  // ?gentle=0
  bool problems = false;
};

// The option a query parameter names, if the table gives it to the page.
const OptionInfo* PageOption(std::string_view name) {
  for (const OptionInfo& o : CommandLineOptions())
    if (o.page && std::string_view(o.name).substr(2) == name) return &o;  // ?seed= is --seed
  return nullptr;
}

void Problem(Settings& s, const std::string& text) {
  SayProblem(text.c_str());
  s.problems = true;
}

// A switch of the page, ?autoplay= or ?gentle=: 1 or 0; false after saying what else it got.
bool ReadSwitch(Settings& s, const std::string& name, const std::string& value, bool& on) {
  on = value == "1";
  if (on || value == "0") return true;
  Problem(s, "?" + name + " wants 1 or 0, not " + Quoted(value));
  return false;
}

void ReadParameter(Settings& s, CommandLine& line, const std::string& name) {
  std::string value = OwnedString(QueryParameter(name.c_str())), error;
  const OptionInfo* o = PageOption(name);
  bool on = false;
  if (name == "autoplay") {
    ReadSwitch(s, name, value, s.autoplay);
  } else if (!o) {
    std::string known;
    for (const OptionInfo& p : CommandLineOptions())
      if (p.page) known += "?" + std::string(p.name + 2) + "=, ";
    Problem(s, "unknown setting " + Quoted(name) + " (the page takes " + known + "and ?autoplay=)");
  } else if (o->kind == ValueKind::None) {
    // The table's one switch for the page is --gentle; ?gentle=0 asks for the flashing show.
    if (ReadSwitch(s, name, value, on)) s.flashing_asked = !on;
  } else if (!SetOption(line, o->name, value, error)) {
    Problem(s, "?" + error.substr(2));
  }
}

// Bad values are said on the page, in the address's order, and left out.
Settings ReadSettings() {
  Settings s;
  CommandLine line;
  std::string names = OwnedString(QueryNames());
  for (size_t start = 0, end; start < names.size(); start = end + 1) {
    end = std::min(names.find('\n', start), names.size());
    ReadParameter(s, line, names.substr(start, end - start));
  }
  s.choices = run::SettingsFrom(line);
  return s;
}

// The text that melts first: the ?screen= file through the screen parser, or the prompt session.
void FirstScreen(const std::string& path, uint8_t cells[ScreenTextBytes]) {
  SampleScreen(cells);
  if (path.empty()) return;
  int size = 0;
  char* problem = nullptr;
  uint8_t* bytes = FetchSameSite(path.c_str(), &size, &problem);
  std::string error;
  if (!bytes) {
    error = OwnedString(problem);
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
// cursor changes, recoloured through its 17 colours otherwise, and drawn
// through them by the page's WebGL, or else expanded to RGBA here.
static_assert(raster::PictureWidth * raster::PictureHeight % 4 == 0);
static_assert(sizeof(Rgb8) == 3, "the page reads the colours as packed RGB");

class Canvas {
 public:
  void Show(const model::Frame& frame) {
    raster::Change change = change_.Next(frame);
    if (change == raster::Change::None) return;
    raster::Redraw(change, frame, raster_font::Font(), picture_);
    Draw(change == raster::Change::Dots);
  }

  // The picture again, all of it, after the page lost what it drew with.
  void Redraw() {
    if (change_.drawn()) Draw(true);
  }

 private:
  void Draw(bool new_dots) {
    if (!PresentIndexed(picture_.dots.data(), picture_.colours, raster::PictureColours, raster::PictureWidth,
                        raster::PictureHeight, new_dots))
      Paint();
  }

  void Paint() {
    uint32_t lookup[raster::PictureColours];
    for (int i = 0; i < raster::PictureColours; ++i) {
      const Rgb8& c = picture_.colours[i];
      lookup[i] = 0xFF000000u | static_cast<uint32_t>(c.blue) << 16 | static_cast<uint32_t>(c.green) << 8 | c.red;
    }
    // Four dots a load: without WebGL this runs for every frame of the cycling.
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
  raster::FrameChange change_;
};

// The page's one canvas, which its glue may ask to be drawn again.
Canvas& TheCanvas() {
  static Canvas canvas;
  return canvas;
}

// Model time on the page's clock: the wait yields to the browser until the
// page's clock (paused while the tab is hidden) reaches the show's time.
class PageClock : public model::Clock {
 public:
  explicit PageClock(class PageShow& page) : page_(page) {}
  void Start() { epoch_ns_ = NowNs(); }
  void WaitUntil(uint64_t time_ns) override;
  static uint64_t NowNs() { return static_cast<uint64_t>(ShowClockMs() * 1e6); }

 private:
  class PageShow& page_;
  uint64_t epoch_ns_ = 0;
};

// One show after another on one canvas: the observer and key pump of the page.
class PageShow : public model::Observer {
 public:
  PageShow(const Settings& settings) : settings_(settings), clock_(*this) {}

  void Run() {
    uint8_t cells[ScreenTextBytes];
    FirstScreen(settings_.choices.screen, cells);
    ShowStill(cells);
    style_ = AutoplayStyle();
    bool autoplay = settings_.autoplay && !settings_.problems && FrameInReach(cells);
    Publish(0, static_cast<int>(Phase::Waiting), 0, 0, -1, -1);
    if (!autoplay) style_ = WaitForChoice();
    for (int show = 1;; ++show) {
      model::Frame last = Play(cells, show);
      if (show == 1 && HeldFrame() && *HeldFrame() >= last.number) HoldLast(last);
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
    Tell(frame.number, show_, frame.cursor_visible);
    if (show_ == 1 && HeldFrame() == frame.number) Hold(frame);
  }

  // A ?key-after key is due that many seconds into the cycling, as the recorder sends it.
  void PumpKeyboard(model::Machine& machine, bool block) override {
    if (phase_ == Phase::Opening) {
      phase_ = Phase::Cycling;
      if (settings_.choices.key_after_ns && show_ == 1)
        run::KeyIntoCycling(*settings_.choices.key_after_ns).Look(machine);
    }
    for (int n = NewInputs(); n > 0; --n) machine.QueueKey(EnterKey);
    while (block && machine.KeysWaiting() == 0) {
      Yield();
      for (int n = NewInputs(); n > 0; --n) machine.QueueKey(EnterKey);
    }
    if (machine.KeysWaiting() > 0 && phase_ == Phase::Cycling) phase_ = Phase::Closing;
  }

 private:
  // The page's state for page.js, in the phase the page is in.
  void Tell(uint64_t frame, int show, bool cursor_shown) const {
    Publish(static_cast<double>(frame), static_cast<int>(phase_), show, cursor_shown, seed_, Gentle());
  }

  // The screen before the first show: the text that will melt, without a cursor.
  void ShowStill(const uint8_t* cells) {
    auto machine = std::make_unique<model::Machine>();
    machine->LoadText(cells, ScreenTextBytes);
    model::Frame still = machine->Snapshot();
    still.cursor_visible = false;
    canvas_.Show(still);
  }

  int Gentle() const { return style_ == run::Style::Gentle; }

  // ?autoplay=1 plays gently, flashing only with ?gentle=0 and where the
  // system does not ask for reduced motion.
  run::Style AutoplayStyle() const {
    return settings_.flashing_asked && !ReducedMotion() ? run::Style::Flashing : run::Style::Gentle;
  }

  // Only a button of the warning screen starts the first show.
  run::Style WaitForChoice() {
    int chosen;
    while ((chosen = Chosen()) < 0) NextFrame();
    return chosen ? run::Style::Gentle : run::Style::Flashing;
  }

  // ?frame=N with ?key-after=: the show's length is known before it plays
  // (the page's palette is always the same), so a frame past its end is said
  // at once and nothing starts by itself.
  bool FrameInReach(const uint8_t* cells) {
    if (!HeldFrame() || !settings_.choices.key_after_ns) return true;
    uint64_t frames = CountFrames(cells);
    if (*HeldFrame() <= frames) return true;
    SayFrameBeyond(frames);
    return false;
  }

  // The frames of the show autoplay would play, run in virtual time.
  uint64_t CountFrames(const uint8_t* cells) const {
    struct Counter : model::Observer {
      explicit Counter(uint64_t after_ns) : key(after_ns) {}
      void OnRetrace(const model::Frame& f) override { last = f.number; }
      void PumpKeyboard(model::Machine& m, bool) override { key.Look(m); }
      run::KeyIntoCycling key;
      uint64_t last = 0;
    } counter(*settings_.choices.key_after_ns);
    auto machine = std::make_unique<model::Machine>();
    machine->LoadText(cells, ScreenTextBytes);
    machine->SetObserver(&counter);
    run::RunShow(*machine, style_);
    return counter.last + 1;  // and the screen left
  }

  model::Frame Play(const uint8_t* cells, int show) {
    auto machine = std::make_unique<model::Machine>();
    seed_ = run::SeedOr(show == 1 ? settings_.choices.seed : std::nullopt);
    machine->SetTimeOfDay(seed_);
    machine->LoadText(cells, ScreenTextBytes);
    machine->SetClock(&clock_);
    machine->SetObserver(this);
    show_ = show;
    phase_ = Phase::Opening;
    have_latest_ = false;
    NewInputs();  // the key that started the show is not a keystroke for it
    clock_.Start();
    drip_play_show(*machine, style_);
    return run::ScreenLeft(*machine, latest_);
  }

  // The final screen stays with its cursor blinking until a key, click or tap.
  void Linger(model::Frame last, int show) {
    phase_ = Phase::Ended;
    NewInputs();
    uint64_t start_ns = PageClock::NowNs();
    for (;;) {
      model::Frame shown = raster::BlinkingAfter(last, (PageClock::NowNs() - start_ns) / model::FramePeriodNs);
      canvas_.Show(shown);
      Tell(last.number, show, shown.cursor_visible);
      if (NewInputs() > 0) return;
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
    if (HeldFrame() == last.number) Hold(last);
    SayFrameBeyond(last.number);
  }

  void SayFrameBeyond(uint64_t frames) const {
    SayProblem(("?frame=" + std::to_string(*HeldFrame()) + ": the show has only " + std::to_string(frames) +
                " frames").c_str());
  }

  // ?frame=N: the frame to hold.
  const std::optional<uint64_t>& HeldFrame() const { return settings_.choices.recording.frame; }

  Settings settings_;
  PageClock clock_;
  Canvas& canvas_ = TheCanvas();
  model::Frame latest_;
  bool have_latest_ = false;
  Phase phase_ = Phase::Waiting;
  int show_ = 0;
  uint32_t seed_ = 0;
  run::Style style_ = run::Style::Gentle;
};

void PageClock::WaitUntil(uint64_t time_ns) {
  while (NowNs() < epoch_ns_ + time_ns) page_.Yield();
}

}  // namespace

void drip_play_show(model::Machine& machine, run::Style style) {
  try {
    run::RunShow(machine, style);
  } catch (const model::ModelError& error) {
    SayProblem(error.what());
  }
}

// Called by the page's glue between frames, while the show waits for the
// browser: it draws and never waits itself.
extern "C" EMSCRIPTEN_KEEPALIVE void drip_redraw() { TheCanvas().Redraw(); }

int main() {
  HandOverFacts();
  static PageShow show(ReadSettings());
  show.Run();
}
