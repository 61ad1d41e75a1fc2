#include "player/renderer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/utf8.h"
#include "host/cp437.h"
#include "player/escapes.h"

namespace {

constexpr int Columns = ScreenColumns;
constexpr int Rows = ScreenRows;

using escape::AppendNumber;
using escape::AppendRgb;

// SGR colour codes of a text colour: terminal index with red and blue swapped.
int ForegroundCode(int colour) {
  int ansi = AnsiToVgaColour(colour & 7);
  return (colour & 8 ? escape::SgrBrightForeground : escape::SgrForeground) + ansi;
}
int BackgroundCode(int colour) { return escape::SgrBackground + AnsiToVgaColour(colour & 7); }

// Which of a glyph's colours a user can see: none of the foreground on a
// blank, none of the background under a full block.
struct Shows {
  bool fg, bg;
};
constexpr Shows BackgroundOnly{.fg = false, .bg = true}, ForegroundOnly{.fg = true, .bg = false},
    BothColours{.fg = true, .bg = true};
Shows WhatShows(uint8_t character) {
  if (character == 0x00 || character == 0x20 || character == 0xFF) return BackgroundOnly;
  if (character == 0xDB) return ForegroundOnly;
  return BothColours;
}
bool Erasable(uint8_t character) { return character == 0x00 || character == 0x20; }

int PackLevel(model::Rgb c) { return c.red << 12 | c.green << 6 | c.blue; }
model::Rgb UnpackLevel(int k) {
  return model::Rgb{static_cast<uint8_t>(k >> 12 & 63), static_cast<uint8_t>(k >> 6 & 63),
                    static_cast<uint8_t>(k & 63)};
}

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

}  // namespace

Renderer::Renderer(const TerminalSetup& setup) : setup_(setup) {
  for (int code = 0; code < 256; ++code) {
    GlyphText& glyph = glyph_text_[code];
    glyph.length = static_cast<uint8_t>(utf8::Encode(Cp437ToUnicode(static_cast<uint8_t>(code)), glyph.bytes));
  }
  // The terminal's palette starts as the user's own colours.
  for (int c = 0; c < 16; ++c) {
    sent_known_[c] = setup_.known[c];
    const Rgb8& k = setup_.colour[c];
    sent_[c] = model::Rgb{Level6(k.red), Level6(k.green), Level6(k.blue)};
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
    if (Level6(k.red) == level.red && Level6(k.green) == level.green && Level6(k.blue) == level.blue)
      return k;
  }
  return Rgb8{Level8(level.red), Level8(level.green), Level8(level.blue)};
}

int Renderer::PenColour(int colour, const model::Frame& frame) const {
  if (setup_.mode == ColourMode::Palette) return colour;
  if (setup_.mode == ColourMode::Cube256) return cube_[colour];
  return PackLevel(frame.colours[colour]);
}

// In the 256-colour tier, each text colour's nearest of the cube and greys for this frame.
void Renderer::MatchCube(const model::Frame& frame) {
  if (setup_.mode != ColourMode::Cube256) return;
  for (int c = 0; c < 16; ++c) cube_[c] = NearestXterm256(ToTerminal(frame.colours[c]));
}

