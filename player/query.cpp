/*
 * Builds the requests that ask a terminal for its colours, modes and name, and turns the replies
 * into a TerminalReport. Each round of questions ends with a device attributes request, whose
 * report closes the round even if other answers are missing. Parse takes one reply at a time,
 * sorts it by its introducer and passes it to a helper. The phases run in order: plain answers up
 * to Finish, one colour a round after StartOneByOne where needed, then test sets between
 * StartCheck and FinishCheck, when colour answers are compared with the report and no longer
 * overwrite it.
 */
#include "player/query.h"

#include <stdio.h>
#include <stdlib.h>

#include "player/escapes.h"
#include "player/input.h"

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The body of a reply: the sequence without its introducer and terminator.
std::string_view OscBody(std::string_view reply) {
  // An empty result matches none of the prefixes Parse looks for, so a reply that is no OSC ends
  // up refused there.
  if (reply.size() < 3 || reply.substr(0, 2) != "\x1B]") return {};
  reply.remove_prefix(2);
  if (!reply.empty() && reply.back() == '\a') reply.remove_suffix(1);
  else if (reply.size() >= 2 && reply.substr(reply.size() - 2) == "\x1B\\") reply.remove_suffix(2);
  return reply;
}

// A colour value's channels as written: rgb:R/G/B with 1 to 4 hex digits a
// channel, or #rgb / #rrggbb / #rrrrggggbbbb; `max` is each channel's full scale.
bool RawChannels(std::string_view value, unsigned (&channel)[3], unsigned (&max)[3]) {
  std::string_view parts[3];
  if (value.substr(0, 4) == "rgb:") {
    value.remove_prefix(4);
    // With no first slash, b becomes npos as well, so one test catches both missing separators. A
    // third slash stays in the last part, where Hex refuses it.
    size_t a = value.find('/'), b = a == std::string_view::npos ? a : value.find('/', a + 1);
    if (b == std::string_view::npos) return false;
    parts[0] = value.substr(0, a);
    parts[1] = value.substr(a + 1, b - a - 1);
    parts[2] = value.substr(b + 1);
  } else if (value.size() >= 4 && value[0] == '#' && (value.size() - 1) % 3 == 0 && value.size() <= 13) {
    // The length test lets through 4, 7, 10 or 13 characters, so n is 1 to 4 digits a channel:
    // "#ffff80800000" gives n = 4.
    size_t n = (value.size() - 1) / 3;
    for (size_t i = 0; i < 3; ++i) parts[i] = value.substr(1 + i * n, n);
  } else {
    return false;
  }
  for (size_t i = 0; i < 3; ++i) {
    if (parts[i].empty() || parts[i].size() > 4) return false;
    channel[i] = 0;
    for (char c : parts[i]) {
      int h = Hex(c);
      if (h < 0) return false;
      channel[i] = channel[i] * 16 + static_cast<unsigned>(h);
    }
    // Full scale follows the number of digits written: one gives 15, two 255, four 65535. Channels
    // of one value may differ in width, so each has its own.
    max[i] = (1u << (4 * parts[i].size())) - 1;
  }
  return true;
}

