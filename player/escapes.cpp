#include "player/escapes.h"

namespace escape {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

}  // namespace

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int at = sizeof digits;
  unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[--at] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) digits[--at] = '-';
  out.append(digits + at, sizeof digits - at);
}

void AppendHex(std::string& out, Rgb8 c) {
  const char hex[6] = {HexDigits[c.red >> 4],   HexDigits[c.red & 15],  HexDigits[c.green >> 4],
                       HexDigits[c.green & 15], HexDigits[c.blue >> 4], HexDigits[c.blue & 15]};
  out.append(hex, sizeof hex);
}

void AppendHashColour(std::string& out, Rgb8 c) {
  out += '#';
  AppendHex(out, c);
}

void AppendRgb(std::string& out, Rgb8 c) {
  AppendNumber(out, c.red);
  out += ';';
  AppendNumber(out, c.green);
  out += ';';
  AppendNumber(out, c.blue);
}

void AppendPenOnBackground256(std::string& out, int index) {
  out += Csi;
  out += "0;";
  out += SgrBackground256;
  AppendNumber(out, index);
  out += SgrEnd;
}

void AppendPenOnBackgroundRgb(std::string& out, Rgb8 colour) {
  out += Csi;
  out += "0;";
  out += SgrBackgroundRgb;
  AppendRgb(out, colour);
  out += SgrEnd;
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += Csi;
  if (row > 0 || column > 0) AppendNumber(out, row + 1);
  if (column > 0) {
    out += ';';
    AppendNumber(out, column + 1);
  }
  out += 'H';
}

void AppendCursorForward(std::string& out, int count) {
  out += Csi;
  if (count > 1) AppendNumber(out, count);
  out += 'C';
}

void AppendEraseCharacters(std::string& out, int count) {
  out += Csi;
  AppendNumber(out, count);
  out += 'X';
}

void AppendAskColour(std::string& out, int index) {
  out += Osc;
  out += "4;";
  AppendNumber(out, index);
  out += ";?";
  out += Bel;
}

void AppendResetColour(std::string& out, int index) {
  out += Osc;
  out += "104;";
  AppendNumber(out, index);
  out += Bel;
}

void AppendSetBackground(std::string& out, std::string_view value) {
  out += Osc;
  out += "11;";
  out += value;
  out += Bel;
}

void AppendSetBackground(std::string& out, Rgb8 colour) {
  out += Osc;
  out += "11;";
  AppendHashColour(out, colour);
  out += Bel;
}

void AppendSetConsoleColour(std::string& out, int index, Rgb8 colour) {
  out += Osc;
  out += 'P';
  out += HexDigits[index & 15];
  AppendHex(out, colour);
}

void PaletteSet::Add(int index, Rgb8 colour) {
  Pair(index);
  AppendHashColour(out_, colour);
  Close();
}

void PaletteSet::Add(int index, std::string_view value) {
  Pair(index);
  out_ += value;
  Close();
}

void PaletteSet::End() {
  if (open_) out_ += Bel;
  open_ = false;
}

void PaletteSet::Pair(int index) {
  if (open_) {
    out_ += ';';
  } else {
    out_ += Osc;
    out_ += "4;";
  }
  AppendNumber(out_, index);
  out_ += ';';
}

void PaletteSet::Close() {
  if (together_) open_ = true;
  else out_ += Bel;
}

}  // namespace escape
