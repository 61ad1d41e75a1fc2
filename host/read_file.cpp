/*
 * Reads a descriptor in pieces of up to 64 KiB, appending to the caller's string until the end, an
 * error or the cap. ReadWholeFile opens the path, drains it through ReadToEnd, and has ReadError
 * word a failure.
 */
#include "host/read_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

ReadStatus ReadOnce(int fd, size_t limit, std::string& out) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR ? ReadStatus::More : ReadStatus::Failed;
  if (n == 0) return ReadStatus::End;
  out.append(buffer, static_cast<size_t>(n));
  // Checked after the append, so out can end up to one buffer over the limit; text it held before
  // the call counts too.
  return out.size() > limit ? ReadStatus::TooLarge : ReadStatus::More;
}

ReadStatus ReadToEnd(int fd, size_t limit, std::string& out) {
  ReadStatus status;
  while ((status = ReadOnce(fd, limit, out)) == ReadStatus::More) {
  }
  return status;
}

std::string ReadError(const std::string& name, ReadStatus status, size_t limit, const char* what) {
  if (status != ReadStatus::TooLarge) return name + ": " + strerror(errno);
  // 1048576 reads as 1 MiB, 1500000 stays in bytes.
  const bool mib = limit >= (1 << 20) && limit % (1 << 20) == 0;
  return name + ": too large for " + what + " (over " + std::to_string(mib ? limit >> 20 : limit) +
         (mib ? " MiB)" : " bytes)");
}

bool ReadWholeFile(const std::string& path, size_t limit, const char* what, std::string& out, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ReadError(path, ReadStatus::Failed, limit, what);
    return false;
  }
  struct stat info;
  const bool directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  const ReadStatus status = directory ? ReadStatus::Failed : ReadToEnd(fd, limit, out);
  if (directory)
    error = path + ": is a directory";
  else if (status != ReadStatus::End)
    error = ReadError(path, status, limit, what);
  // Closed only once the message is made, as close may change errno.
  close(fd);
  return status == ReadStatus::End;
}
