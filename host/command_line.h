// drip's command line, for playing and recording alike: one table of options,
// from which the parser, the error messages and the --help text all come.
// Free of POSIX, so that a front end without argv (a web page's query string)
// can set the same options by name through SetOption.
#pragma once
#include <stdint.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

// A GIF delay is whole hundredths of a second, two at the least.
constexpr int FastestGifFps = 50;

enum class ColourChoice { Auto, Palette, Truecolour };

// What the command line said; an option not given keeps its default.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool force = false;  // record even what will be larger than 1 GiB
  std::string record;  // not empty: record into this file instead of playing
  std::string screen;
  std::string font;
  ColourChoice colour = ColourChoice::Auto;
  std::optional<uint32_t> seed;
  std::optional<uint64_t> frame;
  std::optional<int> fps;
  std::optional<double> key_after;
  std::optional<double> hold;
  uint64_t given = 0;  // bit i: CommandLineOptions()[i] was given
};

// The kind of value an option takes, which also decides how it is checked.
enum class ValueKind {
  None,     // a switch: --help
  Text,     // any non-empty text: a file name, a mode
  Whole,    // a plain decimal whole number within [low, high]
  Seconds,  // a plain decimal number, a fraction allowed, within [low, high]
};

// Where an option makes sense.
enum class OptionUse { Always, Playing, Recording };

struct OptionInfo {
  const char* name;   // "--seed"
  const char* alias;  // another spelling, or nullptr
  ValueKind kind;
  const char* value;  // what the help calls the value: "N", "FILE"
  OptionUse use;
  uint64_t low, high;  // the accepted range, for Whole and Seconds
  const char* help;
  // Stores a checked value; false with a one-line error for one it refuses.
  bool (*store)(CommandLine& line, std::string_view text, uint64_t whole, double seconds, std::string& error);
};

std::span<const OptionInfo> CommandLineOptions();

// Sets one option by its name ("--seed" or its alias) from text as a user
// typed it; false with a one-line error naming the option and what it accepts.
bool SetOption(CommandLine& line, std::string_view name, std::string_view value, std::string& error);

// Parses argv[1..argc-1] and checks that the options fit together (recording
// options need --record, playing options refuse it). False with a one-line
// error, without the program's name.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error);

// True when the option with this name was on the command line.
bool Given(const CommandLine& line, std::string_view name);

// The --help text: usage, what drip does, then one option a line start.
std::string CommandLineHelp();
