// Where drip's modules (the video encoders, the window) are found: from where
// the program itself is, beside it in the build folder, in drip's library
// folder beside the installed one. Not through the run path, which a tool
// that wraps dlopen (the sanitizers) does not pass on.
#pragma once
#include <string>

// The path to load `module` ("drip-video.so") from; empty when the program
// cannot tell where it is (neither /proc/self/exe nor the name it was started
// by leads to it).
std::string ModulePath(const char* module);
