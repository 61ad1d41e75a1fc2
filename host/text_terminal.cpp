#include "host/text_terminal.h"

#include <string.h>

#include <algorithm>

#include "common/utf8.h"
#include "host/control_string.h"
#include "host/text_width.h"

namespace {

constexpr uint8_t BlankAttribute = 0x07;
constexpr int RowBytes = ScreenColumns * 2;
// The parameters of one control sequence kept, as terminals keep a few dozen;
// sub-parameters (38:2:id:r:g:b) of one parameter.
constexpr size_t MaxParameters = 32;
constexpr size_t MaxSubParameters = 8;

// The rows of the screen in a ring, so that a scroll moves no cells, and a
// row erased whole kept as its attribute until something is written in it:
// whatever the input, a byte of it costs at most about a row's work.
class Rows {
 public:
  Rows() { std::fill(std::begin(blank_), std::end(blank_), BlankAttribute); }

  // The row's cells, ready to be written.
  uint8_t* Cells(int row) {
    int i = Index(row);
    if (blank_[i] >= 0) {
      Fill(cells_[i], 0, ScreenColumns - 1, static_cast<uint8_t>(blank_[i]));
      blank_[i] = -1;
    }
    return cells_[i];
  }
  void Blank(int row, uint8_t attribute) { blank_[Index(row)] = attribute; }
  void ScrollUp() {
    top_ = Index(1);
    Blank(ScreenRows - 1, BlankAttribute);
  }
  void CopyOut(uint8_t* cells) {
    for (int r = 0; r < ScreenRows; ++r) memcpy(cells + r * RowBytes, Cells(r), RowBytes);
  }

  // Spaces in `attribute` from column `from` to `to`.
  static void Fill(uint8_t* row, int from, int to, uint8_t attribute) {
    for (int c = from; c <= to; ++c) {
      row[2 * c] = ' ';
      row[2 * c + 1] = attribute;
    }
  }

 private:
  int Index(int row) const { return top_ + row < ScreenRows ? top_ + row : top_ + row - ScreenRows; }

  uint8_t cells_[ScreenRows][RowBytes];
  int16_t blank_[ScreenRows];  // the attribute of a row that is all spaces, or -1
  int top_ = 0;
};

// The parameters of a control sequence, each with its sub-parameters; -1 where none was given.
struct Parameters {
  int value[MaxParameters][MaxSubParameters];
  size_t subs[MaxParameters];
  size_t count = 1;

  Parameters() {
    value[0][0] = -1;
    subs[0] = 1;
  }
  int First(size_t i) const { return value[i][0]; }
  int Arg(size_t i, int fallback) const { return i >= count || value[i][0] < 0 ? fallback : value[i][0]; }
};

// A small terminal that the text is printed on.
class TextTerminal {
 public:
  TextTerminal(bool grid, const Rgb8* palette) : grid_(grid), palette_(palette) {}

  void CopyOut(uint8_t* cells) { rows_.CopyOut(cells); }

  bool Run(std::string_view s, bool is_utf8, std::string& error) {
    for (size_t p = 0; p < s.size();) {
      uint8_t b = static_cast<uint8_t>(s[p]);
      if (b == 0) {
        error = "not a text file (it holds NUL bytes)";
        return false;
      }
      if (b == 0x1B) {
        size_t n = Escape(s, p);
        if (n == 0) {
          error = "an escape sequence is cut off at the end";
          return false;
        }
        p += n;
        continue;
      }
      if (b < 0x20) {
        Control(b);
        ++p;
        continue;
      }
      if (!is_utf8) {
        if (b != 0x7F) Put(b, false);
        ++p;
        continue;
      }
      utf8::Decoded d = utf8::Decode(s.data() + p, s.size() - p);
      if (d.status != utf8::Status::Ok) {  // a stray byte in UTF-8 text: take it as CP437
        Put(b, false);
        ++p;
        continue;
      }
      p += d.length;
      char32_t c = d.character;
      if (c == 0x7F || (c >= 0x80 && c < 0xA0) || IsZeroWidth(c)) continue;
      Put(CellGlyph(c), IsWide(c));
    }
    return true;
  }

