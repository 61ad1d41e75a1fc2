#include "player/renderer.h"

#include <stdio.h>

#include "host/cp437.h"

namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendHex(std::string& out, Rgb8 c) {
  char hex[8];
  snprintf(hex, sizeof hex, "%02x%02x%02x", c.red, c.green, c.blue);
  out += hex;
}

// SGR colour codes of a text colour: terminal index with red and blue swapped.
int ForegroundCode(int colour) {
  int ansi = AnsiToVgaColour(colour & 7);
  return colour & 8 ? 90 + ansi : 30 + ansi;
}
int BackgroundCode(int colour) { return 40 + AnsiToVgaColour(colour & 7); }

void AppendRgb(std::string& out, Rgb8 c) {
  AppendNumber(out, c.red);
  out += ';';
  AppendNumber(out, c.green);
  out += ';';
  AppendNumber(out, c.blue);
}

}  // namespace

Renderer::Renderer(const TerminalSetup& setup) : setup_(setup) {
  // The terminal's palette starts as the user's own colours.
  for (int c = 0; c < 16; ++c) {
    sent_known_[c] = setup_.known[c];
    const Rgb8& k = setup_.colour[c];
    sent_[c] = model::Rgb{LevelTo6(k.red), LevelTo6(k.green), LevelTo6(k.blue)};
  }
}

void Renderer::Invalidate() {
  painted_ = false;
  border_known_ = false;
  for (bool& known : sent_known_) known = false;
}

void Renderer::Resize(int columns, int rows) {
  setup_.columns = columns;
  setup_.rows = rows;
  Invalidate();
}

// A DAC colour as the terminal should show it: the user's exact colour where
// the level is one of theirs, so the fade ends on their palette to the bit.
Rgb8 Renderer::ToTerminal(model::Rgb level) const {
  for (int c = 0; c < 16; ++c) {
    if (!setup_.known[c]) continue;
    const Rgb8& k = setup_.colour[c];
    if (LevelTo6(k.red) == level.red && LevelTo6(k.green) == level.green && LevelTo6(k.blue) == level.blue)
      return k;
  }
  return Rgb8{LevelTo8(level.red), LevelTo8(level.green), LevelTo8(level.blue)};
}

