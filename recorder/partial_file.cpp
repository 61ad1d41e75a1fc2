#include "recorder/partial_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "host/ending_signals.h"
#include "host/signals.h"
#include "recorder/record_error.h"

namespace recorder {

namespace {

// The named file being written, for the signal handler. The flag says the
// path is complete and the file exists; signals are held while either changes.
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

// What an existing output is when it is not a file a recording can replace.
const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return S_ISREG(mode) ? nullptr : "is not a regular file";
}

// The file the output names, through any symbolic links; `found` says whether
// it exists and `info` then holds it. Throws BadInput for anything but a
// regular file, and for a link that leads nowhere.
std::string Target(const std::string& output, bool& found, struct stat& info) {
  found = stat(output.c_str(), &info) == 0;
  struct stat link;
  bool is_link = lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (!found && is_link) throw BadInput{output + ": is a symbolic link to nothing"};
  if (!found) return output;
  if (const char* what = NotAFile(info.st_mode)) throw BadInput{output + ": " + what};
  if (!is_link) return output;
  char resolved[PATH_MAX];
  if (!realpath(output.c_str(), resolved)) throw BadInput{output + ": " + strerror(errno)};
  return resolved;
}

// The unnamed file in `folder` that only a link makes visible; -1 where the
// file system cannot make one, or this process cannot name it to link it.
int UnnamedFile(const std::string& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The file takes the existing output's owner and mode where it can, and
// gives no one more than that had: a group it cannot keep gets nothing.
void TakeOwnerAndMode(int fd, bool existed, const struct stat& info) {
  if (!existed) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  mode_t mode = info.st_mode & 0777;
  if (fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
    mode &= ~static_cast<mode_t>(070);
  fchmod(fd, mode);
}

// A fresh hidden name beside the output: ".NAME.partial-XXXXXX".
std::string HiddenName(const std::string& folder, const std::string& base) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != sizeof random)
    for (unsigned char& r : random) r = static_cast<unsigned char>(rand());
  std::string name = folder + "." + base + ".partial-";
  for (unsigned char r : random) name += Letters[r % (sizeof Letters - 1)];
  return name;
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
  bool existed;
  struct stat info;
  target_ = Target(output, existed, info);
  size_t slash = target_.rfind('/');
  folder_ = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  base_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (folder_.size() + base_.size() + 16 >= sizeof Path) throw BadInput{output + ": the path is too long"};
  int fd = UnnamedFile(folder_);
  unnamed_ = fd >= 0;
  if (!unnamed_) fd = NamedFile();
  if (fd < 0) throw BadInput{output + ": cannot write there (" + strerror(errno) + ")"};
  TakeOwnerAndMode(fd, existed, info);
  file_ = fdopen(fd, "w+b");
  if (!file_) {
    int error = errno;
    close(fd);
    Remove();
    throw BadInput{output + ": " + strerror(error)};
  }
  output_ = output;
  return file_;
}

// Where the file system has no unnamed files: a hidden one beside the output.
int PartialFile::NamedFile() {
  std::string partial = folder_ + "." + base_ + ".partial-XXXXXX";
  SignalsHeld held(caught_set_);
  strcpy(Path, partial.c_str());
  int fd = mkostemp(Path, O_CLOEXEC);
  HavePath = fd >= 0;
  return fd;
}

void PartialFile::Complete() {
  if (fflush(file_) != 0 || ferror(file_) || fsync(fileno(file_)) != 0)
    throw RecordFailure{output_ + ": " + strerror(errno)};
  if (unnamed_) LinkIn();
  SignalsHeld held(caught_set_);
  if (HavePath && rename(Path, target_.c_str()) != 0) throw RecordFailure{output_ + ": " + strerror(errno)};
  HavePath = 0;
  FILE* done = file_;
  file_ = nullptr;
  if (fclose(done) != 0) throw RecordFailure{output_ + ": " + strerror(errno)};
}

// Names the unnamed file: as the output where there is none yet, else by a
// hidden name that Complete renames over it, so that it is replaced at once.
void PartialFile::LinkIn() {
  std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  for (int attempt = 0; errno == EEXIST && attempt < 100; ++attempt) {
    SignalsHeld held(caught_set_);
    strcpy(Path, HiddenName(folder_, base_).c_str());
    HavePath = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Path, AT_SYMLINK_FOLLOW) == 0;
    if (HavePath) return;
  }
  throw RecordFailure{output_ + ": " + strerror(errno)};
}

void PartialFile::Remove() {
  if (HavePath) unlink(Path);
  HavePath = 0;
}

}  // namespace recorder
