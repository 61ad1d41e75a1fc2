#include "player/query.h"

#include <stdlib.h>

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One channel of 1 to 4 hex digits, scaled to 0..255.
bool Channel(std::string_view digits, uint8_t& out) {
  if (digits.empty() || digits.size() > 4) return false;
  unsigned value = 0;
  for (char c : digits) {
    int h = Hex(c);
    if (h < 0) return false;
    value = value * 16 + static_cast<unsigned>(h);
  }
  unsigned max = (1u << (4 * digits.size())) - 1;
  out = static_cast<uint8_t>((value * 255 + max / 2) / max);
  return true;
}

// The body of a reply: the sequence without its introducer and terminator.
std::string_view OscBody(std::string_view reply) {
  if (reply.size() < 3 || reply.substr(0, 2) != "\x1B]") return {};
  reply.remove_prefix(2);
  if (!reply.empty() && reply.back() == '\a') reply.remove_suffix(1);
  else if (reply.size() >= 2 && reply.substr(reply.size() - 2) == "\x1B\\") reply.remove_suffix(2);
  return reply;
}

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
  for (int i = 0; i < 16; ++i) q += "\x1B]4;" + std::to_string(i) + ";?\a";
  q += "\x1B]11;?\a";
  q += "\x1B[?2026$p";
  q += "\x1B[c";
  return q;
}

std::string OneByOneColourRequest() {
  std::string q;
  for (int i = 0; i < 16; ++i) q += "\x1B]4;" + std::to_string(i) + ";?\a\x1B[c";
  return q;
}

bool ParseColourValue(std::string_view value, Rgb8& colour) {
  if (value.substr(0, 4) == "rgb:") {
    value.remove_prefix(4);
    size_t a = value.find('/');
    if (a == std::string_view::npos) return false;
    size_t b = value.find('/', a + 1);
    if (b == std::string_view::npos) return false;
    return Channel(value.substr(0, a), colour.red) && Channel(value.substr(a + 1, b - a - 1), colour.green) &&
           Channel(value.substr(b + 1), colour.blue);
  }
  if (value.size() >= 4 && value[0] == '#' && (value.size() - 1) % 3 == 0 && value.size() <= 13) {
    size_t n = (value.size() - 1) / 3;
    return Channel(value.substr(1, n), colour.red) && Channel(value.substr(1 + n, n), colour.green) &&
           Channel(value.substr(1 + 2 * n, n), colour.blue);
  }
  return false;
}

void ReplyParser::SetColour(int index, std::string_view value) {
  Rgb8 colour;
  if (index < 0 || index > 15 || !ParseColourValue(value, colour)) return;
  report_.colour_known[index] = true;
  report_.colour[index] = colour;
  report_.colour_value[index] = std::string(value);
}

void ReplyParser::StartOneByOne() {
  one_by_one_ = true;
  slot_base_ = report_.device_attributes;
  unindexed_.clear();
}

bool ReplyParser::Take(std::string_view reply) {
  if (reply.substr(0, 3) == "\x1B[?" && reply.back() == 'c') {
    ++report_.device_attributes;
    return true;
  }
  if (reply.substr(0, 3) == "\x1B[?" && reply.size() >= 5 && reply.substr(reply.size() - 2) == "$y") {
    std::string_view body = reply.substr(3, reply.size() - 5);
    size_t semicolon = body.find(';');
    int mode, value;
    if (semicolon == std::string_view::npos || !ParseNumber(body.substr(0, semicolon), mode) ||
        !ParseNumber(body.substr(semicolon + 1), value))
      return false;
    if (mode == 2026) report_.synchronized = value == 1 || value == 2;
    return mode == 2026;
  }
  std::string_view body = OscBody(reply);
  if (body.substr(0, 3) == "11;") {
    Rgb8 colour;
    std::string_view value = body.substr(3);
    if (!ParseColourValue(value, colour)) return false;
    report_.background_known = true;
    report_.background = colour;
    report_.background_value = std::string(value);
    return true;
  }
  if (body.substr(0, 2) == "4;") {
    body.remove_prefix(2);
    if (body.substr(0, 4) == "rgb:" || body.substr(0, 1) == "#") {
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
  return false;
}

void ReplyParser::Finish() {
  if (unindexed_.size() == 16)
    for (int i = 0; i < 16; ++i) SetColour(i, unindexed_[static_cast<size_t>(i)]);
}