void Renderer::Move(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  if (row == cursor_row_ && cursor_column_ >= 0 && column > cursor_column_) {
    out += "\x1B[";
    if (column - cursor_column_ > 1) AppendNumber(out, column - cursor_column_);
    out += 'C';
  } else {
    out += "\x1B[";
    if (row > 0 || column > 0) AppendNumber(out, row + 1);
    if (column > 0) {
      out += ';';
      AppendNumber(out, column + 1);
    }
    out += 'H';
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void Renderer::SetPen(uint8_t attribute, const model::Frame& frame, std::string& out) {
  int fg = attribute & 15, bg = attribute >> 4 & 7;
  size_t start = out.size();
  out += "\x1B[";
  bool first = true;
  auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  if (setup_.mode == ColourMode::Palette) {
    if (!pen_known_ || fg != pen_fg_) {
      separate();
      AppendNumber(out, ForegroundCode(fg));
    }
    if (!pen_known_ || bg != pen_bg_) {
      separate();
      AppendNumber(out, BackgroundCode(bg));
    }
    pen_fg_ = fg;
    pen_bg_ = bg;
  } else {
    model::Rgb f = frame.colours[fg], b = frame.colours[bg];
    if (!pen_known_ || !(f == pen_fg_rgb_)) {
      separate();
      out += "38;2;";
      AppendRgb(out, ToTerminal(f));
    }
    if (!pen_known_ || !(b == pen_bg_rgb_)) {
      separate();
      out += "48;2;";
      AppendRgb(out, ToTerminal(b));
    }
    pen_fg_rgb_ = f;
    pen_bg_rgb_ = b;
  }
  pen_known_ = true;
  if (first) out.resize(start);
  else out += 'm';
}

// Beyond the 80x25 the window shows the border: in the default background
// where the terminal lets us set it, else painted in the border's colour.
void Renderer::DrawMargins(const model::Frame& frame, std::string& out) {
  if (setup_.columns <= Columns && setup_.rows <= Rows) return;
  if (setup_.border_as_background) {
    out += "\x1B[0m";
  } else {
    out += "\x1B[0;48;2;";
    AppendRgb(out, ToTerminal(frame.border));
    out += 'm';
  }
  ClearOutside(out);
}

// Erases everything right of and below the 80x25 in the current pen.
void Renderer::ClearOutside(std::string& out) {
  pen_known_ = false;
  if (setup_.columns > Columns) {
    for (int r = 0; r < Rows; ++r) {
      Move(r, Columns, out);
      out += "\x1B[K";
    }
  }
  if (setup_.rows > Rows) {
    Move(Rows, 0, out);
    out += "\x1B[J";
  }
}

void Renderer::DrawCursor(const model::Frame& frame, std::string& out) {
  if (frame.cursor_visible) {
    Move(frame.cursor_row, frame.cursor_column, out);
    if (cursor_shown_ != 1) out += "\x1B[?25h";
    cursor_shown_ = 1;
  } else if (cursor_shown_ != 0) {
    out += "\x1B[?25l";
    cursor_shown_ = 0;
  }
}

void Renderer::Draw(const model::Frame& frame, std::string& out) {
  size_t start = out.size();
  if (setup_.synchronized) out += "\x1B[?2026h";
  size_t body = out.size();
  bool full = !painted_;
  if (full) {
    out += "\x1B[0m";
    pen_known_ = false;
    cursor_row_ = cursor_column_ = -1;
    cursor_shown_ = -1;
  }

  if (setup_.mode == ColourMode::Palette) {
    for (int c = 0; c < 16; ++c) {
      model::Rgb level = frame.colours[c];
      if (sent_known_[c] && sent_[c] == level) continue;
      int ansi = AnsiToVgaColour(c);
      if (setup_.linux_console) {
        out += "\x1B]P";
        out += "0123456789abcdef"[ansi];
        AppendHex(out, ToTerminal(level));
      } else {
        out += "\x1B]4;";
        AppendNumber(out, ansi);
        out += ";#";
        AppendHex(out, ToTerminal(level));
        out += '\a';
      }
      sent_[c] = level;
      sent_known_[c] = true;
    }
  }
  bool border_changed = !border_known_ || !(border_ == frame.border);
  border_ = frame.border;
  border_known_ = true;
  if (border_changed && setup_.border_as_background && !setup_.linux_console) {
    out += "\x1B]11;#";
    AppendHex(out, ToTerminal(frame.border));
    out += '\a';
  }
  if (full || (border_changed && !setup_.border_as_background && !setup_.linux_console))
    DrawMargins(frame, out);

  for (int i = 0; i < model::TextBytes / 2; ++i) {
    uint8_t character = frame.text[2 * i];
    uint8_t attribute = frame.text[2 * i + 1] & 0x7F;
    bool changed = full || text_[2 * i] != character;
    if (setup_.mode == ColourMode::Palette) {
      changed = changed || text_[2 * i + 1] != attribute;
    } else {
      model::Rgb f = frame.colours[attribute & 15], b = frame.colours[attribute >> 4 & 7];
      changed = changed || !(fg_[i] == f) || !(bg_[i] == b);
      fg_[i] = f;
      bg_[i] = b;
    }
    text_[2 * i] = character;
    text_[2 * i + 1] = attribute;
    if (!changed) continue;
    int row = i / Columns, column = i % Columns;
    Move(row, column, out);
    SetPen(attribute, frame, out);
    AppendUtf8(out, Cp437ToUnicode(character));
    ++cursor_column_;
    // At the right edge of an 80-column window the cursor waits to wrap: place it anew.
    if (cursor_column_ >= setup_.columns) cursor_row_ = cursor_column_ = -1;
  }
  DrawCursor(frame, out);
  painted_ = true;

  if (out.size() == body) {
    out.resize(start);
    return;
  }
  if (setup_.synchronized) out += "\x1B[?2026l";
}

void Renderer::HandBack(const model::Frame& last, std::string& out) {
  Draw(last, out);
  if (setup_.synchronized) out += "\x1B[?2026h";
  out += "\x1B[0m";
  ClearOutside(out);
  Move(last.cursor_row, last.cursor_column, out);
  out += "\x1B[?25h";
  cursor_shown_ = 1;
  if (setup_.synchronized) out += "\x1B[?2026l";
}
