// Flash, fade back to the user's palette, sign, and hand the screen back.
#include "intro/intro.h"
#include "platform/platform.h"

void RunClosing() {
  if (KeyWaiting()) TakeKey();
  FadeTowardColour(100, SavedPalette[60]);
  SetBorderColour(0);
  for (uint8_t i = 0; i < PaletteEntries; ++i) WorkPalette[i] = SavedPalette[i];
  FadeTowardPalette(100);
  HandBackScreen();
}

void HandBackScreen() {
  PutText(65, 21, 0x08, CreditLine1);
  PutText(65, 22, 0x08, CreditLine2);
  FillAttributes(1, 23, ScreenColumns, ScreenRows, 0x07);
  MoveCursor(1, 23);
  ShowCursor();
  ExitProgram(0);
}
