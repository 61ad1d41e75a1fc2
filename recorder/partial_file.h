// The file a recording is written into: an unnamed file in the output's
// folder, linked in only once complete, so that nothing is left however else
// the recording ends, by SIGKILL too. Where the file system has no unnamed
// files, a hidden one beside the output, renamed over it once complete, and
// removed by an error or by any signal that ends the program, a crash too.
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

  // Creates the file for `output`, for reading and writing, in the folder of
  // the file it names (a symbolic link's target), with that file's owner and
  // mode where it exists. Throws BadInput when it cannot, or when the output
  // exists and is not a regular file or a link to one.
  FILE* Create(const std::string& output);
  // Flushes it to the disk, puts it in the output's place and closes it;
  // throws RecordFailure when any of that fails.
  void Complete();

 private:
  int NamedFile();
  void LinkIn();
  void Remove();

  std::string output_, target_, folder_, base_;
  bool unnamed_ = false;
  FILE* file_ = nullptr;
  sigset_t caught_set_;
  std::vector<std::pair<int, struct sigaction>> caught_;
};

}  // namespace recorder
