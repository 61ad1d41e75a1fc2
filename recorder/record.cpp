#include "recorder/record.h"

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/clock.h"
#include "host/command_line.h"
#include "host/ending_signals.h"
#include "host/sample_screen.h"
#include "host/screen_text.h"
#include "platform/model/machine.h"
#include "raster/font.h"
#include "recorder/gif_writer.h"
#include "recorder/png_writer.h"
#include "recorder/video_writer.h"
#include "raster/render.h"

namespace {

using raster::Picture;

static_assert(FastestGifFps == 100 / recorder::GifMinimumDelay, "--fps goes up to what a GIF can show");
// Larger recordings need --force.
constexpr double LargestUnforced = 1024.0 * 1024 * 1024;
// The size is extrapolated from the bytes two points this far into the colour cycling have written.
constexpr double FirstSample = 1, SecondSample = 2;
// Room for the closing after the key, so that a show that never ends is an error, not a hang.
constexpr double ClosingAllowance = 600;

enum class Format { Png, Gif, Mp4, WebM };

struct Options {
  std::string output;
  Format format = Format::Png;
  std::optional<uint32_t> seed;
  double key_after;
  std::string screen;
  std::string font;
  std::optional<uint64_t> frame;
  int fps;
  double hold;
  bool force = false;
};

struct BadInput {
  std::string message;
};

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  if (s.size() < n) return false;
  return strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The recording's settings, from the command line (its table gives the defaults).
Options RecordingOptions(const CommandLine& line) {
  Options o;
  o.output = line.record;
  o.seed = line.seed;
  o.key_after = line.key_after;
  o.screen = line.screen;
  o.font = line.font;
  o.frame = line.frame;
  o.fps = line.fps;
  o.hold = line.hold;
  o.force = line.force;
  if (o.output.empty()) throw BadInput{"--record needs a FILE ending in .gif, .png, .mp4 or .webm"};
  static const std::pair<const char*, Format> Endings[] = {
      {".png", Format::Png}, {".gif", Format::Gif}, {".mp4", Format::Mp4}, {".webm", Format::WebM}};
  bool known = false;
  for (auto [ending, format] : Endings)
    if (EndsWith(o.output, ending)) o.format = format, known = true;
  if (!known)
    throw BadInput{"--record " + o.output +
                   ": the name must end in .gif (animation), .png (still), .mp4 or .webm (video)"};
  bool video = o.format == Format::Mp4 || o.format == Format::WebM;
  if (o.format != Format::Png && o.frame) throw BadInput{"--frame picks the still of a .png recording"};
  if (video && Given(line, "--fps"))
    throw BadInput{"--fps is for a .gif: a video has a frame for every retrace, 70.086 a second"};
  if (o.format == Format::Png && (Given(line, "--fps") || Given(line, "--hold")))
    throw BadInput{"--fps and --hold shape an animation"};
  return o;
}

// The file being written, for removal on error or on a signal. The flag says
// the path is complete and the file exists; signals are blocked while either changes.
char PartialPath[4096];
volatile sig_atomic_t HavePartial = 0;

void OnSignal(int signal) {
  int saved = errno;
  if (HavePartial) unlink(PartialPath);
  HavePartial = 0;
  // The handler is reset to the default action by now: raised again, the
  // signal ends the program as it would have, once this returns.
  raise(signal);
  errno = saved;
}

// Every signal whose default action ends the program, SIGPIPE too: a partial
// file is never left behind, however the recording ends.
std::vector<int> EndingSignals() {
  std::vector<int> signals(std::begin(CrashSignals), std::end(CrashSignals));
  signals.push_back(SIGPIPE);
  ForEachSentEndingSignal([&](int s) { signals.push_back(s); });
  return signals;
}

// While it lives, those signals remove the partial file before they end the
// program, except any the program was started with ignored (as nohup and
// background jobs of scripts start it), which stay ignored.
class PartialFileGuard {
 public:
  PartialFileGuard() : signals_(EndingSignals()) {
    sigemptyset(&set_);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : signals_) {
      struct sigaction old;
      if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      sigaction(s, &action, &old);
      caught_.push_back({s, old});
      sigaddset(&set_, s);
    }
  }
  ~PartialFileGuard() {
    Block block(set_);
    Remove();
    for (auto& [s, old] : caught_) sigaction(s, &old, nullptr);
  }
  PartialFileGuard(const PartialFileGuard&) = delete;
  PartialFileGuard& operator=(const PartialFileGuard&) = delete;

  // Signals held back for the lifetime of one of these.
  class Block {
   public:
    explicit Block(const sigset_t& set) { pthread_sigmask(SIG_BLOCK, &set, &old_); }
    ~Block() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

   private:
    sigset_t old_;
  };
  const sigset_t& signals() const { return set_; }

  void Remove() {
    if (HavePartial) unlink(PartialPath);
    HavePartial = 0;
  }

 private:
  std::vector<int> signals_;
  std::vector<std::pair<int, struct sigaction>> caught_;
  sigset_t set_;
};