 private:
  // The attribute text is written in now, worked out once each time the colours change.
  uint8_t CurrentAttribute() const {
    int fg = fg_, bg = bg_;
    if (bold_ && fg_basic_ && fg < 8) fg |= 8;
    if (reverse_) {
      int old_fg = fg;
      fg = bg;
      bg = Background(old_fg);
    }
    return static_cast<uint8_t>(bg << 4 | fg);
  }

  void Set(int row, int column, uint8_t character) {
    if (row < 0 || row >= ScreenRows || column < 0 || column >= ScreenColumns) return;
    uint8_t* cell = rows_.Cells(row) + column * 2;
    cell[0] = character;
    cell[1] = attribute_;
  }

  void ScrollUp() { rows_.ScrollUp(); }

  // A new line; on a printed stream the bottom scrolls only once something is written below it.
  void LineFeed() {
    wrap_pending_ = false;
    column_ = 0;
    if (grid_) {
      ++row_;
      return;
    }
    if (row_ == ScreenRows) ScrollUp();
    else ++row_;
  }

  void Put(uint8_t character, bool wide) {
    int width = wide ? 2 : 1;
    if (grid_) {
      for (int i = 0; i < width; ++i) Set(row_, column_ + i, i ? ' ' : character);
      column_ += width;
      return;
    }
    if (wrap_pending_ || column_ + width > ScreenColumns) LineFeed();
    if (row_ == ScreenRows) {
      ScrollUp();
      row_ = ScreenRows - 1;
    }
    for (int i = 0; i < width; ++i) Set(row_, column_ + i, i ? ' ' : character);
    column_ += width;
    if (column_ >= ScreenColumns) {
      column_ = ScreenColumns - 1;
      wrap_pending_ = true;
    }
  }

  void Control(uint8_t b) {
    switch (b) {
      case '\n': case '\v': case '\f': LineFeed(); break;
      case '\r': column_ = 0; wrap_pending_ = false; break;
      case '\b': if (column_ > 0) --column_; wrap_pending_ = false; break;
      case '\t':
        if (!wrap_pending_) column_ = std::min(ScreenColumns - 1, (column_ / 8 + 1) * 8);
        break;
      default: break;  // bell and the rest show nothing
    }
  }

  int Row() const { return std::min(row_, ScreenRows - 1); }

  void MoveTo(int row, int column) {
    row_ = std::max(0, std::min(row, ScreenRows - 1));
    column_ = std::max(0, std::min(column, ScreenColumns - 1));
    wrap_pending_ = false;
  }

  // Columns past the line's end are none: the cursor may stand beyond it.
  void Erase(int row, int from, int to) {
    to = std::min(to, ScreenColumns - 1);
    if (from > to) return;
    if (from == 0 && to == ScreenColumns - 1) rows_.Blank(row, attribute_);
    else Rows::Fill(rows_.Cells(row), from, to, attribute_);
  }

  // Length of the escape sequence at p, 0 when the text ends inside it.
  size_t Escape(std::string_view s, size_t p) {
    if (p + 1 >= s.size()) return 0;
    char kind = s[p + 1];
    if (kind == '[') return Csi(s, p);
    if (IsStringIntroducer(kind)) {
      for (size_t q = p + 2; q < s.size(); ++q) {
        if (s[q] == '\a') return q + 1 - p;
        if (s[q] == '\x1B') return q + 1 < s.size() ? q + 2 - p : 0;
      }
      return 0;
    }
    if (kind == '7') saved_row_ = Row(), saved_column_ = column_;
    if (kind == '8') MoveTo(saved_row_, saved_column_);
    // Intermediate bytes (charset selection and the like), then one final byte.
    size_t q = p + 1;
    while (q < s.size() && s[q] >= 0x20 && s[q] <= 0x2F) ++q;
    if (q >= s.size()) return 0;
    return q + 1 - p;
  }

