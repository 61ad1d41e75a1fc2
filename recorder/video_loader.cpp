#include <dlfcn.h>

#include "host/module_path.h"
#include "recorder/video_reader.h"
#include "recorder/video_writer.h"

namespace recorder {

namespace {

// The module is found from where the program itself is (ModulePath).
// It stays loaded for good, since the writers and readers it makes run its code.
void* ModuleEntry(const char* entry, std::string& error) {
#ifdef DRIP_NO_VIDEO
  (void)entry;
  return error = "video: this drip was built without its video module (DRIP_BUILD_VIDEO=OFF)", nullptr;
#else
  std::string path = ModulePath(VideoModule);
  if (path.empty()) return error = "video: cannot find the video module: the program cannot tell where it is", nullptr;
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
