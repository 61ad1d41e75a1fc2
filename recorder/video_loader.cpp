#include <dlfcn.h>

#include "recorder/video_writer.h"

namespace recorder {

// The module is found through the program's run path: beside it in the build,
// in drip's library folder once installed. It stays loaded for good, since
// the writers it makes run its code.
std::unique_ptr<VideoWriter> OpenVideo(const std::string& path, VideoFormat format, std::string& error) {
#ifdef DRIP_NO_VIDEO
  (void)path, (void)format;
  return error = "video: this drip was built without its video encoders (DRIP_BUILD_VIDEO=OFF)", nullptr;
#endif
  void* module = dlopen(VideoModule, RTLD_NOW | RTLD_LOCAL);
  if (!module) return error = std::string("video: cannot load the encoders: ") + dlerror(), nullptr;
  auto open = reinterpret_cast<OpenVideoFunction>(dlsym(module, VideoModuleEntry));
  if (!open) return error = std::string("video: ") + VideoModule + " is not drip's", nullptr;
  return std::unique_ptr<VideoWriter>(open(path, format, error));
}

}  // namespace recorder