// Digits only, so the result is never negative, and at most five of them, so 99999 is the largest
// and cannot overflow. On false, `out` may hold a partial number.
bool ParseNumber(std::string_view s, int& out) {
  if (s.empty() || s.size() > 5) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool TerminalReport::AllColoursKnown() const {
  for (bool known : colour_known)
    if (!known) return false;
  return true;
}

std::string QueryRequest() {
  std::string q;
  for (int i = 0; i < 16; ++i) escape::AppendAskColour(q, i);
  q += escape::AskBackground;
  q += escape::AskSyncMode;
  q += escape::AskName;
  q += escape::AskSecondaryAttributes;
  q += escape::AskDeviceAttributes;
  return q;
}

std::string OneByOneColourRequest() {
  std::string q;
  for (int i = 0; i < 16; ++i) {
    escape::AppendAskColour(q, i);
    // A report after each colour lets ParseColour tell the index by counting reports, so the
    // caller has to expect sixteen rounds.
    q += escape::AskDeviceAttributes;
  }
  return q;
}

Rgb8 TestValue(Rgb8 colour) {
  // Flipping blue's lowest bit gives a value that always differs from the present one, yet by a
  // single step: 0xFF becomes 0xFE, 0x00 becomes 0x01.
  colour.blue ^= 1;
  return colour;
}

std::string CheckSetRequest(const TerminalReport& report, bool colours, bool background) {
  std::string q;
  if (colours) {
    auto test = [&](int index) { return TestValue(report.colour[index]); };
    // The test colour is set and asked for alone first. ParseColourCheck relies on this order: its
    // first answer is about this set, its second about the set of all sixteen.
    escape::PaletteSet(q, false).Add(TestColourIndex, test(TestColourIndex));
    escape::AppendAskColour(q, TestColourIndex);
    {
      // The block ends this PaletteSet's life before the questions are appended to the same
      // string.
      escape::PaletteSet all(q, true);
      for (int i = 0; i < 16; ++i) all.Add(i, test(i));
    }
    for (int i = 0; i < 16; ++i) escape::AppendAskColour(q, i);
  }
  if (background) {
    escape::AppendSetBackground(q, TestValue(report.background));
    q += escape::AskBackground;
  }
  q += escape::AskDeviceAttributes;
  return q;
}

std::string PutBackRequest(const TerminalReport& report, bool colours, bool background) {
  std::string q;
  escape::PaletteSet set(q, false);
  // Uses the values as the terminal wrote them, since the 8-bit copies may have lost precision.
  for (int i = 0; colours && i < 16; ++i) set.Add(i, ColourToSet(report.colour_value[i]));
  if (background) escape::AppendSetBackground(q, ColourToSet(report.background_value));
  return q;
}

void ReplyParser::StartCheck(bool colours, bool background) {
  checking_ = true;
  check_colour_ = colours;
  check_background_ = background;
  // Clearing these makes a missing answer count as a failure in FinishCheck.
  colour_read_back_ = background_read_back_ = false;
  for (bool& b : read_back_) b = false;
}

void ReplyParser::FinishCheck() {
  checking_ = false;
  // No answer at all counts as ignored too: nothing says the set took.
  if (check_colour_ && !colour_read_back_) report_.colour_set_ignored = true;
  if (check_background_ && !background_read_back_) report_.background_set_ignored = true;
  // One colour unanswered or read back wrong is enough to make this false, as is a test colour
  // that was ignored.
  bool all = check_colour_ && !report_.colour_set_ignored;
  for (bool b : read_back_) all = all && b;
  report_.colours_set_together = all;
}

bool ParseColourValue(std::string_view value, Rgb8& colour) {
  unsigned channel[3], max[3];
  if (!RawChannels(value, channel, max)) return false;
  uint8_t* out[3] = {&colour.red, &colour.green, &colour.blue};
  // `colour` is written only once the whole value has parsed, so a failed call leaves it
  // untouched.
  for (int i = 0; i < 3; ++i) *out[i] = static_cast<uint8_t>(ScaleLevel(channel[i], max[i], 255));
  return true;
}

std::string ColourToSet(std::string_view value) {
  unsigned channel[3], max[3];
  if (!RawChannels(value, channel, max)) return std::string(value);
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    // Rewrites to 16 bits only where that is exact. One digit scales by 4369 and two by 257, so
    // rgb:ff/80/00 becomes #ffff80800000; 65535 is no multiple of 4095, so most three-digit values
    // go back as written. The product is at most 65535 * 65535, which fits 32 unsigned bits.
    if (channel[i] * 65535u % max[i] != 0) return std::string(value);
    char hex[5];
    snprintf(hex, sizeof hex, "%04x", channel[i] * 65535u / max[i]);
    out += hex;
  }
  return out;
}

void ReplyParser::SetColour(int index, std::string_view value) {
  Rgb8 colour;
  // A bad index or value is dropped and the colour keeps what was known of it.
  if (index < 0 || index > 15 || !ParseColourValue(value, colour)) return;
  report_.colour_known[index] = true;
  report_.colour[index] = colour;
  report_.colour_value[index] = std::string(value);
}

void ReplyParser::StartOneByOne() {
  one_by_one_ = true;
  // Reports already counted belong to earlier rounds. This has to run before any one-by-one reply
  // is parsed, or the indices shift.
  slot_base_ = report_.device_attributes;
  unindexed_.clear();
}

// "\e[>kind;version;...c": which terminal this is, as the terminal puts it.
bool ReplyParser::ParseSecondaryAttributes(std::string_view reply) {
  // Cuts the three-character introducer and the final c; Parse has checked that more than four
  // characters are there. "\e[>41;330;0c" gives kind 41 and version 330.
  std::string_view body = reply.substr(3, reply.size() - 4);
  size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return false;
  std::string_view rest = body.substr(semicolon + 1);
  int kind, version;
  if (!ParseNumber(body.substr(0, semicolon), kind) || !ParseNumber(rest.substr(0, rest.find(';')), version))
    return false;
  report_.kind = kind;
  report_.version = version;
  return true;
}

bool ReplyParser::Parse(std::string_view reply) {
  if (reply.substr(0, 3) == "\x1B[>" && reply.size() > 4 && reply.back() == 'c') return ParseSecondaryAttributes(reply);
  if (reply.substr(0, 4) == "\x1BP>|") return ParseName(reply.substr(4));
  if (IsDeviceAttributesReply(reply)) {
    ++report_.device_attributes;
    return true;
  }
  if (reply.substr(0, 3) == "\x1B[?" && reply.size() >= 5 && reply.substr(reply.size() - 2) == "$y")
    return ParseModeReport(reply.substr(3, reply.size() - 5));
  std::string_view body = OscBody(reply);
  // Test values must not reach SetColour or ParseBackground, which would replace the user's own
  // colours in the report.
  if (checking_) return ParseCheck(body);
  if (body.substr(0, 3) == "11;") return ParseBackground(body.substr(3));
  if (body.substr(0, 2) == "4;") return ParseColour(body.substr(2));
  return false;
}

