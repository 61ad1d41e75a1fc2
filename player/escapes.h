// Every escape sequence the player writes, named once: what the renderer
// draws with, what the player asks the terminal, and what gives the terminal
// back. The builders append to a string and allocate nothing beyond it, for
// the renderer's sake. Every OSC but the Linux console's ends in BEL, which
// all terminals take.
#pragma once
#include <stddef.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/rgb8.h"

namespace escape {

// Sequences made of others: `Joined<A, B>` is A's bytes then B's, worked out
// when compiling.
template <const std::string_view&... Parts>
struct Join {
  static constexpr std::array<char, (Parts.size() + ...)> bytes = [] {
    std::array<char, (Parts.size() + ...)> all{};
    size_t at = 0;
    ((std::copy(Parts.begin(), Parts.end(), all.begin() + at), at += Parts.size()), ...);
    return all;
  }();
};
template <const std::string_view&... Parts>
inline constexpr std::string_view Joined{Join<Parts...>::bytes.data(), Join<Parts...>::bytes.size()};

inline constexpr char Esc = '\x1B';
inline constexpr char Bel = '\a';
// CAN: the terminal drops whatever sequence it is in the middle of.
inline constexpr std::string_view Cancel = "\x18";
inline constexpr std::string_view Csi = "\x1B[";
inline constexpr std::string_view Osc = "\x1B]";

// The cursor.
inline constexpr std::string_view NextLine = "\r\n";  // CR LF: the next row's start (a scroll at the bottom)
inline constexpr std::string_view CursorHome = "\x1B[H";
inline constexpr std::string_view ShowCursor = "\x1B[?25h";
inline constexpr std::string_view HideCursor = "\x1B[?25l";

// Erasing, in the pen's background.
inline constexpr std::string_view EraseWindow = "\x1B[2J";
inline constexpr std::string_view EraseToLineEnd = "\x1B[K";

// SGR: CSI, parameters separated by ';', this final byte.
inline constexpr char SgrEnd = 'm';
inline constexpr std::string_view ResetPen = "\x1B[0m";
// The sixteen colours by terminal index (0..7), plain or bright.
inline constexpr int SgrForeground = 30, SgrBrightForeground = 90, SgrBackground = 40;
// An index of the 256-colour palette, or red;green;blue, follows these.
inline constexpr std::string_view SgrForeground256 = "38;5;", SgrBackground256 = "48;5;";
inline constexpr std::string_view SgrForegroundRgb = "38;2;", SgrBackgroundRgb = "48;2;";

// Synchronized output (mode 2026): the terminal shows a frame only once it is whole.
inline constexpr std::string_view BeginSync = "\x1B[?2026h";
inline constexpr std::string_view EndSync = "\x1B[?2026l";

// Questions to the terminal. Primary device attributes come last in every
// round: every terminal answers them, after whatever it answered before.
inline constexpr std::string_view AskSyncMode = "\x1B[?2026$p";  // DECRQM
inline constexpr std::string_view AskName = "\x1B[>q";            // XTVERSION
inline constexpr std::string_view AskSecondaryAttributes = "\x1B[>c";
inline constexpr std::string_view AskDeviceAttributes = "\x1B[c";
inline constexpr std::string_view AskBackground = "\x1B]11;?\a";  // OSC 11

// The Linux console's palette back to its boot colours.
inline constexpr std::string_view ResetConsolePalette = "\x1B]R";

// The window erased in the default colours, the cursor at its top left.
inline constexpr std::string_view ClearWindow = Joined<ResetPen, CursorHome, EraseWindow>;

// A number's decimal digits, without the allocation std::to_string makes.
void AppendNumber(std::string& out, int n);

// "rrggbb", in lower case.
void AppendHex(std::string& out, Rgb8 c);

// "#rrggbb": the form of a colour every terminal takes.
void AppendHashColour(std::string& out, Rgb8 c);

// An SGR colour's "red;green;blue".
void AppendRgb(std::string& out, Rgb8 c);

// SGR: the pen reset, on a background of the 256-colour palette's `index`,
// or of red;green;blue.
void AppendPenOnBackground256(std::string& out, int index);
void AppendPenOnBackgroundRgb(std::string& out, Rgb8 colour);

// CUP to a 0-based row and column, leaving out what is 1 by default.
void AppendCursorTo(std::string& out, int row, int column);

// CUF: `count` columns right, the count left out for one.
void AppendCursorForward(std::string& out, int count);

// ECH: `count` cells from the cursor on erased; the cursor stays.
void AppendEraseCharacters(std::string& out, int count);

// OSC 4 that sets colours of the terminal's palette: one sequence a colour,
// or, `together`, all of them in one (which not every terminal takes whole).
class PaletteSet {
 public:
  PaletteSet(std::string& out, bool together) : out_(out), together_(together) {}
  PaletteSet(const PaletteSet&) = delete;
  PaletteSet& operator=(const PaletteSet&) = delete;
  ~PaletteSet() { End(); }

  // The colour as "#rrggbb".
  void Add(int index, Rgb8 colour);
  // The colour in the form given.
  void Add(int index, std::string_view value);
  // Ends the sequence that holds them all, where one was begun.
  void End();

 private:
  void Pair(int index);
  void Close();

  std::string& out_;
  bool together_;
  bool open_ = false;
};

// OSC 4 asking for a colour of the palette.
void AppendAskColour(std::string& out, int index);

// OSC 104: a colour of the palette back to the terminal's own.
void AppendResetColour(std::string& out, int index);

// OSC 11: the default background, in the form given or as "#rrggbb".
void AppendSetBackground(std::string& out, std::string_view value);
void AppendSetBackground(std::string& out, Rgb8 colour);

// The Linux console's palette entry `index` (0..15) set: ESC ] P, one hex
// digit, rrggbb, no terminator.
void AppendSetConsoleColour(std::string& out, int index, Rgb8 colour);

}  // namespace escape
