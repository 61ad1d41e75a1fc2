// Control strings: the escape sequences that carry text (colour replies, a
// terminal's name) and run until BEL or ST; and text made safe to print in a
// message, where control characters must not reach the terminal.
#pragma once
#include <string>
#include <string_view>

// Whether ESC and then `c` opens a control string: OSC (]), DCS (P), APC (_),
// PM (^) or SOS (X). Only these 7-bit forms are read: the one-byte C1 forms
// would be UTF-8 continuation bytes or CP437 glyphs in what we parse.
constexpr bool IsStringIntroducer(char c) { return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X'; }

// `text` with every control character shown, never sent: C0 and DEL as ^@
// to ^_ and ^? (ESC is ^[), C1 characters and bytes that are not UTF-8 as
// \xNN, the bidirectional embeddings, overrides, isolates and marks
// (U+202A to U+202E, U+2066 to U+2069, U+200E, U+200F, U+061C) as \u202e.
// Printable UTF-8 stays as it is.
std::string VisibleText(std::string_view text);
