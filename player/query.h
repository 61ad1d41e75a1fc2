// What the player asks the terminal at start, and what it makes of the answers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/screen_text.h"

// The terminal's answers. Colours are by the terminal's own index (1 red, 4 blue).
struct TerminalReport {
  bool colour_known[16] = {};
  Rgb8 colour[16] = {};
  std::string colour_value[16];  // as the terminal wrote it, to be given back exactly
  bool background_known = false;
  Rgb8 background = {};
  std::string background_value;
  bool synchronized = false;  // mode 2026 can be set and reset
  int device_attributes = 0;  // device attribute replies seen
  std::string name;           // the terminal's name and version (XTVERSION), empty when not told
  // Secondary device attributes: the terminal's kind and version, -1 when not told.
  int kind = -1, version = -1;
  // A colour (the default background) set to a test value still read back as
  // before: the terminal tells its colours but takes no new ones.
  bool colour_set_ignored = false, background_set_ignored = false;
  // All sixteen colours set by one OSC 4 read back as set: the terminal takes
  // every pair of an OSC 4, so one can carry all of a frame's colours.
  bool colours_set_together = false;

  bool AllColoursKnown() const;
};

// OSC 4 for colours 0..15, OSC 11, the mode 2026 query, the terminal's name
// and secondary attributes, and a primary device attributes request, whose
// answer comes last.
std::string QueryRequest();
// Each colour query on its own, each followed by a device attributes request,
// for terminals that answer colours without saying which (tmux 3.3).
std::string OneByOneColourRequest();

// The terminal colour the set-and-ask-back check changes for a moment on its
// own, before it sets all sixteen to their test values in one OSC 4.
constexpr int TestColourIndex = 13;
// A colour one step off `colour` in its last bit of blue, which no eye tells apart.
Rgb8 TestValue(Rgb8 colour);
// Sets the test colour, then all sixteen colours in one OSC 4 (where
// `colours`), and the default background (where `background`) to their test
// values, asks for them back, and asks for device attributes, answered last.
std::string CheckSetRequest(const TerminalReport& report, bool colours, bool background);
// Puts back what CheckSetRequest set, exactly as the report has it, one OSC
// 4 a colour. Sent once its answers are in: some terminals answer a question
// with the colour as it is when they get round to it.
std::string PutBackRequest(const TerminalReport& report, bool colours, bool background);

// Reads a colour as terminals write it: rgb:R/G/B with 1 to 4 hex digits a
// channel, or #rgb / #rrggbb / #rrrrggggbbbb.
bool ParseColourValue(std::string_view value, Rgb8& colour);

// A reported colour in the form every terminal takes when setting one,
// #rrrrggggbbbb (some read rgb: only as they write it, others read #rrggbb
// as rr00/gg00/bb00), where that is the same colour to the bit; else as
// reported.
std::string ColourToSet(std::string_view value);

// Reads the replies to QueryRequest into a TerminalReport, one by one.
class ReplyParser {
 public:
  explicit ReplyParser(TerminalReport& report) : report_(report) {}
  // Reads one reply sequence into the report; false when it is none the queries asked for.
  bool Parse(std::string_view reply);
  // After the replies to OneByOneColourRequest start: the n-th device
  // attributes reply closes colour n's slot.
  void StartOneByOne();
  // Colours that came without an index, in the order they came.
  int Unindexed() const { return static_cast<int>(unindexed_.size()); }
  // Gives unindexed colours their index when all sixteen answered in order.
  void Finish();
  // After CheckSetRequest: the answers to it go to the check, not the report.
  void StartCheck(bool colours, bool background);
  // Decides the check: a value read back other than the test value means the set was ignored.
  void FinishCheck();

 private:
  void SetColour(int index, std::string_view value);
  bool ParseSecondaryAttributes(std::string_view reply);
  bool ParseName(std::string_view name);
  bool ParseModeReport(std::string_view body);
  bool ParseBackground(std::string_view value);
  bool ParseColour(std::string_view body);
  bool ParseCheck(std::string_view body);
  bool ParseColourCheck(std::string_view body);

  TerminalReport& report_;
  std::vector<std::string> unindexed_;
  bool one_by_one_ = false;
  int slot_base_ = 0;
  bool checking_ = false, check_colour_ = false, check_background_ = false;
  bool colour_read_back_ = false, background_read_back_ = false;
  bool read_back_[16] = {};  // colours read back as set
};
