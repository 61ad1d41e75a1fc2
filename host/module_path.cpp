#include "host/module_path.h"

#include <limits.h>
#include <unistd.h>

namespace {

// The folder the running program is in, with its slash, from the kernel's
// own link to it; empty when there is none.
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  std::string program(path, static_cast<size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

std::string ModulePath(const char* module) {
  std::string folder = ProgramFolder();
  if (folder.empty()) return "";
  std::string beside = folder + module, installed = folder + DRIP_MODULE_FROM_PROGRAM "/" + module;
  return access(beside.c_str(), F_OK) == 0 ? beside : installed;
}
