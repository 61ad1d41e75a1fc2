/*
 * Fills a text screen with a fixed DOS directory listing, one string a row from the top.
 */
#include "host/sample_screen.h"

void SampleScreen(uint8_t cells[ScreenTextBytes]) {
  static const char* const Lines[] = {
      "C:\\>dir",
      "",
      " Volume in drive C has no label",
      " Directory of C:\\",
      "",
      "GAMES        <DIR>     03-14-94   9:12a",
      "WORK         <DIR>     03-14-94   9:13a",
      "AUTOEXEC BAT        212 04-02-94   4:51p",
      "CONFIG   SYS        146 04-02-94   4:50p",
      "DRIP     COM      4,109 06-21-94  11:38p",
      "README   TXT      2,337 06-21-94  11:40p",
      "NOTES    TXT        918 05-30-94   7:05p",
      "        7 file(s)          7,722 bytes",
      "                      21,315,584 bytes free",
      "",
      "C:\\>drip",
  };
  ClearScreenText(cells);
  int row = 0;
  for (const char* line : Lines) {
    // A cell is two bytes and only the first, the character, is set; the second stays as
    // ClearScreenText left it. Columns past the edge are cut, but rows are not checked.
    for (int column = 0; line[column] && column < ScreenColumns; ++column)
      cells[(row * ScreenColumns + column) * 2] = static_cast<uint8_t>(line[column]);
    ++row;
  }
}
