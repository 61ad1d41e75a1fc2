// A picture as a PNG still.
#pragma once
#include <stdio.h>

#include <string>

#include "raster/render.h"

namespace recorder {

bool WritePng(FILE* file, const raster::Picture& picture, std::string& error);

}  // namespace recorder
