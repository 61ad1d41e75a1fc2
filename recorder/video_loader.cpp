#include <dlfcn.h>

#include "recorder/video_reader.h"
#include "recorder/video_writer.h"

namespace recorder {

namespace {

// The module is found through the program's run path: beside it in the build,
// in drip's library folder once installed. It stays loaded for good, since
// the writers and readers it makes run its code.
void* ModuleEntry(const char* entry, std::string& error) {
#ifdef DRIP_NO_VIDEO
  (void)entry;
  return error = "video: this drip was built without its video module (DRIP_BUILD_VIDEO=OFF)", nullptr;
#endif
  void* module = dlopen(VideoModule, RTLD_NOW | RTLD_LOCAL);
  if (!module) return error = std::string("video: cannot load the video module: ") + dlerror(), nullptr;
  void* found = dlsym(module, entry);
  if (!found) return error = std::string("video: ") + VideoModule + " is not drip's", nullptr;
  return found;
}

}  // namespace

std::unique_ptr<VideoWriter> OpenVideo(const std::string& path, const VideoKind& kind, std::string& error) {
  auto open = reinterpret_cast<OpenVideoFunction>(ModuleEntry(VideoModuleEntry, error));
  return std::unique_ptr<VideoWriter>(open ? open(path, kind, error) : nullptr);
}

std::unique_ptr<VideoReader> OpenVideoReader(const std::string& path, std::string& error) {
  auto open = reinterpret_cast<OpenVideoReaderFunction>(ModuleEntry(VideoReaderEntry, error));
  return std::unique_ptr<VideoReader>(open ? open(path, error) : nullptr);
}

}  // namespace recorder
