/*
 * Loads the window's module at run time and calls its entry with the command line; a failure
 * before that call prints one line and returns 1.
 */
#include <dlfcn.h>
#include <stdio.h>

#include "host/module_path.h"
#include "window/window.h"

int PlayInWindow(const CommandLine& line) {
#ifdef DRIP_NO_WINDOW
  (void)line;
  fputs("drip: --window: this drip was built without SDL2, which the window needs\n", stderr);
  return 1;
#else
  std::string path = ModulePath(WindowModule);
  if (path.empty()) {
    fputs("drip: --window: cannot find the window's module: /proc/self/exe is not readable\n", stderr);
    return 1;
  }
  // RTLD_NOW resolves the module's functions here, so a missing one is reported through dlerror
  // instead of ending the program mid-show.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "drip: --window: cannot load the window: %s\n", Quoted(dlerror()).c_str());
    return 1;
  }
  auto play = reinterpret_cast<PlayInWindowFunction>(dlsym(module, WindowModuleEntry));
  if (!play) {
    fprintf(stderr, "drip: --window: %s is not drip's\n", Quoted(path).c_str());
    return 1;
  }
  return play(line);
#endif
}
