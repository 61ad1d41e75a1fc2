// Code page 437, the glyphs of the text screen, to and from Unicode.
#pragma once
#include <stdint.h>

#include <string>

// The Unicode character that shows the glyph of a CP437 code (0 shows blank).
char32_t Cp437ToUnicode(uint8_t code);
// The CP437 code whose glyph shows the character, or -1 when there is none.
int UnicodeToCp437(char32_t character);
// Appends the UTF-8 encoding of a character.
void AppendUtf8(std::string& out, char32_t character);