// Creates a hidden file beside the output, renamed over it once complete.
FILE* OpenPartial(const std::string& output, PartialFileGuard& guard) {
  size_t slash = output.rfind('/');
  std::string directory = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  std::string partial = directory + "." + base + ".partial-XXXXXX";
  if (partial.size() >= sizeof PartialPath) throw BadInput{output + ": the path is too long"};
  struct stat info;
  if (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw BadInput{output + ": is a directory"};
  int fd;
  {
    PartialFileGuard::Block block(guard.signals());
    strcpy(PartialPath, partial.c_str());
    fd = mkstemp(PartialPath);
    HavePartial = fd >= 0;
  }
  if (fd < 0) throw BadInput{output + ": cannot write there (" + strerror(errno) + ")"};
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    int error = errno;
    close(fd);
    guard.Remove();
    throw BadInput{output + ": " + strerror(error)};
  }
  return file;
}

struct RecordFailure {
  std::string message;
};

// Watches the show: every retrace to the GIF, or the chosen one kept for the still.
class Recording : public model::Observer {
 public:
  Recording(const Options& options, const raster::Font& font, FILE* file)
      : options_(options),
        font_(font),
        file_(file),
        key_(static_cast<uint64_t>(llround(options.key_after * 1e9))) {
    if (options.format == Format::Gif) {
      int min_delay = (100 + options.fps - 1) / options.fps;
      gif_ = std::make_unique<recorder::GifWriter>(file, min_delay);
    } else if (options.format != Format::Png) {
      std::string error;
      video_ = recorder::OpenVideo(
          PartialPath, options.format == Format::Mp4 ? recorder::VideoFormat::Mp4 : recorder::VideoFormat::WebM, error);
      if (!video_) throw RecordFailure{error};
    }
  }

  void OnRetrace(const model::Frame& frame) override { Take(frame); }

  void PumpKeyboard(model::Machine& machine, bool) override { key_.Look(machine); }

  // The screen the show leaves, then the hold.
  void Finish(model::Machine& machine) {
    model::Frame last = model::ScreenLeft(machine, last_);
    Take(last);
    // The VGA goes on showing the last screen, a frame a retrace.
    uint64_t held = static_cast<uint64_t>(llround(options_.hold * 1e9 / model::FramePeriodNs));
    for (uint64_t i = 1; video_ && i <= held; ++i) Video(last.time_ns + i * model::FramePeriodNs);
    std::string error;
    if (video_ && !video_->Finish(error)) throw RecordFailure{error};
    if (gif_) {
      uint64_t end = last.time_ns + model::FramePeriodNs + static_cast<uint64_t>(llround(options_.hold * 1e9));
      if (!gif_->Finish(Centiseconds(end), error)) throw RecordFailure{error};
    }
  }

  uint64_t frames() const { return frames_; }
  const model::Frame* still() const { return have_still_ ? &still_ : nullptr; }
  const model::Frame& last() const { return last_; }

 private:
  uint64_t Centiseconds(uint64_t time_ns) const { return (time_ns - first_ns_ + 5000000) / 10000000; }

  static bool SameDots(const model::Frame& a, const model::Frame& b) {
    return memcmp(a.text, b.text, sizeof a.text) == 0 && a.cursor_visible == b.cursor_visible &&
           (!a.cursor_visible || (a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column &&
                                  a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end));
  }
  static bool SameColours(const model::Frame& a, const model::Frame& b) {
    return std::equal(a.colours, a.colours + 16, b.colours) && a.border == b.border;
  }

  void Take(const model::Frame& frame) {
    if (frames_ == 0) first_ns_ = frame.time_ns;
    ++frames_;
    if (options_.frame && frame.number == *options_.frame) {
      still_ = frame;
      have_still_ = true;
    }
    bool same_dots = frames_ > 1 && SameDots(frame, last_);
    bool unchanged = same_dots && SameColours(frame, last_);
    if ((gif_ || video_) && !unchanged) {
      if (same_dots) {
        raster::Recolour(frame, picture_);
      } else {
        raster::Render(frame, font_, picture_);
      }
    }
    if (video_) Video(frame.time_ns);
    CheckSize(frame.time_ns);
    if (gif_ && !unchanged) {
      std::string error;
      uint64_t at = Centiseconds(frame.time_ns);
      if (!(same_dots ? gif_->AddColours(picture_.colours, at, error) : gif_->Add(picture_, at, error)))
        throw RecordFailure{error};
    }
    last_ = frame;
  }

  // What the file holds so far.
  double Bytes() {
    std::string error;
    if (gif_ && !gif_->Drain(error)) throw RecordFailure{error};
    return video_ ? static_cast<double>(video_->bytes()) : static_cast<double>(ftell(file_));
  }

