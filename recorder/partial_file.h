// The file a recording is written into: hidden beside the output, renamed
// over it only once complete, and removed however else the recording ends,
// by an error or by any signal that ends the program, a crash too.
#pragma once
#include <signal.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

namespace recorder {

// One at a time: its signal handlers find the file through it.
class PartialFile {
 public:
  // From here on every signal that ends the program removes the file before
  // it does, except any the program was started with ignored (as nohup and
  // background jobs of scripts start it), which stay ignored.
  PartialFile();
  // Closes and removes the file, unless complete, and puts the signals back.
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Creates `.NAME.partial-XXXXXX` beside `output`, for writing; throws
  // BadInput when it cannot.
  FILE* Create(const std::string& output);
  // Where it is, for writers that open it by name.
  const char* path() const;
  // Flushes it to the disk, closes it and renames it over the output; throws
  // RecordFailure when any of that fails.
  void Complete();

 private:
  void Remove();

  std::string output_;
  FILE* file_ = nullptr;
  sigset_t caught_set_;
  std::vector<std::pair<int, struct sigaction>> caught_;
};

}  // namespace recorder
