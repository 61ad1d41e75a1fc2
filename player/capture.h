// Where the screen the user had comes from.
#pragma once
#include <stdint.h>

#include <string>

#include "host/screen_text.h"

enum class ScreenSource { File, Pipe, Tmux, Console, Blank };

const char* ScreenSourceName(ScreenSource source);

// Text the user gave: a --screen file, else (where `read_stdin`) what is
// piped into standard input; `source` says which, Blank when neither. False
// with an error when it cannot be read or is no text.
bool LoadGivenScreen(const std::string& path, bool read_stdin, uint8_t cells[ScreenTextBytes],
                     ScreenSource& source, std::string& error);

// The window's own text: the tmux pane we run in (or, as tmux's lock
// command, the pane of the locked client whose terminal out_fd is), else the
// Linux virtual console behind out_fd, else a blank screen. `note` says why, for after the
// show, when tmux was there but did not answer in time.
ScreenSource CaptureWindow(int out_fd, const Rgb8* palette, uint8_t cells[ScreenTextBytes], std::string& note);

// The Linux virtual console's text when `tty` names one: ttyN in `devices`
// (the system's are in /dev) has its cells in vcsaN there and their characters
// in vcsuN. False, with `cells` left blank, where there is none to read.
bool CaptureConsole(const char* tty, const std::string& devices, uint8_t cells[ScreenTextBytes]);

// Runs a program with no input and returns what it printed; false when it
// could not run, failed or did not finish within limit_ms (then it is killed
// and `timed_out` set).
bool RunForOutput(const char* const argv[], int limit_ms, std::string& output, bool& timed_out);
