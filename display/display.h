// Register and BIOS routines, the text screen writer and the random source.
// Everything the show does to the machine goes through these.
#pragma once
#include <stdint.h>

#include "platform/text_mode.h"

struct TextCell {
  uint8_t character;
  uint8_t attribute;
};


// Palette registers.
void SetDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacColour(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);

// Pacing.
void WaitRetrace();
void WaitTicks(uint16_t count);  // count x 10 microseconds

// Keyboard.
bool KeyWaiting();
void TakeKey();

// Border and cursor.
void SetBorderColour(uint8_t colour);
void SetCursorShape(uint8_t start, uint8_t end);
void ShowCursor();
void HideCursor();
void MoveCursor(uint8_t x, uint8_t y);  // 1-based column and row

// Text screen writer; positions are 1-based, strings length-prefixed.
void PutText(uint16_t x, uint16_t y, uint8_t attribute, const uint8_t* text);
void FillScreen(uint8_t attribute, uint8_t character);
void FillAttributes(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute);

// Random source: seeded once, then uniform draws in 0..n-1.
void SeedRandom(uint32_t seed);
uint16_t draw(uint16_t n);
void ResetRandomState();  // unseeded, as at program start
