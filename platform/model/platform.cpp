// The platform calls, answered by the software PC.
#include "platform/platform.h"

#include "platform/model/in_scope.h"

using model::MachineInScope;

// The machine is looked up afresh on each call, so a nested scope takes effect at once; with no
// scope open, these calls throw ModelError.
void PortOut(uint16_t port, uint8_t value) { MachineInScope().PortOut(port, value); }
uint8_t PortIn(uint16_t port) { return MachineInScope().PortIn(port); }

void BiosSetCursorShape(uint8_t start, uint8_t end) { MachineInScope().SetCursorShape(start, end); }
void BiosSetCursorPosition(uint8_t row, uint8_t column) { MachineInScope().SetCursorPosition(row, column); }
void BiosSetBorderColour(uint8_t colour) { MachineInScope().SetBorder(colour); }

// Joins the two register halves: 100000 microseconds arrive as high 1, low 34464.
void BiosWait(uint16_t high, uint16_t low) { MachineInScope().Wait(static_cast<uint32_t>(high) << 16 | low); }
bool BiosKeyWaiting() { return MachineInScope().KeyWaiting(); }
uint16_t BiosReadKey() { return MachineInScope().ReadKey(); }

void TextPoke(uint16_t offset, uint8_t value) { MachineInScope().TextWrite(offset, value); }

void TextCopy(uint16_t offset, const void* source, uint16_t count) {
  model::Machine& m = MachineInScope();
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  // Going byte by byte logs each one as its own text write. The cast wraps the offset within 64
  // KB, so 65535 is followed by 0.
  for (uint16_t i = 0; i < count; ++i) m.TextWrite(static_cast<uint16_t>(offset + i), bytes[i]);
}

void TextFill(uint16_t offset, uint8_t value, uint16_t count) {
  model::Machine& m = MachineInScope();
  for (uint16_t i = 0; i < count; ++i) m.TextWrite(static_cast<uint16_t>(offset + i), value);
}

uint32_t TimeOfDay() { return MachineInScope().TimeOfDay(); }

// Control does not come back here, as the declaration promises, because Machine::Exit throws.
void ExitProgram(uint8_t code) { MachineInScope().Exit(code); }
