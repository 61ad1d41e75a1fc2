// `drip --window`: the show in a window of its own on the model's real-time
// clock, drawn through the raster library and SDL; with --root or under
// xscreensaver, in the window handed over, again and again until killed.
// The window lives in a module of its own (drip-window.so), loaded only for
// --window, so that playing in a terminal or recording loads no SDL.
#pragma once
#include "run/settings.h"

// Loads the window's module and plays; returns the exit code, or ends by the
// signal that ended it. Errors found before a window opens are one line on
// stderr and a non-zero code.
int PlayInWindow(const run::Settings& settings);

// The module and the entry it exports, found from where the program is
// (host/module_path.h), as the video module is.
constexpr const char* WindowModule = "drip-window.so";
constexpr const char* WindowModuleEntry = "drip_play_in_window";
using PlayInWindowFunction = int (*)(const run::Settings& settings);
