// The only door from the show to the machine it runs on. One implementation
// per machine (platform/dos, platform/model), chosen at link time.
#pragma once
#include <stdint.h>

#include "platform/text_mode.h"

// I/O ports: one byte out, one byte in.
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);

// BIOS video services (int 10h).
void BiosSetCursorShape(uint8_t start, uint8_t end);      // AH=01h, CH=start, CL=end
void BiosSetCursorPosition(uint8_t row, uint8_t column);  // AH=02h, BH=0, DH=row, DL=column
void BiosSetBorderColour(uint8_t colour);                 // AX=1001h, BH=colour

// BIOS system and keyboard services.
void BiosWait(uint16_t high, uint16_t low);  // int 15h AH=86h, CX:DX microseconds
bool BiosKeyWaiting();                       // int 16h AH=01h: a keystroke is queued
uint16_t BiosReadKey();                      // int 16h AH=00h: AX = scan code, character

// Text memory, as offsets into segment B800h.
void TextPoke(uint16_t offset, uint8_t value);
void TextCopy(uint16_t offset, const void* source, uint16_t count);
void TextFill(uint16_t offset, uint8_t value, uint16_t count);

// Run time.
uint32_t TimeOfDay();                      // BIOS timer ticks since midnight
[[noreturn]] void ExitProgram(uint8_t code);  // int 21h AH=4Ch
