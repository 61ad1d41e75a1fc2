#include "host/module_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

// The folder the running program is in, with its slash: from the kernel's
// own link to it, or where /proc is missing (a chroot) from the name it was
// started by, made absolute; empty when neither is there.
std::string ProgramFolder() {
  char path[PATH_MAX];
  std::string program;
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length > 0 && static_cast<size_t>(length) < sizeof path) {
    program.assign(path, static_cast<size_t>(length));
  } else {
    auto started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!started || !realpath(started, path)) return "";
    program = path;
  }
  return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

std::string ModulePath(const char* module) {
  std::string folder = ProgramFolder();
  if (folder.empty()) return "";
  std::string beside = folder + module, installed = folder + DRIP_MODULE_FROM_PROGRAM "/" + module;
  return access(beside.c_str(), F_OK) == 0 ? beside : installed;
}
