// A picture as a PNG still.
#pragma once
#include <stdio.h>

#include <string>

#include "recorder/render.h"

namespace recorder {

bool WritePng(FILE* file, const Picture& picture, std::string& error);

}  // namespace recorder
