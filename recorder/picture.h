// The raster's picture and its size, by the short names the writers use.
#pragma once
#include "raster/render.h"

namespace recorder {

using raster::Picture;
using raster::PictureColours;
using raster::PictureHeight;
using raster::PictureWidth;

}  // namespace recorder
