/*
 * Turns the command line into an Options value or a one-line error, to which main adds the
 * program's name. Two passes run over the arguments: the first looks only for --record and, on
 * finding it, returns at once, since main then hands argc and argv whole to the recorder; the
 * second reads left to right and stops at the first argument it cannot take. The help text is a
 * separate literal, so a new option has to be added in both places.
 */
#include "player/options.h"

#include <string.h>

namespace {

// The recorder's own options, which mean something only with --record.
const char* const RecorderOptions[] = {"--frame", "--seed", "--key-after", "--font", "--fps", "--hold"};

bool IsRecorderOption(const std::string& name) {
  for (const char* o : RecorderOptions)
    if (name == o) return true;
  return false;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  // Looked for before anything else, wherever it stands, so that the recorder's options are not
  // refused below when they come ahead of it, as in --fps 10 --record a.gif.
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--record") == 0 || strncmp(argv[i], "--record=", 9) == 0) {
      options.record = true;
      return true;
    }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg, value;
    bool inline_value = false;
    size_t equals = arg.find('=');
    // Split at the first '=' only: --screen=a=b gives the value a=b. A short option is not split,
    // so -h=1 stays whole and ends up as an unknown option.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      inline_value = true;
    }
    // Moves i past a separate value, so the loop does not read it again as an argument. An inline
    // value counts as given even when empty.
    auto take_value = [&]() {
      if (inline_value) return true;
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--screen") {
      if (!take_value()) return false;
      // An empty name is refused because an empty screen field stands for no file given.
      if (value.empty()) {
        error = "--screen needs a file name";
        return false;
      }
      options.screen = value;
    } else if (name == "--colour" || name == "--color") {
      if (!take_value()) return false;
      if (value == "auto") options.colour = ColourChoice::Auto;
      else if (value == "palette") options.colour = ColourChoice::Palette;
      else if (value == "truecolor" || value == "truecolour") options.colour = ColourChoice::Truecolour;
      else {
        error = "unknown colour mode '" + value + "' (auto, palette or truecolor)";
        return false;
      }
    } else if (IsRecorderOption(name)) {
      // The first pass would have returned had --record been there, so here it is missing.
      error = name + " needs --record";
      return false;
    } else if (arg.rfind("-", 0) == 0) {
      error = "unknown option '" + arg + "' (try --help)";
      return false;
    } else {
      error = "unexpected argument '" + arg + "' (try --help)";
      return false;
    }
  }
  return true;
}

std::string HelpText() {
  return
      "Usage: drip [--screen FILE] [--colour=auto|palette|truecolor]\n"
      "       drip --record FILE [--frame N] [--seed N] [--key-after SECONDS]\n"
      "            [--fps N] [--hold SECONDS] [--font FILE] [--screen FILE]\n"
      "\n"
      "Plays the show in this terminal: the text on screen melts away, an artwork\n"
      "slides in and its colours cycle until a key is pressed, then the prompt\n"
      "comes back below it. The show takes the top-left 80x25 of the window.\n"
      "\n"
      "The text that melts is, in this order: the --screen file; text piped into\n"
      "drip (ls -l | drip); the tmux pane drip runs in; the Linux console; or else\n"
      "a blank screen.\n"
      "\n"
      "  --screen FILE        melt this plain text or ANSI art (UTF-8 or CP437)\n"
      "  --colour MODE        auto (default), palette (the terminal's own sixteen\n"
      "                       colours, reprogrammed) or truecolor (24-bit colour)\n"
      "  --record FILE        render the show's frames into an image file instead\n"
      "                       of playing it; with --record also:\n"
      "    --frame N          for a .png: this frame instead of the last\n"
      "    --seed N           the random seed (time of day in BIOS ticks)\n"
      "    --key-after SECONDS  the key that ends the cycling, after SECONDS of it\n"
      "    --fps N            for a .gif: at most N frames a second (1..50)\n"
      "    --hold SECONDS     for a .gif: keep the last screen up this long\n"
      "    --font FILE        the glyphs, from an 8x16 PSF console font\n"
      "  --help               show this help and exit\n"
      "  --version            show the version and exit\n";
}
