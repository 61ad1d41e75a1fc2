// From what the terminal said to how the show is drawn in it and given back.
#pragma once
#include <stdlib.h>

#include <string>

#include "platform/model/machine.h"
#include "host/command_line.h"
#include "player/query.h"
#include "player/renderer.h"

// The program's environment, asked for a variable's value (nullptr: not set).
using Environment = char* (*)(const char* name);

// The Linux console's colour map: sixteen times red, green and blue; false
// where fd is no console.
using ColourMapReader = bool (*)(int fd, unsigned char map[48]);
bool ReadColourMap(int fd, unsigned char map[48]);

// The Linux console's palette into `report`, as `read_map` gives it.
bool ReadConsolePalette(int fd, TerminalReport& report, ColourMapReader read_map = ReadColourMap);

// Whether the terminal draws with the colours an OSC 4 gives it; some store
// them (and report them back) but go on drawing with their own.
bool DrawsWithGivenColours(const TerminalReport& report, Environment environment);
// Whether answers not given in time may still come, as late as the end of
// the run: GNU screen answers the attributes itself at once and passes the
// colour questions on to the terminal it runs in.
bool MayAnswerLate(const TerminalReport& report, Environment environment = getenv);

// Likewise for the default background an OSC 11 gives it.
bool DrawsGivenBackground(const TerminalReport& report, Environment environment);

// Whether this is GNU screen's blanker program: screen runs it outside its
// windows (STY set, WINDOW not), passes what it writes straight to the user's
// terminal and kills it at the first byte that terminal sends, so a reply to
// a question would end it at once.
bool InScreenBlanker(Environment environment = getenv);

// Palette mode where all sixteen colours answered, a colour set was read
// back as set and the terminal draws with the colours it is given (or on
// the Linux console); else 24-bit colour where that is known to show, else
// the 256-colour palette's cube and greys; `choice` overrides. A frame's
// colours go in one OSC 4 where two set together read back as set. The border
// is the default background only where the terminal told that background
// and took a new one, so that it can be given back exactly.
TerminalSetup SetupFor(const TerminalReport& report, ColourChoice choice, bool linux_console, int columns,
                       int rows, Environment environment = getenv);

// What gives the terminal back the colours the player may have changed,
// exactly as the terminal reported them, in a form every terminal takes
// (reset where it reported nothing and palette mode was asked for).
std::string RestoreColours(const TerminalSetup& setup, const TerminalReport& report);

// The user's colours into the DAC entries behind the sixteen text colours.
void LoadUserPalette(model::Machine& machine, const TerminalSetup& setup);
