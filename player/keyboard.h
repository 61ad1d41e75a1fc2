// Keystrokes from the terminal into the model's keyboard buffer, one at a
// time and only when the show looks, so that what is typed after the key that
// ends the show stays queued for the shell. Keys that had to be read to get
// at the terminal's replies go back to the shell in the order they were typed.
#pragma once
#include <stdint.h>

#include <deque>
#include <string>

#include "platform/model/machine.h"
#include "player/input.h"

class KeyReader {
 public:
  explicit KeyReader(int fd);

  // The terminal was asked `rounds` rounds of questions, each answered last
  // by a device attributes report.
  void Expect(int rounds) { owed_ += rounds; }
  // Rounds still unanswered.
  int Owed() const { return owed_; }
  // Reads what the terminal sent, in one call, waiting at most timeout_ms for
  // it, and gives the next reply; keystrokes read with it are kept in order.
  // False when no reply came in time or the input ended.
  bool ReadReply(int timeout_ms, std::string& reply);
  // Takes late replies out of the input without waiting, keeping the keys
  // read with them; does nothing once every round has been answered.
  void SkipLateReplies();
  // Keystrokes typed but not yet read: the terminal's input queue is not empty.
  bool Waiting() const;
  // Gives the machine one keystroke when its buffer is empty and one can be had.
  void Pump(model::Machine& machine, bool block);
  // Keys typed before a screensaver starts belong to the shell: those waiting
  // are read now, where they can go back, and go back at the end; elsewhere
  // they stay unread, and only bytes beyond them count as a new key.
  void KeepTypedAhead();
  // Takes one keystroke typed since, without waiting, for the screensaver to
  // end at: true when one came, or when the input ended.
  bool TakeNewKey();
  // Puts the keys read but not given to the show back in front of what was
  // typed since, and takes out replies still queued. Returns the keys that
  // could not go back (where the system refuses it): they are dropped, with
  // all that was typed after them, so that the shell never runs a line whose
  // start is missing.
  std::string GiveBack();
  // Whether keys can be put back into the terminal's input here.
  bool CanGiveBack() const { return can_give_back_; }
  bool Ended() const { return ended_; }

 private:
  bool Fill(int timeout_ms, size_t most);
  bool Next(bool complete, InputEvent& event, std::string& bytes);
  bool ReadReplyOrKeys(int timeout_ms, std::string& reply);
  void PumpOne(model::Machine& machine, bool block);
  bool TakeOne();
  int QueuedBytes() const;
  bool ReadEvent(int timeout_ms, InputEvent& event);
  bool ReplyUnderWay() const;
  // Tells the signal handlers which keys are the shell's.
  void Publish() const;

  int fd_;
  bool can_give_back_;
  std::deque<std::pair<uint16_t, std::string>> kept_;  // keys decoded, not yet given to the show
  std::string buffer_;                                 // bytes read, not yet decoded
  int owed_ = 0;
  int untouched_ = 0;  // bytes typed before a screensaver, left queued where they cannot go back
  bool ended_ = false;
};

// Keys as a person can read them in a message: control characters as ^X.
std::string VisibleKeys(const std::string& bytes);
