/*
 * Plays the terminal for the tests: bytes go through libvterm, which keeps the cells and the
 * cursor, while the palette and default background are tracked here. Feed drives it all; during
 * that call libvterm calls back with the OSC sequences it does not handle itself and with cursor
 * visibility, and both land in the VtermScreen passed as user pointer. Colours are stored as the
 * text that was sent and parsed only when a test asks for them. Two helpers need no screen: one
 * compares colours written in different forms, the other looks through raw writes for sequences
 * cut short.
 */
#include "vterm_screen.h"

#include <vterm.h>

#include "host/cp437.h"
#include "player/query.h"

namespace {

int OnOsc(const char* command, size_t length, void* user) {
  static_cast<VtermScreen*>(user)->Osc(std::string_view(command, length));
  return 1;
}

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtermScreen*>(user)->SetCursorVisible(value->boolean);
  return 1;
}

const VTermParserCallbacks Fallbacks = {nullptr, nullptr, nullptr, nullptr, OnOsc, nullptr, nullptr};
VTermScreenCallbacks ScreenCallbacks() {
  VTermScreenCallbacks callbacks = {};
  callbacks.settermprop = OnTermProp;
  return callbacks;
}
// libvterm keeps a pointer to this table and does not copy it, so it must outlive the screens.
const VTermScreenCallbacks Callbacks = ScreenCallbacks();

// An indexed colour fills only index, any other only rgb. The default flag is separate for
// foreground and background, so the caller says which one the cell colour is.
CellColour Convert(const VTermColor& c, bool background) {
  CellColour out;
  out.is_default = background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c);
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.indexed = true;
    out.index = c.indexed.idx;
  } else {
    out.rgb = Rgb8{c.rgb.red, c.rgb.green, c.rgb.blue};
  }
  return out;
}

}  // namespace

VtermScreen::VtermScreen(int columns, int rows, const std::vector<std::string>& values,
                         std::string background_value)
    : initial_palette_(values), palette_(values), initial_background_(background_value),
      background_(background_value) {
  // Padded to 16 so that any index from 0 to 15 is valid in both; the initial copy is what OSC 104
  // goes back to.
  initial_palette_.resize(16);
  palette_.resize(16);
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &Callbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &Fallbacks, this);
  // The reset comes after the callbacks are set, so that the cursor visibility it establishes
  // reaches this object too.
  vterm_screen_reset(screen_, 1);
}

// screen_ belongs to vt_ and is freed with it.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

// Takes the sequence without its ESC ] and terminator. "4;1;#ff0000;2;#00ff00" gives code "4",
// then index 1 with "#ff0000", and after remove_prefix index 2 with "#00ff00".
void VtermScreen::Osc(std::string_view command) {
  // Gives -1 for empty text or a non-digit, which the callers' range checks then turn away.
  auto number = [](std::string_view s) {
    int n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return s.empty() ? -1 : n;
  };
  size_t semicolon = command.find(';');
  std::string_view code = command.substr(0, semicolon);
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : command.substr(semicolon + 1);
  if (code == "4") {
    // Pairs of index and colour.
    while (!rest.empty()) {
      size_t a = rest.find(';');
      if (a == std::string_view::npos) break;
      size_t b = rest.find(';', a + 1);
      int index = number(rest.substr(0, a));
      std::string_view value = rest.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
      if (index >= 0 && index < 16 && value != "?") palette_[index] = std::string(value);
      // With first_pair_only_ set, the rest of the list is dropped, as on a terminal that takes
      // one colour per OSC 4.
      if (b == std::string_view::npos || first_pair_only_) break;
      rest.remove_prefix(b + 1);
    }
  } else if (code == "104") {
    if (rest.empty()) palette_ = initial_palette_;
    int index = number(rest);
    if (index >= 0 && index < 16) palette_[index] = initial_palette_[index];
  } else if (code == "11" && rest != "?") {
    background_ = std::string(rest);
  } else if (code == "111") {
    background_ = initial_background_;
  }
}

std::string VtermScreen::Text(int row, int column, int count) const {
  std::string out;
  for (int c = column; c < column + count; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell);
    // A cell never written holds no character; a blank keeps the columns of the result aligned.
    if (cell.chars[0] == 0) out += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) AppendUtf8(out, cell.chars[i]);
  }
  return out;
}

