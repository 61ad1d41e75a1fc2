// Keystrokes from the terminal into the model's keyboard buffer, one at a
// time and only when the show looks, so that what is typed after the key that
// ends the show stays queued for the shell. Keys typed before drip started
// are the shell's, never the show's; they and the keys that had to be read
// to get at the terminal's replies go back to the shell in the order they
// were typed. The terminal's replies are told from keys whenever they come.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>

#include "platform/model/machine.h"
#include "player/input.h"

class KeyReader {
 public:
  // Takes note of what waits in the terminal's input now: typed ahead, the shell's.
  explicit KeyReader(int fd);

  // Bytes typed before the start, read or not.
  size_t TypedAhead() const { return typed_ahead_; }
  // The terminal was asked `rounds` rounds of questions, each answered last
  // by a device attributes report.
  void Expect(int rounds);
  // Rounds still unanswered.
  int Owed() const { return owed_; }
  // Answers the terminal did not give in time may still come, as late as the
  // end of the run (a multiplexer passing the questions on).
  void ExpectLate(bool late) {
    late_ = late;
    changed_ = true;
  }
  // Reads what the terminal sent until the next reply or `deadline_ms` on the
  // monotonic clock, whatever keeps coming; keystrokes read with it are kept
  // in order. False when no reply came in time or the input ended.
  bool ReadReply(int64_t deadline_ms, std::string& reply);
  // Takes late replies out of the input without waiting, keeping the keys
  // read with them; does nothing once no more can come.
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
  // typed since, and takes out replies still queued. Returns the line to
  // print after the show where keys could not go back (the system refuses
  // it, or the terminal's input queue is full): they are dropped, with all
  // that was typed after them, so that the shell never runs a line whose
  // start is missing.
  std::string GiveBack();
  // Whether keys can be put back into the terminal's input here.
  bool CanGiveBack() const { return can_give_back_; }
  bool Ended() const { return ended_; }

 private:
  bool RepliesMayCome() const { return owed_ > 0 || late_; }
  bool Fill(int timeout_ms, size_t most);
  // Decodes what has been read: keys are kept, replies settle rounds; true
  // (the reply in `reply`) at the first reply when `reply` is given.
  bool TakeEvents(bool complete, std::string* reply);
  bool NextKey(bool complete, uint16_t& key);
  bool ReadKey(bool block, uint16_t& key);
  void Settle(const std::string& reply);
  void Keep(uint16_t key, const std::string& bytes);
  void Drop(std::string_view bytes);
  void PushBack(const std::string& keys, std::string& note);
  // Tells the signal handlers which keys are the shell's, when that changed.
  void Publish();

  int fd_;
  bool can_give_back_;
  size_t typed_ahead_ = 0;
  size_t shell_unread_ = 0;  // bytes typed ahead not read yet
  std::string shell_;        // bytes typed ahead and read: the shell's, never the show's
  std::deque<std::pair<uint16_t, std::string>> kept_;  // keys decoded, not yet given to the show
  size_t kept_bytes_ = 0;
  // Keys past what the terminal's input could take back: dropped, counted, the first few kept to name them.
  size_t dropped_ = 0;
  std::string dropped_start_;
  InputDecoder decoder_;
  int owed_ = 0;
  bool late_ = false;
  bool ended_ = false;
  bool changed_ = false;
};
