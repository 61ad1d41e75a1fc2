// `drip` in a terminal: the show on the real-time model, drawn where the user is.
#pragma once
#include "host/command_line.h"

// Plays the show; returns the exit code. Errors found before anything is
// drawn are one line on stderr and a non-zero code.
int Play(const CommandLine& options);