CellColour VtermScreen::Foreground(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return Convert(cell.fg, false);
}

CellColour VtermScreen::Background(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return Convert(cell.bg, true);
}

int VtermScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtermScreen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

Rgb8 VtermScreen::PaletteColour(int index) const {
  Rgb8 c{};
  ParseColourValue(palette_[index], c);
  return c;
}

Rgb8 VtermScreen::DefaultBackground() const {
  Rgb8 c{};
  ParseColourValue(background_, c);
  return c;
}

namespace {

// Each channel as a fraction of its full scale: digits value and 16^digits - 1.
bool Fractions(const std::string& text, uint64_t (&value)[3], uint64_t (&scale)[3]) {
  std::vector<std::string> parts;
  if (text.rfind("rgb:", 0) == 0) {
    size_t start = 4;
    for (size_t slash; (slash = text.find('/', start)) != std::string::npos; start = slash + 1)
      parts.push_back(text.substr(start, slash - start));
    parts.push_back(text.substr(start));
  } else if (text.size() > 1 && text[0] == '#' && (text.size() - 1) % 3 == 0) {
    size_t n = (text.size() - 1) / 3;
    for (size_t i = 0; i < 3; ++i) parts.push_back(text.substr(1 + i * n, n));
  }
  if (parts.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    // Checked before stoull, which would throw on text without digits. Four digits at most also
    // keep the products in SameColour far below 64 bits.
    if (parts[i].empty() || parts[i].size() > 4 ||
        parts[i].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    value[i] = std::stoull(parts[i], nullptr, 16);
    scale[i] = (1ull << (4 * parts[i].size())) - 1;
  }
  return true;
}

}  // namespace

// Cross-multiplying compares the fractions without rounding: 80 and 8080 are equal, as 128 * 65535
// = 32896 * 255. Text that does not parse equals nothing, not even itself.
bool SameColour(const std::string& a, const std::string& b) {
  uint64_t va[3], sa[3], vb[3], sb[3];
  if (!Fractions(a, va, sa) || !Fractions(b, vb, sb)) return false;
  for (int i = 0; i < 3; ++i)
    if (va[i] * sb[i] != vb[i] * sa[i]) return false;
  return true;
}

// Returns the first problem, or "" for none. Each write is judged alone, so a sequence, character
// or synchronized frame may not run on into the next.
std::string StreamProblems(const std::vector<std::string>& writes) {
  for (size_t w = 0; w < writes.size(); ++w) {
    const std::string& s = writes[w];
    int open = 0;
    std::string where = "write " + std::to_string(w) + ": ";
    for (size_t p = 0; p < s.size();) {
      unsigned char b = static_cast<unsigned char>(s[p]);
      if (b == 0x1B) {
        if (p + 1 >= s.size()) return where + "ESC at the end";
        char kind = s[p + 1];
        size_t q;
        if (kind == '[') {
          q = p + 2;
          while (q < s.size() && !(s[q] >= 0x40 && s[q] <= 0x7E)) ++q;
          if (q >= s.size()) return where + "CSI cut off";
          std::string_view seq(s.data() + p, q + 1 - p);
          if (seq == "\x1B[?2026h") ++open;
          if (seq == "\x1B[?2026l") --open;
          if (open < 0 || open > 1) return where + "synchronized output nested or closed twice";
          p = q + 1;
        } else if (kind == ']') {
          q = p + 2;
          // The Linux console's palette sequences have no terminator.
          if (q < s.size() && s[q] == 'P') {
            // q stands on the P, which seven hex digits follow: eight bytes in all.
            if (q + 8 > s.size()) return where + "ESC ] P cut off";
            p = q + 8;
            continue;
          }
          if (q < s.size() && s[q] == 'R') {
            p = q + 1;
            continue;
          }
          while (q < s.size() && s[q] != '\a' && !(s[q] == '\\' && s[q - 1] == '\x1B')) ++q;
          if (q >= s.size()) return where + "OSC cut off";
          p = q + 1;
        } else {
          // Any other escape counts as two bytes; what follows is read as plain text.
          p += 2;
        }
        continue;
      }
      // The lead byte tells the length, 0xE2 for example 3; only a character cut off by the end of
      // the write is reported.
      size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (p + length > s.size()) return where + "UTF-8 character cut off";
      p += length;
    }
    if (open != 0) return where + "synchronized frame left open";
  }
  return "";
}
