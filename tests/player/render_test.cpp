// The player's renderer on the whole show in virtual time, its bytes fed to
// libvterm: what a terminal would show during and after the show.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "host/cp437.h"
#include "intro/intro.h"
#include "player/query.h"
#include "player/renderer.h"
#include "player/setup.h"
#include "run/show.h"
#include "vterm_screen.h"

namespace {


TerminalReport ReportFromReplies(const std::vector<std::string>& values, const std::string& background,
                                 bool synchronized) {
  TerminalReport report;
  ReplyParser parser(report);
  for (size_t i = 0; i < values.size(); ++i) parser.Parse("\x1B]4;" + std::to_string(i) + ";" + values[i] + "\x1B\\");
  if (!background.empty()) parser.Parse("\x1B]11;" + background + "\a");
  parser.Parse(synchronized ? "\x1B[?2026;2$y" : "\x1B[?2026;0$y");
  parser.Parse("\x1B[?62;22c");
  parser.Finish();
  return report;
}

// Runs the show through a renderer; `each` sees every frame with the terminal after it.
class ShowThroughTerminal : public model::Observer {
 public:
  ShowThroughTerminal(const TerminalSetup& setup, VtermScreen& screen, double key_after)
      : renderer_(setup), screen_(screen), key_(static_cast<uint64_t>(key_after * 1e9)) {}

  std::function<void(const model::Frame&, VtermScreen&)> each;
  std::vector<std::string> writes;
  uint64_t cycling_from_ns = 0;

  void OnRetrace(const model::Frame& frame) override {
    std::string out;
    renderer_.Draw(frame, out);
    if (!out.empty()) {
      writes.push_back(out);
      screen_.Feed(out);
    }
    if (each) each(frame, screen_);
  }

  void PumpKeyboard(model::Machine& machine, bool) override {
    if (key_.Look(machine)) cycling_from_ns = key_.cycling_start_ns();
  }

  void Finish(model::Machine& machine, const std::string& restore) {
    std::string out;
    renderer_.HandBack(machine.Snapshot(), out);
    out += restore;
    writes.push_back(out);
    screen_.Feed(out);
  }