  // The colour cycling writes at a steady rate, so the bytes of its first
  // seconds tell how large the whole recording will be. The hold adds little:
  // nothing to a GIF, unchanged frames to a video.
  void CheckSize(uint64_t time_ns) {
    if (options_.force || !(gif_ || video_) || options_.key_after <= SecondSample || !key_.started()) return;
    double into = (static_cast<double>(time_ns) - static_cast<double>(key_.cycling_start_ns())) / 1e9;
    if (!first_bytes_ && into >= FirstSample) {
      first_bytes_ = Bytes();
      first_at_ = into;
    } else if (first_bytes_ && !checked_ && into >= SecondSample) {
      checked_ = true;
      double bytes = Bytes();
      double estimate = bytes + (bytes - first_bytes_) / (into - first_at_) * (options_.key_after - into);
      if (estimate > LargestUnforced) {
        char size[32];
        snprintf(size, sizeof size, "%.2f GB", estimate / 1e9);
        throw BadInput{"--record " + options_.output + ": the recording would be about " + size +
                       ", more than 1 GiB; give --force to write it"};
      }
    }
  }

  void Video(uint64_t time_ns) {
    std::string error;
    if (!video_->Add(picture_, time_ns - first_ns_, error)) throw RecordFailure{error};
  }

  const Options& options_;
  const raster::Font& font_;
  std::unique_ptr<recorder::GifWriter> gif_;
  std::unique_ptr<recorder::VideoWriter> video_;
  FILE* file_;
  double first_bytes_ = 0, first_at_ = 0;
  bool checked_ = false;
  Picture picture_;
  model::Frame last_, still_;
  bool have_still_ = false;
  model::KeyIntoCycling key_;
  uint64_t frames_ = 0;
  uint64_t first_ns_ = 0;
};

// True when both names reach one existing file, through links or not.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int Record(const Options& options) {
  for (auto [option, input] : {std::pair{"--screen", &options.screen}, {"--font", &options.font}})
    if (!input->empty() && SameFile(*input, options.output))
      throw BadInput{std::string(option) + " and --record name the same file, " + *input +
                     ": the recording would replace what it reads"};
  auto font = std::make_unique<raster::Font>();
  std::string error;
  if (!(options.font.empty() ? raster::LoadInstalledFont(*font, error)
                             : raster::LoadFont(options.font, *font, error)))
    throw BadInput{error};

  uint8_t cells[ScreenTextBytes];
  if (options.screen.empty()) {
    SampleScreen(cells);
  } else if (!LoadScreenFile(options.screen, cells, error)) {
    throw BadInput{error};
  }

  // A signal while the file is written removes it before ending the program.
  PartialFileGuard guard;
  FILE* file = nullptr;
  try {
    file = OpenPartial(options.output, guard);
    auto machine = std::make_unique<model::Machine>();
    machine->time_of_day = options.seed ? *options.seed : TicksSinceMidnight();
    machine->LoadText(cells, ScreenTextBytes);
    Recording recording(options, *font, file);
    machine->SetObserver(&recording);
    machine->StopAfter(static_cast<uint64_t>((options.key_after + ClosingAllowance) * 1e9));
    model::RunResult result = machine->Run();
    if (!result.exited) throw RecordFailure{"the show did not end"};
    recording.Finish(*machine);

    if (options.format == Format::Png) {
      const model::Frame* still = options.frame ? recording.still() : &recording.last();
      if (!still)
        throw BadInput{"--frame " + std::to_string(*options.frame) + ": the show has only " +
                       std::to_string(recording.frames()) + " frames"};
      Picture picture;
      raster::Render(*still, *font, picture);
      if (!recorder::WritePng(file, picture, error)) throw RecordFailure{error};
    }
    FILE* done = file;
    file = nullptr;
    if (fflush(done) != 0 || ferror(done) || fsync(fileno(done)) != 0) {
      int code = errno;
      fclose(done);
      throw RecordFailure{options.output + ": " + strerror(code)};
    }
    if (fclose(done) != 0) throw RecordFailure{options.output + ": " + strerror(errno)};
    PartialFileGuard::Block block(guard.signals());
    if (rename(PartialPath, options.output.c_str()) != 0)
      throw RecordFailure{options.output + ": " + strerror(errno)};
    HavePartial = 0;
  } catch (...) {
    if (file) fclose(file);
    throw;
  }
  return 0;
}

}  // namespace

int RecordCommand(int argc, char** argv) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, line, error)) {
    fprintf(stderr, "drip: %s\n", error.c_str());
    return 2;
  }
  return Record(line);
}

int Record(const CommandLine& line) {
  try {
    return Record(RecordingOptions(line));
  } catch (const BadInput& bad) {
    fprintf(stderr, "drip: %s\n", bad.message.c_str());
    return 2;
  } catch (const RecordFailure& failure) {
    fprintf(stderr, "drip: recording failed: %s\n", failure.message.c_str());
    return 1;
  } catch (const model::ModelError& error) {
    fprintf(stderr, "drip: recording failed: %s\n", error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "drip: recording failed: out of memory\n");
    return 1;
  }
}
