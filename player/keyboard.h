// Keystrokes from the terminal into the model's keyboard buffer, one at a
// time and only when the show looks, so that what is typed after the key that
// ends the show stays queued for the shell.
#pragma once
#include <stdint.h>

#include <deque>
#include <string>

#include "platform/model/machine.h"
#include "player/input.h"

class KeyReader {
 public:
  explicit KeyReader(int fd) : fd_(fd) {}

  // Keystrokes that came in with the terminal's replies at start.
  void Keep(uint16_t code, std::string bytes);
  // Reads one reply or keystroke, waiting at most timeout_ms for its first
  // byte (-1: for ever); false when nothing came or the input ended.
  bool ReadEvent(int timeout_ms, InputEvent& event, std::string& bytes);
  // Gives the machine one keystroke when its buffer is empty and one can be had.
  void Pump(model::Machine& machine, bool block);
  // Puts keystrokes read but not given to the show back into the terminal's
  // input, where the system allows it.
  void GiveBack();
  bool Ended() const { return ended_; }

 private:
  int fd_;
  std::deque<std::pair<uint16_t, std::string>> kept_;
  std::string partial_;
  bool ended_ = false;
};