 private:
  Renderer renderer_;
  VtermScreen& screen_;
  run::KeyIntoCycling key_;
};

void LoadLines(model::Machine& machine, const std::vector<std::pair<std::string, uint8_t>>& lines) {
  uint8_t cells[model::TextBytes];
  for (int i = 0; i < model::TextBytes; i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
  for (size_t r = 0; r < lines.size(); ++r)
    for (size_t c = 0; c < lines[r].first.size(); ++c) {
      cells[(r * 80 + c) * 2] = static_cast<uint8_t>(lines[r].first[c]);
      cells[(r * 80 + c) * 2 + 1] = lines[r].second;
    }
  machine.LoadText(cells, model::TextBytes);
}

std::string Glyph(uint8_t code) {
  std::string s;
  AppendUtf8(s, Cp437ToUnicode(code));
  return s;
}

// The terminal index SGR gives a text colour: red and blue swapped, 8..15 bright.
int TerminalIndex(int colour) { return AnsiToVgaColour(colour & 7) | (colour & 8); }

struct Case {
  const char* name;
  ColourChoice choice;
  int columns, rows;
  bool synchronized;
  bool background_told = true;  // the terminal answered OSC 11
  bool in_tmux = false;
  bool in_gnu_screen = false;
  bool colours_set_together = false;  // two colours set by one OSC 4 read back as set
};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

char* InTmux(const char* name) {
  return strcmp(name, "TMUX") == 0 ? const_cast<char*>("/tmp/tmux-0/default,1,0") : nullptr;
}
char* InGnuScreen(const char* name) {
  return strcmp(name, "STY") == 0 ? const_cast<char*>("1234.pts-0.host") : nullptr;
}

// A cell drawn in the 256 colours' cube or greys with the nearest to `colour`.
void ExpectNearestOf256(const CellColour& cell, Rgb8 colour, int row, int column) {
  EXPECT_TRUE(cell.indexed) << row << "," << column;
  EXPECT_EQ(cell.index, NearestXterm256(colour)) << row << "," << column;
}
char* NoEnvironment(const char*) { return nullptr; }

// The first erase (EL, ED or ECH) in a write made while the pen's background
// is a 24-bit colour (or with `any_colour` any but the default), or "".
std::string ErasesInColour(const std::string& w, bool any_colour = false) {
  bool rgb_background = false;
  for (size_t k = w.find("\x1B["); k != std::string::npos; k = w.find("\x1B[", k + 1)) {
    size_t end = w.find_first_not_of("0123456789;", k + 2);
    if (end == std::string::npos) break;
    std::string params = w.substr(k + 2, end - k - 2);
    if (w[end] == 'm') {
      if (params.empty() || params == "0" || params.rfind("0;", 0) == 0 || params.find("49") != std::string::npos)
        rgb_background = false;
      if (params.find("48;2;") != std::string::npos) rgb_background = true;
      if (params.find("48;5;") != std::string::npos) rgb_background = any_colour;
      // The sixteen colours' backgrounds, 40..47 and 100..107, among the parameters.
      for (size_t p = 0; any_colour && p < params.size(); p = params.find(';', p) + 1) {
        int n = atoi(params.c_str() + p);
        if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) rgb_background = true;
        if (params.find(';', p) == std::string::npos) break;
      }
    }
    if ((w[end] == 'K' || w[end] == 'J' || w[end] == 'X') && rgb_background) return w.substr(k, end - k + 1);
  }
  return "";
}

class WholeShow : public ::testing::TestWithParam<Case> {};

TEST_P(WholeShow, EndsWithArtworkCreditsCursorAndTheUsersColours) {
  const Case& c = GetParam();
  TerminalReport report =
      ReportFromReplies(UserColourValues, c.background_told ? UserBackground : "", c.synchronized);
  report.colours_set_together = c.colours_set_together;
  TerminalSetup setup = SetupFor(report, c.choice, false, c.columns, c.rows,
                                 c.in_tmux ? InTmux : c.in_gnu_screen ? InGnuScreen : NoEnvironment);
  bool palette = setup.mode == ColourMode::Palette, cube = setup.mode == ColourMode::Cube256;
  VtermScreen screen(c.columns, c.rows, UserColourValues, UserBackground);
  // What the shell left on screen: the margins hold old text too.
  screen.Feed(std::string(c.columns * c.rows, 'z'));

  model::Machine machine;
  LoadLines(machine, {{"hello melt", 0x1E}});
  LoadUserPalette(machine, setup);
  ShowThroughTerminal show(setup, screen, 2.0);
  machine.SetObserver(&show);
  int checked_cycling = 0, checked_start = 0;
  show.each = [&](const model::Frame& frame, VtermScreen& s) {
    if (frame.number == 1) {
      ++checked_start;
      EXPECT_EQ(s.Text(0, 0, 12), "hello melt  ");
      CellColour fg = s.Foreground(0, 0), bg = s.Background(0, 0);
      if (palette) {
        EXPECT_EQ(fg.index, TerminalIndex(0x0E));
        EXPECT_EQ(bg.index, TerminalIndex(0x01));
      } else if (cube) {
        ExpectNearestOf256(fg, Rgb8{0xFC, 0xE9, 0x4F}, 0, 0);
      } else {
        EXPECT_EQ(fg.rgb, (Rgb8{0xFC, 0xE9, 0x4F}));  // the user's yellow
      }
      if (c.columns > 80) {
        EXPECT_EQ(s.Text(0, 80, 1), " ");
      }
      if (c.rows > 25) {
        EXPECT_EQ(s.Text(25, 0, 3), "   ");
      }
    }
    if (show.cycling_from_ns && frame.time_ns > show.cycling_from_ns + 500000000 && checked_cycling < 3) {
      ++checked_cycling;
      // The terminal shows the DAC as it is now: palette entries, or the cells' own colours.
      for (int colour = 0; colour < 16; ++colour) {
        Rgb8 shown = palette ? s.PaletteColour(TerminalIndex(colour)) : Rgb8{};
        if (palette) {
          EXPECT_EQ(Level6(shown.red), frame.colours[colour].red) << "colour " << colour;
          EXPECT_EQ(Level6(shown.blue), frame.colours[colour].blue) << "colour " << colour;
        }
      }
      if (cube) {
        model::Rgb c0 = frame.colours[0];
        ExpectNearestOf256(s.Background(10, 0), Rgb8{Level8(c0.red), Level8(c0.green), Level8(c0.blue)}, 10, 0);
      } else if (!palette) {
        CellColour bg = s.Background(10, 0);
        EXPECT_EQ(Level6(bg.rgb.green), frame.colours[0].green);
      }
      if (setup.border_as_background) {
        EXPECT_EQ(Level6(s.DefaultBackground().red), frame.border.red);
        EXPECT_EQ(Level6(s.DefaultBackground().green), frame.border.green);
      } else if (c.columns > 80) {
        // The margins painted in the border's colour, the default background untouched.
        EXPECT_EQ(s.BackgroundValue(), UserBackground);
        for (int row : {0, 24, c.rows - 1}) {
          CellColour margin = s.Background(row, c.columns - 1);
          if (palette || cube || c.in_tmux) {
            EXPECT_GE(margin.index, 16) << "a colour the show does not change";
          } else {
            EXPECT_EQ(Level6(margin.rgb.red), frame.border.red) << row;
            EXPECT_EQ(Level6(margin.rgb.blue), frame.border.blue) << row;
          }
        }
      }
      // The background colour 0 is drawn as colour 0, never as the default background.
      EXPECT_FALSE(s.Background(0, 0).is_default);
      if (palette) {
        EXPECT_EQ(s.Background(0, 0).index, 0);
      }
    }
  };
  model::RunResult result = run::RunShow(machine);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(checked_start, 1);
  EXPECT_EQ(checked_cycling, 3);
  show.Finish(machine, RestoreColours(setup, report));

  // The artwork on rows 2..21, the credits over its last two rows.
  for (int r = 0; r < ArtRows; ++r)
    for (int col = 0; col < 2 * ArtColumns; ++col) {
      const TextCell& cell = col < ArtColumns ? LeftArt.cells[r][col] : RightArt.cells[r][col - ArtColumns];
      int row = r + 2, column = col + 2;
      if (row >= 20 && column >= 64) continue;
      ASSERT_EQ(screen.Text(row, column, 1), Glyph(cell.character)) << "row " << row << " column " << column;
      // A blank shows only its background, a full block only its foreground.
      if (cell.character != ' ') {
        CellColour fg = screen.Foreground(row, column);
        if (palette) EXPECT_EQ(fg.index, TerminalIndex(cell.attribute & 15)) << row << "," << column;
        else if (cube) ExpectNearestOf256(fg, screen.PaletteColour(TerminalIndex(cell.attribute & 15)), row, column);
        else EXPECT_EQ(fg.rgb, screen.PaletteColour(TerminalIndex(cell.attribute & 15))) << row << "," << column;
      }
      if (cell.character != 0xDB) {
        CellColour bg = screen.Background(row, column);
        if (palette) EXPECT_EQ(bg.index, TerminalIndex(cell.attribute >> 4 & 7)) << row << "," << column;
        else if (cube) ExpectNearestOf256(bg, screen.PaletteColour(TerminalIndex(cell.attribute >> 4 & 7)), row, column);
        else EXPECT_EQ(bg.rgb, screen.PaletteColour(TerminalIndex(cell.attribute >> 4 & 7))) << row << "," << column;
      }
    }
  std::string credit1(reinterpret_cast<const char*>(CreditLine1 + 1), CreditLine1[0]);
  std::string credit2(reinterpret_cast<const char*>(CreditLine2 + 1), CreditLine2[0]);
  EXPECT_EQ(screen.Text(20, 64, 16), credit1);
  EXPECT_EQ(screen.Text(21, 64, 16), credit2);
  if (palette) {
    EXPECT_EQ(screen.Foreground(20, 64).index, 8);
  } else if (cube) {
    ExpectNearestOf256(screen.Foreground(20, 64), screen.PaletteColour(8), 20, 64);
  } else {
    EXPECT_EQ(screen.Foreground(20, 64).rgb, screen.PaletteColour(8));
  }
  // Rows 23..25 blank, the window beyond the show cleared to the default background.
  for (int row = 22; row < 25; ++row) EXPECT_EQ(screen.Text(row, 0, 80), std::string(80, ' '));
  if (c.columns > 80) {
    EXPECT_EQ(screen.Text(5, 80, c.columns - 80), std::string(c.columns - 80, ' '));
    EXPECT_TRUE(screen.Background(5, 80).is_default);
  }
  if (c.rows > 25) {
    EXPECT_EQ(screen.Text(25, 0, c.columns), std::string(c.columns, ' '));
    EXPECT_TRUE(screen.Background(c.rows - 1, 0).is_default);
  }
  EXPECT_EQ(screen.CursorRow(), 22);
  EXPECT_EQ(screen.CursorColumn(), 0);
  EXPECT_TRUE(screen.CursorVisible());
  // The user's palette and background, to the digit.
  for (int i = 0; i < 16; ++i) EXPECT_PRED2(SameColour, screen.PaletteValue(i), UserColourValues[i]) << "colour " << i;
  EXPECT_PRED2(SameColour, screen.BackgroundValue(), UserBackground);
  EXPECT_EQ(StreamProblems(show.writes), "");
  if (c.colours_set_together) {
    // Each frame's colours in one OSC 4; the colours given back after the show, one each.
    for (size_t w = 0; w + 1 < show.writes.size(); ++w) EXPECT_LE(Count(show.writes[w], "\x1B]4;"), 1u) << w;
  }
  if (c.in_tmux) {
    // Erasing in a 24-bit colour costs tmux memory for every cell.
    for (size_t w = 0; w < show.writes.size(); ++w) EXPECT_EQ(ErasesInColour(show.writes[w]), "") << "write " << w;
  }
  if (c.in_gnu_screen) {
    // GNU screen erases to the default background: nothing is erased in a colour.
    for (size_t w = 0; w < show.writes.size(); ++w)
      EXPECT_EQ(ErasesInColour(show.writes[w], true), "") << "write " << w;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WholeShow,
    ::testing::Values(Case{"palette_80x25", ColourChoice::Auto, 80, 25, false},
                      Case{"palette_wide_synchronized", ColourChoice::Auto, 100, 30, true},
                      Case{"palette_together_wide", ColourChoice::Auto, 100, 30, true, true, false, false, true},
                      Case{"truecolour_80x25", ColourChoice::Truecolour, 80, 25, false},
                      Case{"truecolour_wide_synchronized", ColourChoice::Truecolour, 120, 40, true},
                      Case{"palette_wide_background_untold", ColourChoice::Auto, 100, 30, false, false},
                      Case{"truecolour_wide_background_untold", ColourChoice::Truecolour, 100, 30, false, false},
                      Case{"truecolour_wide_in_tmux", ColourChoice::Truecolour, 100, 30, false, false, true},
                      Case{"cube_80x25", ColourChoice::Cube256, 80, 25, false},
                      Case{"cube_wide_in_gnu_screen", ColourChoice::Cube256, 100, 30, false, false, false, true},
                      Case{"palette_wide_in_gnu_screen", ColourChoice::Palette, 100, 30, false, false, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A frame that changes a few cells sends just those cells.
TEST(Damage, OnlyChangedCellsAreSent) {
  TerminalReport report = ReportFromReplies(UserColourValues, UserBackground, false);
  for (ColourChoice choice : {ColourChoice::Palette, ColourChoice::Truecolour}) {
    TerminalSetup setup = SetupFor(report, choice, false, 80, 25);
    Renderer renderer(setup);
    VtermScreen screen(80, 25, UserColourValues, UserBackground);
    model::Machine machine;
    LoadUserPalette(machine, setup);
    model::Frame frame = machine.Snapshot();
    std::string first;
    renderer.Draw(frame, first);
    screen.Feed(first);
    memcpy(frame.text + (5 * 80 + 10) * 2, "A\x1E" "B\x1E" "C\x1E", 6);
    std::string second;
    renderer.Draw(frame, second);
    screen.Feed(second);
    EXPECT_EQ(screen.Text(5, 9, 5), " ABC ");
    EXPECT_LT(second.size(), 60u);
    // One cursor move before the run, none between its cells.
    EXPECT_EQ(second.find("ABC") != std::string::npos, true) << second;
    std::string third;
    renderer.Draw(frame, third);
    EXPECT_EQ(third, "") << "an unchanged frame sends nothing";
  }
}

}  // namespace

namespace {

// The Linux console sets its palette with ESC ] P and knows no default background.
TEST(LinuxConsole, PaletteChangesUseTheConsolesOwnSequence) {
  TerminalReport report;
  for (int i = 0; i < 16; ++i) {
    report.colour_known[i] = true;
    report.colour[i] = VgaTextColours[AnsiToVgaColour(i)];
  }
  TerminalSetup setup = SetupFor(report, ColourChoice::Auto, true, 80, 25);
  ASSERT_EQ(setup.mode, ColourMode::Palette);
  Renderer renderer(setup);
  model::Machine machine;
  LoadUserPalette(machine, setup);
  model::Frame frame = machine.Snapshot();
  std::string first;
  renderer.Draw(frame, first);
  frame.colours[4] = model::Rgb{63, 11, 21};  // text colour 4 is the console's colour 1
  frame.border = model::Rgb{10, 20, 30};
  std::string second;
  renderer.Draw(frame, second);
  EXPECT_EQ(second, "\x1B]P1ff2d55");
  EXPECT_EQ(StreamProblems({first, second}), "");
  std::string restore = RestoreColours(setup, report);
  EXPECT_EQ(restore.substr(0, 11), "\x1B]P0000000\x1B");
  EXPECT_EQ(restore.find("\x1B]11"), std::string::npos);
  report.colour_known[3] = false;
  EXPECT_EQ(RestoreColours(setup, report), "\x1B]R") << "a palette that could not be read is reset";
}

}  // namespace
