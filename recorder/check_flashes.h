// `drip --check-flashes FILE`: the flashes of a video counted as WCAG 2.3.1
// counts them (flash/flashes.h), read through the video module.
#pragma once
#include "host/message.h"
#include "run/settings.h"

// Exit codes: it passes, it fails, or the file cannot be read as a video.
constexpr ExitCode FlashesPass = ExitCode::Fine, FlashesFail = ExitCode::Failed, FlashesUnreadable = ExitCode::BadInput;

// Reads the video the settings name, prints the report on stdout (an
// unreadable file gets a one-line error on stderr) and returns the exit code.
int CheckFlashes(const run::Settings& settings);
