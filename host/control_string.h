// Control strings: the escape sequences that carry text (colour replies, a
// terminal's name) and run until BEL or ST.
#pragma once

// Whether ESC and then `c` opens a control string: OSC (]), DCS (P), APC (_),
// PM (^) or SOS (X). Only these 7-bit forms are read: the one-byte C1 forms
// would be UTF-8 continuation bytes or CP437 glyphs in what we parse.
constexpr bool IsStringIntroducer(char c) { return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X'; }
