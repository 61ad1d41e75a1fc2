// Every front end's errors as the user meets them: the real program run with
// a file name or a value holding control or bidirectional characters says
// one line, "drip: ", those characters shown and never sent, and exits with
// the code its kind of error has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Output {
  std::string out, err;
  int code = -1;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs drip with no terminal, no display and none of the user's sessions:
// nothing it does can reach a screen, so no show can play.
Output RunDrip(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]), close(err[0]);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TMUX", "STY", "XSCREENSAVER_WINDOW"})
      unsetenv(name);
    setenv("TERM", "dumb", 1);
    std::vector<char*> argv;
    std::string path = DRIP_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]), close(err[1]);
  Output o;
  o.out = ReadAll(out[0]);  // drip writes nothing on stdout here, so reading it first cannot block stderr
  o.err = ReadAll(err[0]);
  int status;
  waitpid(pid, &status, 0);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// The bidirectional controls in UTF-8, as they would reach the terminal.
bool HoldsRawBidi(const std::string& text) {
  for (const char* raw : {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                          "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9", "\xE2\x80\x8E",
                          "\xE2\x80\x8F", "\xD8\x9C"})
    if (text.find(raw) != std::string::npos) return true;
  return false;
}

// A byte the terminal would act on: C0 (the line's own end aside), DEL, or a C1 control in UTF-8.
bool HoldsControl(const std::string& line) {
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && static_cast<unsigned char>(line[i + 1]) >= 0x80 && static_cast<unsigned char>(line[i + 1]) < 0xA0)
      return true;
  }
  return false;
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  std::string said;  // the whole of stderr
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Says : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Says, OneVisibleLineAndItsExitCode) {
  const ErrorCase& c = GetParam();
  Output o = RunDrip(c.args);
  EXPECT_EQ(o.err, c.said);
  EXPECT_EQ(o.code, c.code);
  EXPECT_EQ(o.out, "");
  ASSERT_FALSE(o.err.empty());
  EXPECT_EQ(o.err.rfind("drip: ", 0), 0u);
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "more than one line";
  EXPECT_FALSE(HoldsControl(o.err)) << o.err;
  EXPECT_FALSE(HoldsRawBidi(o.err)) << o.err;
}

const std::string Red = "/x/\x1B[31mred\a";       // colours the terminal and rings its bell
const std::string Override = "/x/\xE2\x80\xAE";    // what follows reads right to left
const std::string Isolate = "\xE2\x81\xA6" "a\xE2\x81\xA9\xE2\x80\x8F";

INSTANTIATE_TEST_SUITE_P(
    FrontEnds, Says,
    ::testing::Values(
#ifdef DRIP_HAS_WINDOW
        // The inputs are read before the window is looked for: no display is needed to hear of them.
        ErrorCase{"window_font", {"--window", "--font", Red + ".psf"}, 2,
                  "drip: /x/^[[31mred^G.psf: No such file or directory\n"},
        ErrorCase{"window_screen_override", {"--window", "--screen", Override + "txt.ans"}, 2,
                  "drip: /x/\\u202etxt.ans: No such file or directory\n"},
#else
        ErrorCase{"window_missing", {"--window", "--font", Red + ".psf"}, 1,
                  "drip: --window: this drip was built without SDL2, which the window needs\n"},
#endif
        ErrorCase{"record_output", {"--record", Red + ".gif", "--seed", "1"}, 2,
                  "drip: /x/^[[31mred^G.gif: cannot write there (No such file or directory)\n"},
        ErrorCase{"record_screen_override", {"--record", "/x/a.png", "--screen", Override + "fig.txt"}, 2,
                  "drip: /x/\\u202efig.txt: No such file or directory\n"},
        ErrorCase{"record_name", {"--record", "a" + Isolate + ".txt"}, 2,
                  "drip: --record a\\u2066a\\u2069\\u200f.txt: the name must end in .gif (animation), .png "
                  "(still), .mp4 or .webm (video)\n"},
        ErrorCase{"terminal_screen", {"--screen", Red + ".txt"}, 1,
                  "drip: /x/^[[31mred^G.txt: No such file or directory\n"},
        ErrorCase{"terminal_screen_newline", {"--screen", "/x/a\nb"}, 1, "drip: /x/a^Jb: No such file or directory\n"},
        ErrorCase{"screensaver_screen_override", {"--screensaver", "--screen", Override + "txt.ans"}, 1,
                  "drip: /x/\\u202etxt.ans: No such file or directory\n"},
        ErrorCase{"check_flashes", {"--check-flashes", Red + ".webm"}, 2,
                  "drip: --check-flashes \"/x/^[[31mred^G.webm\": No such file or directory\n"},
        ErrorCase{"check_flashes_override", {"--check-flashes", Override + "mbew.gif"}, 2,
                  "drip: --check-flashes \"/x/\\u202embew.gif\": No such file or directory\n"},
        ErrorCase{"bad_value", {"--record", "a.gif", "--key-after", "1\x1B[2J"}, 2,
                  "drip: --key-after wants a number of seconds from 0 to 3600, not \"1^[[2J\"\n"},
        ErrorCase{"bad_word_override", {"--colour", "\xE2\x80\xAE" "eurt"}, 2,
                  "drip: unknown colour mode '\\u202eeurt' (auto, palette, truecolor or 256)\n"},
        ErrorCase{"unknown_option", {"--\x1B]0;x\a"}, 2, "drip: unknown option '--^[]0;x^G' (try --help)\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