void Renderer::Move(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  if (column == 0 && cursor_column_ >= 0 && row == cursor_row_ + 1 && row < setup_.rows) {
    out += escape::NextLine;  // never a scroll: the row below is in the window
  } else if (row == cursor_row_ && cursor_column_ >= 0 && column > cursor_column_) {
    escape::AppendCursorForward(out, column - cursor_column_);
  } else {
    escape::AppendCursorTo(out, row, column);
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void Renderer::SetPen(int fg, int bg, std::string& out) {
  bool set_fg = fg >= 0 && fg != pen_fg_, set_bg = bg >= 0 && bg != pen_bg_;
  if (!set_fg && !set_bg) return;
  out += escape::Csi;
  if (set_fg) {
    AppendPenColour(fg, Plane::Foreground, out);
    pen_fg_ = fg;
  }
  if (set_bg) {
    if (set_fg) out += ';';
    AppendPenColour(bg, Plane::Background, out);
    pen_bg_ = bg;
  }
  out += escape::SgrEnd;
}

void Renderer::AppendPenColour(int colour, Plane plane, std::string& out) {
  bool foreground = plane == Plane::Foreground;
  if (setup_.mode == ColourMode::Palette) {
    AppendNumber(out, foreground ? ForegroundCode(colour) : BackgroundCode(colour));
    return;
  }
  if (setup_.mode == ColourMode::Cube256) {
    out += foreground ? escape::SgrForeground256 : escape::SgrBackground256;
    AppendNumber(out, colour);
    return;
  }
  out += foreground ? escape::SgrForegroundRgb : escape::SgrBackgroundRgb;
  // The last few colours' "R;G;B", by level: a frame has at most seventeen.
  PenText& text = pen_text_[(static_cast<uint32_t>(colour) * 2654435761u) >> 26];
  if (text.level != colour) {
    std::string rgb;
    AppendRgb(rgb, ToTerminal(UnpackLevel(colour)));
    text.level = colour;
    text.length = static_cast<uint8_t>(rgb.size());
    rgb.copy(text.text, rgb.size());
  }
  out.append(text.text, text.length);
}

int Renderer::BlankRun(const model::Frame& frame, int i, int bg) const {
  int n = 0;
  for (int j = i; j % Columns != 0 || j == i; ++j, ++n) {
    uint8_t character = frame.text[2 * j];
    if (!Erasable(character) || pens_[frame.text[2 * j + 1] >> 4 & 7] != bg) break;
  }
  return n;
}

// Beyond the 80x25 the window shows the border: in the default background
// where the terminal lets us set it, else painted in the border's colour; in
// the 256-colour cube where a 24-bit colour would not do (palette mode: drawn
// with the nearest of the sixteen the show changes; tmux: each cell erased in
// one costs memory).
void Renderer::DrawMargins(const model::Frame& frame, std::string& out) {
  if (setup_.columns <= Columns && setup_.rows <= Rows) return;
  if (setup_.border_as_background) {
    out += escape::ResetPen;
  } else if (setup_.mode != ColourMode::Truecolour || !setup_.erase_in_colour) {
    escape::AppendPenOnBackground256(out, NearestXterm256(ToTerminal(frame.border)));
  } else {
    escape::AppendPenOnBackgroundRgb(out, ToTerminal(frame.border));
  }
  ClearOutside(out, !setup_.border_as_background);
}

// Erases everything right of and below the 80x25 in the current pen; where
// erasing does not fill with the pen's background and `coloured`, writes
// blanks instead.
void Renderer::ClearOutside(std::string& out, bool coloured) {
  pen_fg_ = pen_bg_ = -1;
  bool blanks = coloured && !setup_.erase_fills_background;
  auto clear_from = [&](int r, int column) {
    Move(r, column, out);
    if (!blanks) {
      out += escape::EraseToLineEnd;
      return;
    }
    out.append(static_cast<size_t>(setup_.columns - column), ' ');
    cursor_column_ = -1;  // at the right edge, waiting to wrap: placed anew
  };
  if (setup_.columns > Columns)
    for (int r = 0; r < Rows; ++r) clear_from(r, Columns);
  // Row by row: urxvt erases the rows below with ED in the wrong colour.
  for (int r = Rows; r < setup_.rows; ++r) clear_from(r, 0);
}

void Renderer::DrawCursor(const model::Frame& frame, std::string& out) {
  if (frame.cursor_visible) {
    Move(frame.cursor_row, frame.cursor_column, out);
    if (cursor_shown_ != 1) out += escape::ShowCursor;
    cursor_shown_ = 1;
  } else if (cursor_shown_ != 0) {
    out += escape::HideCursor;
    cursor_shown_ = 0;
  }
}

void Renderer::Draw(const model::Frame& frame, std::string& out) {
  size_t start = out.size();
  if (setup_.synchronized) out += escape::BeginSync;
  size_t body = out.size();
  bool full = !painted_;
  if (full) {
    out += escape::ResetPen;
    pen_fg_ = pen_bg_ = -1;
    cursor_row_ = cursor_column_ = -1;
    cursor_shown_ = -1;
  }
  if (setup_.mode == ColourMode::Palette) SendPalette(frame, out);
  MatchCube(frame);
  bool border_changed = !border_known_ || !(border_ == frame.border);
  border_ = frame.border;
  border_known_ = true;
  if (border_changed && setup_.border_as_background && !setup_.linux_console)
    escape::AppendSetBackground(out, ToTerminal(frame.border));
  if (full || (border_changed && !setup_.border_as_background && !setup_.linux_console))
    DrawMargins(frame, out);
  DrawCells(frame, full, out);
  DrawCursor(frame, out);
  painted_ = true;

  if (out.size() == body) {
    out.resize(start);
    return;
  }
  if (setup_.synchronized) out += escape::EndSync;
}

void Renderer::SendPalette(const model::Frame& frame, std::string& out) {
  escape::PaletteSet set(out, setup_.palette_together && !setup_.linux_console);
  for (int c = 0; c < 16; ++c) {
    model::Rgb level = frame.colours[c];
    if (sent_known_[c] && sent_[c] == level) continue;
    int ansi = AnsiToVgaColour(c);
    if (setup_.linux_console) escape::AppendSetConsoleColour(out, ansi, ToTerminal(level));
    else set.Add(ansi, ToTerminal(level));
    sent_[c] = level;
    sent_known_[c] = true;
  }
  set.End();
}

// Every cell whose glyph or visible colours changed; runs of blanks by ECH
// where that is shorter and the terminal erases in colour at no cost.
void Renderer::DrawCells(const model::Frame& frame, bool full, std::string& out) {
  // The same text in the same pen colours draws nothing: most frames while the colours cycle.
  bool by_level = setup_.mode != ColourMode::Palette;
  if (!full && memcmp(text_, frame.text, sizeof text_) == 0 &&
      (!by_level || memcmp(levels_, frame.colours, sizeof levels_) == 0))
    return;
  memcpy(text_, frame.text, sizeof text_);
  memcpy(levels_, frame.colours, sizeof levels_);
  bool can_erase = setup_.erase_fills_background && (setup_.erase_in_colour || setup_.mode != ColourMode::Truecolour);
  for (int c = 0; c < 16; ++c) pens_[c] = PenColour(c, frame);
  int run_end = 0;  // where the last run of blanks found ends: each cell in it starts the rest
  for (int i = 0; i < model::TextBytes / 2; ++i) {
    uint8_t character = frame.text[2 * i];
    uint8_t attribute = frame.text[2 * i + 1] & 0x7F;
    Shows shows = WhatShows(character);
    int fg = shows.fg ? pens_[attribute & 15] : -1;
    int bg = shows.bg ? pens_[attribute >> 4 & 7] : -1;
    if (!full && glyph_[i] == character && fg_[i] == fg && bg_[i] == bg) continue;
    int row = i / Columns, column = i % Columns;
    Move(row, column, out);
    int run = 0;
    if (can_erase && Erasable(character)) run = i < run_end ? run_end - i : BlankRun(frame, i, bg);
    run_end = i + run;
    int ech_cost = 3 + Digits(run) + (column + run < Columns ? 3 + Digits(run) : 0);
    if (run > 1 && ech_cost < run) {
      SetPen(-1, bg, out);
      escape::AppendEraseCharacters(out, run);
      for (int j = i; j < i + run; ++j) {
        glyph_[j] = frame.text[2 * j];
        fg_[j] = -1;
        bg_[j] = bg;
      }
      i += run - 1;
      continue;
    }
    SetPen(fg, bg, out);
    out.append(glyph_text_[character].bytes, glyph_text_[character].length);
    glyph_[i] = character;
    fg_[i] = fg;
    bg_[i] = bg;
    ++cursor_column_;
    // At the right edge of an 80-column window the cursor waits to wrap: place it anew.
    if (cursor_column_ >= setup_.columns) cursor_column_ = -1;
  }
}

void Renderer::HandBack(const model::Frame& last, std::string& out) {
  Draw(last, out);
  if (setup_.synchronized) out += escape::BeginSync;
  out += escape::ResetPen;
  ClearOutside(out);
  Move(last.cursor_row, last.cursor_column, out);
  out += escape::ShowCursor;
  cursor_shown_ = 1;
  if (setup_.synchronized) out += escape::EndSync;
}
