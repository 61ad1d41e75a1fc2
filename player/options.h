// The command line of `drip`.
#pragma once
#include <string>

enum class ColourChoice { Auto, Palette, Truecolour };

struct Options {
  bool help = false;
  bool version = false;
  bool record = false;  // the whole command line goes to the recorder
  std::string screen;
  ColourChoice colour = ColourChoice::Auto;
};

// False with a one-line error for an unknown option or a bad value.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

std::string HelpText();