namespace {

// Whether a colour value reads back as `set`: to the 8 bits, or with each
// 8-bit channel in the high byte of 16 (as rr00/gg00/bb00), as some
// terminals keep them.
bool ReadsBackAs(std::string_view value, Rgb8 set) {
  unsigned channel[3], max[3];
  Rgb8 colour;
  if (!ParseColourValue(value, colour) || !RawChannels(value, channel, max)) return false;
  // The exact match comes first; the loop then accepts 0xFF00 for 0xFF, which is only about 254.01
  // on a scale of 255 and so may not scale back to 255.
  if (colour == set) return true;
  const uint8_t want[3] = {set.red, set.green, set.blue};
  for (int i = 0; i < 3; ++i)
    if (max[i] != 0xFFFF || channel[i] != static_cast<unsigned>(want[i]) << 8) return false;
  return true;
}

}  // namespace

// An answer to CheckSetRequest: the test value back, or the old one.
bool ReplyParser::ParseCheck(std::string_view body) {
  if (body.substr(0, 2) == "4;") return ParseColourCheck(body.substr(2));
  Rgb8 colour;
  if (body.substr(0, 3) == "11;" && ParseColourValue(body.substr(3), colour)) {
    // Noted even when the old value came back, so that FinishCheck can tell an answer from
    // silence.
    background_read_back_ = true;
    if (!ReadsBackAs(body.substr(3), TestValue(report_.background))) report_.background_set_ignored = true;
    return true;
  }
  return false;
}

// "index;value": the test colour's first answer decides whether colours are
// taken at all, and each colour's last whether the OSC 4 of all sixteen took.
bool ReplyParser::ParseColourCheck(std::string_view body) {
  size_t semicolon = body.find(';');
  int index;
  Rgb8 colour;
  if (semicolon == std::string_view::npos || !ParseNumber(body.substr(0, semicolon), index) || index > 15 ||
      !ParseColourValue(body.substr(semicolon + 1), colour))
    return false;
  // The report still holds the colour from before the check, so the expected test value can be
  // worked out again here.
  bool as_set = ReadsBackAs(body.substr(semicolon + 1), TestValue(report_.colour[index]));
  if (index == TestColourIndex && !colour_read_back_) {
    colour_read_back_ = true;
    if (!as_set) report_.colour_set_ignored = true;
  } else {
    read_back_[index] = as_set;
  }
  return true;
}

// XTVERSION's "\eP>|name\e\\": the terminal's name and version.
bool ReplyParser::ParseName(std::string_view name) {
  if (name.size() >= 2 && name.substr(name.size() - 2) == "\x1B\\") name.remove_suffix(2);
  else if (!name.empty() && name.back() == '\a') name.remove_suffix(1);
  // Printable text only, and not much of it.
  if (name.size() > 64) return false;
  // Bytes above 0x7E are refused whether char is signed or not: as negative numbers they fall
  // below 0x20.
  for (char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  report_.name = std::string(name);
  return true;
}

// DECRPM's "mode;value": only mode 2026, synchronized output, was asked.
bool ReplyParser::ParseModeReport(std::string_view body) {
  size_t semicolon = body.find(';');
  int mode, value;
  if (semicolon == std::string_view::npos || !ParseNumber(body.substr(0, semicolon), mode) ||
      !ParseNumber(body.substr(semicolon + 1), value))
    return false;
  // 1 (set) and 2 (reset) both mean the terminal knows the mode and can switch it; other values
  // count as no support.
  if (mode == 2026) report_.synchronized = value == 1 || value == 2;
  return mode == 2026;
}

// OSC 11's value: the default background.
bool ReplyParser::ParseBackground(std::string_view value) {
  Rgb8 colour;
  if (!ParseColourValue(value, colour)) return false;
  report_.background_known = true;
  report_.background = colour;
  report_.background_value = std::string(value);
  return true;
}

// OSC 4's "index;value", or a value alone from terminals that leave out the index.
bool ReplyParser::ParseColour(std::string_view body) {
  if (body.substr(0, 4) == "rgb:" || body.substr(0, 1) == "#") {
    // Each colour's answer comes before its own report, so the reports counted since the start
    // give the index: after three, this is colour 3. A skipped colour does not shift the later
    // ones.
    if (one_by_one_) SetColour(report_.device_attributes - slot_base_, body);
    else unindexed_.emplace_back(body);
    return true;
  }
  size_t semicolon = body.find(';');
  int index;
  if (semicolon == std::string_view::npos || !ParseNumber(body.substr(0, semicolon), index)) return false;
  SetColour(index, body.substr(semicolon + 1));
  return true;
}

void ReplyParser::Finish() {
  // Position stands for the index only when all sixteen came; with fewer, nothing tells which are
  // missing, so none is used.
  if (unindexed_.size() == 16)
    for (int i = 0; i < 16; ++i) SetColour(i, unindexed_[static_cast<size_t>(i)]);
}
