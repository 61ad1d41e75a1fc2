// Terminal input split into keystrokes and the terminal's own replies.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

struct InputEvent {
  enum Kind { Key, Reply } kind = Key;
  uint16_t key = 0;   // a keystroke as the BIOS gives it: scan code << 8 | character
  std::string reply;  // a reply sequence (OSC string or CSI with a '?' leader), whole
};

// What DecodeInput is told about the bytes it decodes.
struct DecodeOptions {
  // Nothing more will come: whatever is there is taken (a lone ESC is the Esc key).
  bool complete = false;
  // The terminal still owes answers: ESC ] and the other string introducers
  // start a reply, else they are keys.
  bool replies_owed = false;
};

// Decodes one event from the start of `bytes`: one byte, one UTF-8 character
// or one escape sequence. Returns how many bytes it used, or 0 when the event
// may go on in bytes not yet read. ESC and a letter are two keystrokes.
size_t DecodeInput(std::string_view bytes, DecodeOptions options, InputEvent& event);

// Whether a reply is a primary device attributes report, the last answer to
// every round of questions.
bool IsDeviceAttributesReply(std::string_view reply);

// The BIOS keystroke for a character typed on a US keyboard.
uint16_t BiosKeyForCharacter(char32_t character);

// What the show gets when the keyboard can never give it a key again.
constexpr uint16_t EndOfInputKey = 0x011B;  // Esc
