// What the player's tests look for on a terminal's screen, and the shell
// helpers the tests that drive tmux and GNU screen share.
#pragma once
#include <stdint.h>

#include <string>

#include "vterm_screen.h"

// Row `r` of the artwork as the terminal shows it, both halves in UTF-8.
std::string ArtRow(int r);
// A credit line's text (its first byte is its length).
std::string Credit(const uint8_t* line);
// The slide-in is over: the artwork stands on rows 2..21.
bool ArtworkInPlace(VtermScreen& s);
// Without trailing blanks and line ends.
std::string RightTrimmed(std::string s);
// What a shell command prints on its standard output.
std::string Capture(const std::string& command);
// One word for sh, whatever it holds.
std::string Quote(const std::string& s);
