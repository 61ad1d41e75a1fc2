// Flash, fade back to the user's palette, sign, and hand the screen back.
#include "intro/intro.h"
#include "platform/platform.h"

void RunClosing() {
  CloseWith([](DacColour colour) { FadeTowardColour(100, colour); }, [] { FadeTowardPalette(100); });
}

void HandBackScreen() {
  PutText(65, 21, 0x08, CreditLine1);
  PutText(65, 22, 0x08, CreditLine2);
  FillAttributes(1, 23, ScreenColumns, ScreenRows, 0x07);
  MoveCursor(1, 23);
  ShowCursor();
  ExitProgram(0);
}
