// `drip` in a terminal: the show on the real-time model, drawn where the user is.
#pragma once
#include "run/settings.h"

// Plays the show, or the screensaver's shows, as the settings say; returns
// the exit code. Errors found before anything is drawn are one line on
// stderr and a non-zero code.
int Play(const run::Settings& settings);
