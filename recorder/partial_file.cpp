#include "recorder/partial_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "host/ending_signals.h"
#include "host/signals.h"
#include "recorder/record_error.h"

namespace recorder {

namespace {

// The file being written, for the signal handler. The flag says the path is
// complete and the file exists; signals are held while either changes.
char Path[4096];
volatile sig_atomic_t HavePath = 0;

void RemoveOnSignal(int signal) {
  int saved = errno;
  if (HavePath) unlink(Path);
  HavePath = 0;
  // The handler is reset to the default action by now: raised again, the
  // signal ends the program as it would have, once this returns. A fault
  // that raised it faults again on return, to the same end.
  raise(signal);
  errno = saved;
}

// The crashes' handlers run on a stack of their own, so that a stack
// overflow still removes the file.
void Install(int signal, bool crash, sigset_t& caught_set, std::vector<std::pair<int, struct sigaction>>& caught) {
  sigset_t none;
  sigemptyset(&none);
  struct sigaction old;
  if (!InstallUnlessIgnored(signal, RemoveOnSignal, SA_RESETHAND | (crash ? SA_ONSTACK : 0), none, &old)) return;
  caught.push_back({signal, old});
  sigaddset(&caught_set, signal);
}

}  // namespace

// Every signal whose default action ends the program, SIGPIPE too.
PartialFile::PartialFile() {
  sigemptyset(&caught_set_);
  UseAlternateSignalStack();
  for (int s : CrashSignals) Install(s, true, caught_set_, caught_);
  Install(SIGPIPE, false, caught_set_, caught_);
  ForEachSentEndingSignal([&](int s) { Install(s, false, caught_set_, caught_); });
}

PartialFile::~PartialFile() {
  if (file_) fclose(file_);
  SignalsHeld held(caught_set_);
  Remove();
  for (auto& [s, old] : caught_) sigaction(s, &old, nullptr);
}

FILE* PartialFile::Create(const std::string& output) {
  size_t slash = output.rfind('/');
  std::string directory = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  std::string partial = directory + "." + base + ".partial-XXXXXX";
  if (partial.size() >= sizeof Path) throw BadInput{output + ": the path is too long"};
  struct stat info;
  if (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw BadInput{output + ": is a directory"};
  int fd;
  {
    SignalsHeld held(caught_set_);
    strcpy(Path, partial.c_str());
    fd = mkstemp(Path);
    HavePath = fd >= 0;
  }
  if (fd < 0) throw BadInput{output + ": cannot write there (" + strerror(errno) + ")"};
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    int error = errno;
    close(fd);
    Remove();
    throw BadInput{output + ": " + strerror(error)};
  }
  output_ = output;
  return file_;
}

const char* PartialFile::path() const { return Path; }

void PartialFile::Complete() {
  FILE* done = file_;
  file_ = nullptr;
  if (fflush(done) != 0 || ferror(done) || fsync(fileno(done)) != 0) {
    int code = errno;
    fclose(done);
    throw RecordFailure{output_ + ": " + strerror(code)};
  }
  if (fclose(done) != 0) throw RecordFailure{output_ + ": " + strerror(errno)};
  SignalsHeld held(caught_set_);
  if (rename(Path, output_.c_str()) != 0) throw RecordFailure{output_ + ": " + strerror(errno)};
  HavePath = 0;
}

void PartialFile::Remove() {
  if (HavePath) unlink(Path);
  HavePath = 0;
}

}  // namespace recorder
