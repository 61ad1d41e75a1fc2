/*
 * Escapes a message into one line for stderr.
 */
#include "host/message.h"

#include <stdio.h>

#include "host/control_string.h"

// A newline inside the message becomes ^J.
std::string MessageLine(std::string_view message) { return "drip: " + VisibleText(message) + "\n"; }

int Say(std::string_view message, ExitCode code) {
  fputs(MessageLine(message).c_str(), stderr);
  return ExitStatus(code);
}