  size_t Csi(std::string_view s, size_t p) {
    size_t q = p + 2;
    bool private_leader = q < s.size() && s[q] >= 0x3C && s[q] <= 0x3F;
    Parameters params;
    // Parameters past the first few are read and dropped, as terminals do,
    // so that one long sequence costs no memory of its own.
    bool kept = true;
    for (; q < s.size(); ++q) {
      char c = s[q];
      if (c >= '0' && c <= '9') {
        if (!kept) continue;
        int& v = params.value[params.count - 1][params.subs[params.count - 1] - 1];
        v = std::min(9999, (v < 0 ? 0 : v) * 10 + (c - '0'));
      } else if (c == ';') {
        kept = params.count < MaxParameters;
        if (kept) {
          params.value[params.count][0] = -1;
          params.subs[params.count++] = 1;
        }
      } else if (c == ':') {
        size_t& subs = params.subs[params.count - 1];
        kept = kept && subs < MaxSubParameters;
        if (kept) params.value[params.count - 1][subs++] = -1;
      } else if (c >= 0x40 && c <= 0x7E) {
        break;
      } else if (c < 0x20) {
        // A control inside a sequence acts and the sequence goes on.
        if (c == 0x1B) return q - p > 0 ? q - p : 0;
        Control(static_cast<uint8_t>(c));
      }
    }
    if (q >= s.size()) return 0;
    bool intermediate = false;
    for (size_t i = p + 2; i < q; ++i)
      if (s[i] >= 0x20 && s[i] <= 0x2F) intermediate = true;
    if (!private_leader && !intermediate) Command(s[q], params);
    return q + 1 - p;
  }

  void Command(char final, const Parameters& params) {
    int n = std::max(1, params.Arg(0, 1));
    switch (final) {
      case 'm': Sgr(params); break;
      case 'A': MoveTo(Row() - n, column_); break;
      case 'B': case 'e': MoveTo(Row() + n, column_); break;
      case 'C': case 'a': MoveTo(Row(), column_ + n); break;
      case 'D': MoveTo(Row(), column_ - n); break;
      case 'E': MoveTo(Row() + n, 0); break;
      case 'F': MoveTo(Row() - n, 0); break;
      case 'G': case '`': MoveTo(Row(), n - 1); break;
      case 'd': MoveTo(n - 1, column_); break;
      case 'H': case 'f': MoveTo(std::max(1, params.Arg(0, 1)) - 1, std::max(1, params.Arg(1, 1)) - 1); break;
      case 's': saved_row_ = Row(); saved_column_ = column_; break;
      case 'u': MoveTo(saved_row_, saved_column_); break;
      case 'J': {
        int mode = params.Arg(0, 0);
        int row = Row();
        if (mode == 0) {
          Erase(row, column_, ScreenColumns - 1);
          for (int r = row + 1; r < ScreenRows; ++r) Erase(r, 0, ScreenColumns - 1);
        } else if (mode == 1) {
          for (int r = 0; r < row; ++r) Erase(r, 0, ScreenColumns - 1);
          Erase(row, 0, column_);
        } else {
          for (int r = 0; r < ScreenRows; ++r) Erase(r, 0, ScreenColumns - 1);
        }
        break;
      }
      case 'K': {
        int mode = params.Arg(0, 0);
        if (mode == 0) Erase(Row(), column_, ScreenColumns - 1);
        else if (mode == 1) Erase(Row(), 0, column_);
        else Erase(Row(), 0, ScreenColumns - 1);
        break;
      }
      default: break;
    }
  }

