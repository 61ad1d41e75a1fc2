// The colour-cycling tables and the credits.
#include "intro/intro.h"

//                                       red           brown          yellow
const uint8_t CycleSlot[CycleSlots] = {4, 20, 62};
const DacColour CycleColour[CycleSlots] = {{63, 11, 21}, {21, 21, 21}, {63, 21, 21}};
const DacColour CycleLow[CycleSlots] = {{21, 0, 0}, {4, 20, 62}, {4, 20, 62}};
const DacColour CycleHigh[CycleSlots] = {{42, 63, 63}, {4, 20, 62}, {4, 20, 62}};
const CycleDelta CycleStart[CycleSlots] = {{+1, 0, 0}, {+1, 0, -1}, {-1, 0, +1}};

// The first byte, 16, counts the characters after it. The literal is split because the hex escape
// would otherwise take in the a, itself a hex digit; the c below likewise.
const uint8_t CreditLine1[] = "\x10" "ansi.vell.morvex";
const uint8_t CreditLine2[] = "\x10" "code.ryl.oskavel";
