// A terminal screen for tests: libvterm fed with the player's bytes, with the
// palette and default background that OSC 4 / OSC 11 leave behind.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/screen_text.h"

// A user's palette that is no VGA one, as a terminal reports it.
inline const std::vector<std::string> UserColourValues = {
    "rgb:2e2e/3434/3636", "rgb:cccc/0000/0000", "rgb:4e4e/9a9a/0606", "rgb:c4c4/a0a0/0000",
    "rgb:3434/6565/a4a4", "rgb:7575/5050/7b7b", "rgb:0606/9898/9a9a", "rgb:d3d3/d7d7/cfcf",
    "rgb:5555/5757/5353", "rgb:efef/2929/2929", "rgb:8a8a/e2e2/3434", "rgb:fcfc/e9e9/4f4f",
    "rgb:7272/9f9f/cfcf", "rgb:adad/7f7f/a8a8", "rgb:3434/e2e2/e2e2", "rgb:eeee/eeee/ecec"};
inline const std::string UserBackground = "rgb:1111/1212/1313";

struct VTerm;
struct VTermScreen;

struct CellColour {
  bool is_default = false;  // the terminal's default colour
  bool indexed = false;
  int index = -1;  // 0..255 when indexed
  Rgb8 rgb = {};   // when not indexed
};

class VtermScreen {
 public:
  // `specs` are the sixteen colours as the terminal would report them.
  VtermScreen(int columns, int rows, const std::vector<std::string>& specs, std::string background_value);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  // From now on only the first pair of an OSC 4 sets a colour, as in some terminals.
  void TakeFirstPairOnly() { first_pair_only_ = true; }

  // The characters of `count` cells from (row, column), 0-based, as UTF-8.
  std::string Text(int row, int column, int count) const;
  CellColour Foreground(int row, int column) const;
  CellColour Background(int row, int column) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursor_visible_; }

  // The palette entry and the default background as the terminal holds them now.
  const std::string& PaletteValue(int index) const { return palette_[index]; }
  const std::string& BackgroundValue() const { return background_; }
  Rgb8 PaletteColour(int index) const;
  Rgb8 DefaultBackground() const;

  // Handlers for libvterm.
  void Osc(std::string_view command);
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<std::string> initial_palette_, palette_;
  std::string initial_background_, background_;
  bool cursor_visible_ = true;
  bool first_pair_only_ = false;
};

// Whether two colour values as terminals write them (rgb:R/G/B, #RGB forms,
// any number of digits) are the same colour exactly, not just to 8 bits.
bool SameColour(const std::string& a, const std::string& b);

// Problems with how a stream of writes is cut: an escape sequence or UTF-8
// character split between writes, or a synchronized frame left open at the
// end of a write. Empty when there are none.
std::string StreamProblems(const std::vector<std::string>& writes);
