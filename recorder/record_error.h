// What stops a recording early: bad input, said with exit code 2 (a command
// line that does not fit, a file that cannot be read or written, a recording
// too large), or a failure of the recording itself, exit code 1.
#pragma once
#include <string>

namespace recorder {

struct BadInput {
  std::string message;
};

struct RecordFailure {
  std::string message;
};

}  // namespace recorder
