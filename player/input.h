// Terminal input split into keystrokes and the terminal's own replies.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

struct InputEvent {
  // Broken: a reply that never ended, or ran too long; dropped, never a key.
  enum Kind { Key, Reply, Broken } kind = Key;
  uint16_t key = 0;   // a keystroke as the BIOS gives it: scan code << 8 | character
  std::string reply;  // a reply sequence (OSC string or CSI with a private leader), whole
};

// The longest reply kept; a longer one is dropped up to its end.
constexpr size_t MaxReplyBytes = 1024;
// A reply under way must end this long after its start came, else it is
// dropped as far as it came and what follows is read as keys again.
constexpr int64_t ReplyEndMs = 200;

// What DecodeInput is told about the bytes it decodes.
struct DecodeOptions {
  // Nothing more will come: whatever is there is taken (a lone ESC is the Esc key).
  bool complete = false;
  // The terminal was asked questions: ESC ] and the other string introducers
  // start a reply, else they are keys. (A CSI with a private leader is a
  // reply either way.)
  bool replies_expected = false;
};

// Decodes one event from the start of `bytes`: one byte, one UTF-8 character
// or one escape sequence. Returns how many bytes it used, or 0 when the event
// may go on in bytes not yet read; a reply waits for its end however
// `complete` is. ESC and a letter are two keystrokes. A control string ends
// at BEL, ESC \ or the one-byte ST (0x9C).
size_t DecodeInput(std::string_view bytes, DecodeOptions options, InputEvent& event);

// Whether `bytes` start a reply whose end has not come yet.
bool ReplyStarts(std::string_view bytes, bool replies_expected);

// Terminal input in the order it was read, split into events: DecodeInput
// with the time each part came, so that a reply cut short or too long is
// dropped and never swallows the keys after it, and memory stays bounded.
class InputDecoder {
 public:
  // From now on, for the rest of the run, replies may come.
  void ExpectReplies() { replies_expected_ = true; }
  bool RepliesExpected() const { return replies_expected_; }
  // Bytes read at `now_ms`.
  void Add(std::string_view bytes, int64_t now_ms);
  // The next event, its bytes in `raw`; false when what is left may still go
  // on. `complete`: nothing more comes soon, so a lone ESC is the Esc key.
  bool Next(int64_t now_ms, bool complete, InputEvent& event, std::string& raw);
  // A reply has begun and not ended: the next bytes belong to it.
  bool ReplyUnderWay() const { return reply_deadline_ms_ >= 0; }
  // When the reply under way is given up (only while one is).
  int64_t ReplyDeadline() const { return reply_deadline_ms_; }
  // Bytes read and not yet decoded.
  const std::string& Pending() const { return buffer_; }

 private:
  void Broken(InputEvent& event, std::string& raw, size_t length);
  std::string_view SkipRest(std::string_view bytes);

  std::string buffer_;
  bool replies_expected_ = false;
  bool skipping_ = false;          // dropping the rest of a reply too long to keep
  bool skipping_csi_ = false;      // that reply is a CSI, not a string
  uint8_t skip_last_ = 0;          // the last byte dropped
  size_t cut_ = 0;                 // the first cut_ bytes are a reply whose time ran out
  int64_t reply_deadline_ms_ = -1;
  int64_t last_add_ms_ = 0;
};

// Whether a reply is a primary device attributes report, the last answer to
// every round of questions.
bool IsDeviceAttributesReply(std::string_view reply);

// The BIOS keystroke for a character typed on a US keyboard.
uint16_t BiosKeyForCharacter(char32_t character);

// What the show gets when the keyboard can never give it a key again.
constexpr uint16_t EndOfInputKey = 0x011B;  // Esc
