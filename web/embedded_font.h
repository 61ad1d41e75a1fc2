// The console font the recorder uses, built into the page (a browser has no font files to read).
#pragma once
#include "raster/font.h"

namespace raster_font {
const raster::Font& Font();
}
