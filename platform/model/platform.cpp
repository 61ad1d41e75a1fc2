// The platform calls, answered by the software PC.
#include "platform/platform.h"

#include "platform/model/machine.h"

using model::Current;

// Current throws when no machine is attached, so none of these calls needs its own null check.
void PortOut(uint16_t port, uint8_t value) { Current()->PortOut(port, value); }
uint8_t PortIn(uint16_t port) { return Current()->PortIn(port); }

void BiosSetCursorShape(uint8_t start, uint8_t end) { Current()->SetCursorShape(start, end); }
void BiosSetCursorPosition(uint8_t row, uint8_t column) { Current()->SetCursorPosition(row, column); }
void BiosSetBorderColour(uint8_t colour) { Current()->SetBorder(colour); }

// The halves join as in CX:DX: high 1 and low 0 make 65536 microseconds.
void BiosWait(uint16_t high, uint16_t low) { Current()->Wait(static_cast<uint32_t>(high) << 16 | low); }
bool BiosKeyWaiting() { return Current()->KeyWaiting(); }
uint16_t BiosReadKey() { return Current()->ReadKey(); }

void TextPoke(uint16_t offset, uint8_t value) { Current()->TextWrite(offset, value); }

// Goes byte by byte through TextWrite, so each byte is logged and range-checked. The cast wraps
// the offset from 65535 to 0.
void TextCopy(uint16_t offset, const void* source, uint16_t count) {
  model::Machine* m = Current();
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  for (uint16_t i = 0; i < count; ++i) m->TextWrite(static_cast<uint16_t>(offset + i), bytes[i]);
}

void TextFill(uint16_t offset, uint8_t value, uint16_t count) {
  model::Machine* m = Current();
  for (uint16_t i = 0; i < count; ++i) m->TextWrite(static_cast<uint16_t>(offset + i), value);
}

// Returns a plain field that the clock does not advance, and logs no event.
uint32_t TimeOfDay() { return Current()->time_of_day; }

// Leaves by exception, so control does not return to the caller.
void ExitProgram(uint8_t code) { Current()->Exit(code); }