  // An extended colour (5;n or 2;r;g;b) starting at params[i], as separate
  // parameters or as sub-parameters; returns how many parameters it used.
  size_t ExtendedColour(const Parameters& params, size_t i, bool background) {
    int values[MaxSubParameters];
    size_t count = 0, used = 1;
    if (params.subs[i] > 1) {
      for (size_t k = 1; k < params.subs[i]; ++k) values[count++] = params.value[i][k];
    } else {
      for (size_t j = i + 1; j < params.count && count < 4; ++j) {
        values[count++] = params.First(j);
        ++used;
        if (values[0] == 5 && count == 2) break;
        if (values[0] != 2 && values[0] != 5) break;
      }
    }
    if (count == 0) return used;
    Rgb8 colour;
    if (values[0] == 5 && count >= 2) {
      colour = Xterm256(std::max(0, std::min(255, values[1])));
      if (values[1] >= 0 && values[1] < 16) {
        int c = AnsiToVgaColour(values[1]);
        SetColour(background, c, true);
        return used;
      }
    } else if (values[0] == 2 && count >= 4) {
      // The colour-space id is optional: 2;r;g;b or 2:id:r:g:b.
      size_t base = count >= 5 ? 2 : 1;
      auto channel = [&](size_t k) {
        return static_cast<uint8_t>(std::max(0, std::min(255, values[base + k])));
      };
      colour = Rgb8{channel(0), channel(1), channel(2)};
    } else {
      return used;
    }
    SetColour(background, NearestTextColour(colour, background ? 8 : 16, palette_), false);
    return used;
  }

  // A background has eight colours: a bright one shows as its nearest.
  int Background(int c) const {
    return c < 8 ? c : NearestTextColour(palette_ ? palette_[c] : VgaTextColours[c], 8, palette_);
  }

  void SetColour(bool background, int c, bool basic) {
    if (background) {
      bg_ = Background(c);
    } else {
      fg_ = c;
      fg_basic_ = basic && c < 8;
    }
  }

  void Sgr(const Parameters& params) {
    for (size_t i = 0; i < params.count; ++i) {
      int v = std::max(0, params.First(i));
      if (v == 0) {
        fg_ = 7, bg_ = 0, bold_ = false, reverse_ = false, fg_basic_ = true;
      } else if (v == 1) {
        bold_ = true;
      } else if (v == 22) {
        bold_ = false;
      } else if (v == 7) {
        reverse_ = true;
      } else if (v == 27) {
        reverse_ = false;
      } else if (v >= 30 && v <= 37) {
        SetColour(false, AnsiToVgaColour(v - 30), true);
      } else if (v == 39) {
        SetColour(false, 7, true);
      } else if (v >= 40 && v <= 47) {
        SetColour(true, AnsiToVgaColour(v - 40), true);
      } else if (v == 49) {
        SetColour(true, 0, true);
      } else if (v >= 90 && v <= 97) {
        SetColour(false, AnsiToVgaColour(v - 90) | 8, false);
      } else if (v >= 100 && v <= 107) {
        SetColour(true, AnsiToVgaColour(v - 100) | 8, false);
      } else if (v == 38 || v == 48) {
        i += ExtendedColour(params, i, v == 48) - 1;
      }
    }
    attribute_ = CurrentAttribute();
  }

  Rows rows_;
  bool grid_;
  const Rgb8* palette_;
  int row_ = 0, column_ = 0;
  int saved_row_ = 0, saved_column_ = 0;
  bool wrap_pending_ = false;
  int fg_ = 7, bg_ = 0;
  bool fg_basic_ = true, bold_ = false, reverse_ = false;
  uint8_t attribute_ = BlankAttribute;
};

}  // namespace

bool PrintOnTextTerminal(std::string_view bytes, TextEncoding encoding, TextLayout layout, const Rgb8* palette,
                         uint8_t cells[ScreenTextBytes], std::string& error) {
  TextTerminal terminal(layout == TextLayout::Grid, palette);
  bool ok = terminal.Run(bytes, encoding == TextEncoding::Utf8, error);
  terminal.CopyOut(cells);
  return ok;
}
