// From what the terminal said to how the show is drawn in it and given back.
#pragma once
#include <string>

#include "platform/model/machine.h"
#include "host/command_line.h"
#include "player/query.h"
#include "player/renderer.h"

// Palette mode where all sixteen colours answered (or on the Linux console),
// else 24-bit colour; `choice` overrides.
TerminalSetup SetupFor(const TerminalReport& report, ColourChoice choice, bool linux_console, int columns,
                       int rows);

// What gives the terminal back the colours the player may have changed,
// exactly as the terminal reported them (reset where it reported nothing).
std::string RestoreColours(const TerminalSetup& setup, const TerminalReport& report);

// The user's colours into the DAC entries behind the sixteen text colours.
void LoadUserPalette(model::Machine& machine, const TerminalSetup& setup);
