// drip's one voice: how a message reaches the user, and the exit codes the
// program ends with. Every front end says its problems through Say, so that
// each is "drip: " and exactly one line, whatever a file name or a value
// held (control and bidirectional characters are shown, never obeyed).
#pragma once
#include <string>
#include <string_view>

// What drip's exit code tells.
enum class ExitCode : int {
  Fine = 0,      // done; or the video --check-flashes read passes
  Failed = 1,    // the show, the terminal, the window or the recording failed; or the video fails the check
  BadInput = 2,  // a command line, a value or a file that cannot be used
};

constexpr int ExitStatus(ExitCode code) { return static_cast<int>(code); }

// "drip: MESSAGE\n", the message through VisibleText: one line, nothing in it
// reaching the terminal as a control.
std::string MessageLine(std::string_view message);

// Writes the message's line on stderr; returns `code` as the exit status.
int Say(std::string_view message, ExitCode code);
