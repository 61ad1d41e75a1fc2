// The text that melts when none is given: a short DOS prompt session that ends
// with the command starting the show.
#pragma once
#include <stdint.h>

#include "host/screen_text.h"

void SampleScreen(uint8_t cells[ScreenTextBytes]);
