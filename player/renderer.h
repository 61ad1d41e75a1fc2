// Draws the model's frames into a terminal: only what changed since the last
// frame, in the terminal's own sixteen colours, in 24-bit colour or in the
// 256-colour palette's cube and greys.
#pragma once
#include <stdint.h>

#include <string>

#include "host/screen_text.h"
#include "platform/model/machine.h"

// Cube256: the nearest of the 256-colour palette's cube and greys.
enum class ColourMode { Palette, Truecolour, Cube256 };

struct TerminalSetup {
  ColourMode mode = ColourMode::Palette;
  bool linux_console = false;        // palette through ESC ] P, no default background
  bool palette_together = false;     // all the colours a frame changes in one OSC 4
  bool synchronized = false;         // frames wrapped in mode 2026
  bool border_as_background = true;  // the border is the terminal's default background
  bool erase_in_colour = true;       // erasing in a 24-bit colour costs the terminal nothing
  bool erase_fills_background = true;  // erased cells take the pen's background (GNU screen: only with defbce on)
  int columns = ScreenColumns, rows = ScreenRows;  // the window
  // The terminal's colours behind the sixteen text colours, by text colour.
  bool known[16] = {};
  Rgb8 colour[16] = {};
};

class Renderer {
 public:
  explicit Renderer(const TerminalSetup& setup);

  // Appends what brings the terminal from the last frame to this one.
  void Draw(const model::Frame& frame, std::string& out);
  // The terminal's contents are lost (a resize, a stop): the next frame
  // repaints everything and sends the palette again.
  void Invalidate();
  void Resize(int columns, int rows);
  // After the last frame: the margins and the rows below the show back to the
  // default background, SGR reset, the cursor where the show left it, shown.
  void HandBack(const model::Frame& last, std::string& out);

  const TerminalSetup& Setup() const { return setup_; }

 private:
  Rgb8 ToTerminal(model::Rgb level) const;
  // A text colour as the pen knows it: its index in palette mode, its level
  // in truecolour, its colour of the 256 in that tier.
  int PenColour(int colour, const model::Frame& frame) const;
  void MatchCube(const model::Frame& frame);
  void Move(int row, int column, std::string& out);
  // Sets the pen's colours that show on the glyph (fg, bg: PenColour, -1 where they do not).
  void SetPen(int fg, int bg, std::string& out);
  enum class Plane { Foreground, Background };
  // One pen colour's SGR parameters (no CSI, no final m).
  void AppendPenColour(int colour, Plane plane, std::string& out);
  // Cells from i on along the row that ECH can draw: blank in background `bg`.
  int BlankRun(const model::Frame& frame, int i, int bg) const;
  void SendPalette(const model::Frame& frame, std::string& out);
  void DrawCells(const model::Frame& frame, bool full, std::string& out);
  void DrawMargins(const model::Frame& frame, std::string& out);
  void ClearOutside(std::string& out, bool coloured = false);
  void DrawCursor(const model::Frame& frame, std::string& out);

  TerminalSetup setup_;
  bool painted_ = false;          // the terminal shows the last frame drawn
  model::Rgb sent_[16] = {};      // the colours the terminal's palette holds
  bool sent_known_[16] = {};
  model::Rgb border_ = {};
  bool border_known_ = false;
  int cube_[16] = {};  // MatchCube's colours for the frame being drawn
  int pens_[16] = {};  // PenColour of each text colour for the frame being drawn
  // What each cell shows: its glyph, and its colours where they show (-1 where not).
  uint8_t glyph_[model::TextBytes / 2] = {};
  int fg_[model::TextBytes / 2] = {}, bg_[model::TextBytes / 2] = {};
  // The text and the sixteen colours the cells were last drawn from.
  uint8_t text_[model::TextBytes] = {};
  model::Rgb levels_[16] = {};
  // The terminal's pen (PenColour, -1 unknown), cursor and cursor visibility as we left them.
  int pen_fg_ = -1, pen_bg_ = -1;
  int cursor_row_ = -1, cursor_column_ = -1;
  int cursor_shown_ = -1;
  // A 24-bit pen colour's SGR parameters, worked out once per colour.
  struct PenText {
    int level = -1;  // PenColour
    uint8_t length = 0;
    char text[11];  // "255;255;255"
  };
  PenText pen_text_[64];  // by a hash of the level
  // Each CP437 glyph's UTF-8, encoded once.
  struct GlyphText {
    char bytes[4];
    uint8_t length;
  };
  GlyphText glyph_text_[256];
};
