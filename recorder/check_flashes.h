// `drip --check-flashes FILE`: the flashes of a video counted as WCAG 2.3.1
// counts them (flash/flashes.h), read through the video module.
#pragma once
#include "host/command_line.h"

// Exit codes: it passes, it fails, or the file cannot be read as a video.
constexpr int FlashesPass = 0, FlashesFail = 1, FlashesUnreadable = 2;

// Reads the video the command line names, prints the report on stdout (an
// unreadable file gets a one-line error on stderr) and returns the exit code.
int CheckFlashes(const CommandLine& line);
