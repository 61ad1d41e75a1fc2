/*
 * Loads the window's module at run time and hands the settings to its entry; each failure on the
 * way becomes one message and a Failed exit code.
 */
#include <dlfcn.h>
#include <stdio.h>

#include "host/command_line.h"
#include "host/message.h"
#include "host/module_path.h"
#include "window/window.h"

int PlayInWindow(const run::Settings& settings) {
#ifdef DRIP_NO_WINDOW
  (void)settings;
  return Say("--window: this drip was built without SDL2, which the window needs", ExitCode::Failed);
#else
  std::string path = ModulePath(WindowModule);
  if (path.empty())
    return Say("--window: cannot find the window's module: /proc/self/exe is not readable", ExitCode::Failed);
  // RTLD_NOW resolves the module's functions here, so a missing one is reported below instead of
  // ending the show midway.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return Say("--window: cannot load the window: " + Quoted(dlerror()), ExitCode::Failed);
  auto play = reinterpret_cast<PlayInWindowFunction>(dlsym(module, WindowModuleEntry));
  if (!play) return Say("--window: " + Quoted(path) + " is not drip's", ExitCode::Failed);
  return play(settings);
#endif
}
