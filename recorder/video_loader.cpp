#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "recorder/video_reader.h"
#include "recorder/video_writer.h"

namespace recorder {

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

// The module is found from where the program itself is: beside it in the
// build, in drip's library folder beside the installed one. Not through the
// run path, which a tool that wraps dlopen (the sanitizers) does not pass on.
// It stays loaded for good, since the writers and readers it makes run its code.
void* ModuleEntry(const char* entry, std::string& error) {
#ifdef DRIP_NO_VIDEO
  (void)entry;
  return error = "video: this drip was built without its video module (DRIP_BUILD_VIDEO=OFF)", nullptr;
#else
  std::string folder = ProgramFolder();
  if (folder.empty()) return error = "video: cannot find the video module: /proc/self/exe is not readable", nullptr;
  std::string beside = folder + VideoModule, installed = folder + DRIP_MODULE_FROM_PROGRAM "/" + VideoModule;
  const std::string& path = access(beside.c_str(), F_OK) == 0 ? beside : installed;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return error = std::string("video: cannot load the video module: ") + dlerror(), nullptr;
  void* found = dlsym(module, entry);
  if (!found) return error = "video: " + path + " is not drip's", nullptr;
  return found;
#endif
}

}  // namespace

std::unique_ptr<VideoWriter> OpenVideo(int fd, const VideoKind& kind, std::string& error) {
  auto open = reinterpret_cast<OpenVideoFunction>(ModuleEntry(VideoModuleEntry, error));
  return std::unique_ptr<VideoWriter>(open ? open(fd, kind, error) : nullptr);
}

std::unique_ptr<VideoReader> OpenVideoReader(const std::string& path, std::string& error) {
  auto open = reinterpret_cast<OpenVideoReaderFunction>(ModuleEntry(VideoReaderEntry, error));
  return std::unique_ptr<VideoReader>(open ? open(path, error) : nullptr);
}

}  // namespace recorder
