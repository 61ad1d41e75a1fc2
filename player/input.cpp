#include "player/input.h"

#include "common/utf8.h"
#include "host/control_string.h"
#include "host/cp437.h"

namespace {

constexpr uint8_t Esc = 0x1B;

// Scan codes of a US keyboard, by the unshifted and shifted characters of each key.
struct KeyRow {
  uint8_t scan;
  char plain, shifted;
};
constexpr KeyRow Keys[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
};

uint8_t ScanCode(char c) {
  for (const KeyRow& k : Keys)
    if (k.plain == c || k.shifted == c) return k.scan;
  return 0;
}

// A BIOS keystroke: the scan code above the character.
uint16_t Keystroke(uint8_t scan, uint8_t character = 0) { return static_cast<uint16_t>(scan << 8 | character); }

// Keys that terminals send as CSI or SS3 sequences, by final byte or number.
uint16_t FunctionKey(char final, int number) {
  switch (final) {
    case 'A': return Keystroke(0x48);
    case 'B': return Keystroke(0x50);
    case 'C': return Keystroke(0x4D);
    case 'D': return Keystroke(0x4B);
    case 'H': return Keystroke(0x47);
    case 'F': return Keystroke(0x4F);
    case 'P': return Keystroke(0x3B);
    case 'Q': return Keystroke(0x3C);
    case 'R': return Keystroke(0x3D);
    case 'S': return Keystroke(0x3E);
    case 'Z': return Keystroke(0x0F);  // shift-tab
    case '~':
      switch (number) {
        case 1: case 7: return Keystroke(0x47);
        case 2: return Keystroke(0x52);
        case 3: return Keystroke(0x53);
        case 4: case 8: return Keystroke(0x4F);
        case 5: return Keystroke(0x49);
        case 6: return Keystroke(0x51);
        case 11: case 12: case 13: case 14: return Keystroke(static_cast<uint8_t>(0x3B + number - 11));
        case 15: return Keystroke(0x3F);
        case 17: case 18: case 19: case 20: case 21: return Keystroke(static_cast<uint8_t>(0x40 + number - 17));
        case 23: return Keystroke(0x85);
        case 24: return Keystroke(0x86);
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

uint16_t BiosKeyForCharacter(char32_t c) {
  switch (c) {
    case '\r': case '\n': return Keystroke(0x1C, 0x0D);
    case '\t': return Keystroke(0x0F, 0x09);
    case 0x7F: case 0x08: return Keystroke(0x0E, 0x08);
    case Esc: return Keystroke(0x01, Esc);
    default: break;
  }
  if (c < 0x20) return Keystroke(ScanCode(static_cast<char>('a' + c - 1)), static_cast<uint8_t>(c));
  if (c < 0x7F) return Keystroke(ScanCode(static_cast<char>(c)), static_cast<uint8_t>(c));
  int code = UnicodeToCp437(c);
  return code > 0 ? static_cast<uint16_t>(code) : 0;
}

namespace {

// One byte or one UTF-8 character, not ESC.
size_t DecodeCharacter(std::string_view s, bool complete, InputEvent& event) {
  utf8::Decoded d = utf8::Decode(s.data(), s.size());
  if (d.status == utf8::Status::Truncated && !complete) return 0;
  // A character cut short or no UTF-8 at all is still one keystroke, with no code.
  event.key = d.status == utf8::Status::Ok ? BiosKeyForCharacter(d.character) : 0;
  return d.length;
}

constexpr char OneByteSt = '\x9C';

// Whether byte q of a control string ends it: BEL, ESC \\, or the one-byte ST
// where it is no part of a UTF-8 character.
bool EndsControlString(std::string_view s, size_t q) {
  if (s[q] == '\a') return true;
  if (s[q] == '\\' && s[q - 1] == '\x1B') return true;
  return s[q] == OneByteSt && static_cast<uint8_t>(s[q - 1]) < 0x80;
}

// A control string the terminal sends (colour replies, its name): ends at BEL
// or ST; an ESC that starts something else inside it cuts it short.
size_t DecodeControlString(std::string_view s, InputEvent& event) {
  for (size_t q = 2; q < s.size(); ++q) {
    if (EndsControlString(s, q)) {
      // Too long to be any answer to our questions: dropped whole.
      event.kind = q < MaxReplyBytes ? InputEvent::Reply : InputEvent::Broken;
      if (q < MaxReplyBytes) event.reply.assign(s.substr(0, q + 1));
      return q + 1;
    }
    if (s[q - 1] == '\x1B' && q - 1 >= 2) {
      event.kind = InputEvent::Broken;
      return q - 1;
    }
  }
  return 0;
}

// CSI: a function key, or a reply where a private leader (? > =) follows the
// bracket (no key has one). A byte no CSI holds cuts it short there.
size_t DecodeCsi(std::string_view s, bool complete, InputEvent& event) {
  size_t q = 2;
  bool reply = q < s.size() && (s[q] == '?' || s[q] == '>' || s[q] == '=');
  int number = 0;
  bool first_number = true;
  for (; q < s.size(); ++q) {
    char c = s[q];
    if (c >= 0x40 && c <= 0x7E) break;
    if (c < 0x20 || c > 0x3F) {
      // Cut short: a reply so far is dropped, a key so far has no code.
      if (reply) event.kind = InputEvent::Broken;
      return q;
    }
    if (c >= '0' && c <= '9' && first_number && number < 1000) number = number * 10 + (c - '0');
    if (c == ';') first_number = false;
  }
  if (q >= s.size()) {
    // The rest of a reply may still come; a key's rest comes with its start.
    if (!complete || reply) return 0;
    event.key = 0;
    return s.size();
  }
  if (reply && q >= MaxReplyBytes) {
    event.kind = InputEvent::Broken;
  } else if (reply) {
    event.kind = InputEvent::Reply;
    event.reply.assign(s.substr(0, q + 1));
  } else {
    event.key = FunctionKey(s[q], number);
  }
  return q + 1;
}

// SS3: a function key as the application keypad sends it.
size_t DecodeSs3(std::string_view s, bool complete, InputEvent& event) {
  if (s.size() < 3) {
    if (!complete) return 0;
    event.key = BiosKeyForCharacter(Esc);  // Escape, then an O of its own
    return 1;
  }
  event.key = FunctionKey(s[2], 0);
  return 3;
}

}  // namespace

size_t DecodeInput(std::string_view s, DecodeOptions options, InputEvent& event) {
  event = InputEvent{};
  if (s.empty()) return 0;
  if (static_cast<uint8_t>(s[0]) != Esc) return DecodeCharacter(s, options.complete, event);
  if (s.size() < 2) {
    if (!options.complete) return 0;
    event.key = BiosKeyForCharacter(Esc);
    return 1;
  }
  if (IsStringIntroducer(s[1]) && options.replies_expected) return DecodeControlString(s, event);
  if (s[1] == '[') return DecodeCsi(s, options.complete, event);
  if (s[1] == 'O') return DecodeSs3(s, options.complete, event);
  // Escape and then another key: the Escape is one keystroke, what follows the next.
  event.key = BiosKeyForCharacter(Esc);
  return 1;
}

bool IsDeviceAttributesReply(std::string_view reply) {
  return reply.size() >= 4 && reply.substr(0, 3) == "\x1B[?" && reply.back() == 'c';
}

bool ReplyStarts(std::string_view s, bool replies_expected) {
  if (s.size() < 2 || static_cast<uint8_t>(s[0]) != Esc) return false;
  if (IsStringIntroducer(s[1])) return replies_expected;
  return s[1] == '[' && s.size() >= 3 && (s[2] == '?' || s[2] == '>' || s[2] == '=');
}

void InputDecoder::Add(std::string_view bytes, int64_t now_ms) {
  // What came after a reply's time ran out is no part of it.
  if (ReplyUnderWay() && now_ms > reply_deadline_ms_) {
    if (skipping_) {
      skipping_ = false;
      reply_deadline_ms_ = -1;
    } else {
      cut_ = buffer_.size();
    }
  }
  if (skipping_) bytes = SkipRest(bytes);
  if (buffer_.empty()) last_add_ms_ = now_ms;
  buffer_.append(bytes);
}

// Drops the rest of a reply too long to keep, up to and with its end: a
// string's BEL or ST, a CSI's final byte (or a byte no CSI holds, kept).
std::string_view InputDecoder::SkipRest(std::string_view bytes) {
  for (size_t q = 0; q < bytes.size(); ++q) {
    uint8_t c = static_cast<uint8_t>(bytes[q]);
    size_t rest = q + 1;
    bool ends;
    if (skipping_csi_) {
      ends = c < 0x20 || c > 0x3F;
      if (c < 0x40 || c > 0x7E) rest = q;
    } else {
      ends = c == '\a' || (c == '\\' && skip_last_ == 0x1B) || (c == 0x9C && skip_last_ < 0x80);
    }
    skip_last_ = c;
    if (ends) {
      skipping_ = false;
      reply_deadline_ms_ = -1;
      return bytes.substr(rest);
    }
  }
  return {};
}

void InputDecoder::Broken(InputEvent& event, std::string& raw, size_t length) {
  event = InputEvent{};
  event.kind = InputEvent::Broken;
  raw.assign(buffer_, 0, length);
  buffer_.erase(0, length);
  cut_ = 0;
  reply_deadline_ms_ = -1;
}

bool InputDecoder::Next(int64_t now_ms, bool complete, InputEvent& event, std::string& raw) {
  if (cut_ > 0) {
    Broken(event, raw, cut_);
    return true;
  }
  if (buffer_.empty()) return false;
  size_t used = DecodeInput(buffer_, {.complete = complete, .replies_expected = replies_expected_}, event);
  if (used > 0) {
    raw.assign(buffer_, 0, used);
    buffer_.erase(0, used);
    reply_deadline_ms_ = -1;
    return true;
  }
  if (!ReplyStarts(buffer_, replies_expected_)) return false;
  if (reply_deadline_ms_ < 0) reply_deadline_ms_ = last_add_ms_ + ReplyEndMs;
  if (now_ms > reply_deadline_ms_) {
    Broken(event, raw, buffer_.size());
    return true;
  }
  if (buffer_.size() > MaxReplyBytes) {
    skipping_csi_ = buffer_[1] == '[';
    skip_last_ = static_cast<uint8_t>(buffer_.back());
    int64_t deadline = reply_deadline_ms_;
    Broken(event, raw, buffer_.size());
    // Its rest is dropped as it comes, until its end or until its time is up.
    skipping_ = true;
    reply_deadline_ms_ = deadline;
    return true;
  }
  return false;
}
