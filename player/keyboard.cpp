#include "player/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "host/clock.h"
#include "host/control_string.h"
#include "host/message.h"
#include "player/terminal.h"

namespace {

// The rest of an escape sequence comes with its first byte; a lone ESC waits this long.
constexpr int SequenceGapMs = 30;
constexpr size_t ChunkBytes = 4096;
// Keys kept to give back: as many as a terminal's input queue holds (Linux: 4096 bytes).
constexpr size_t ReadAheadCapacity = 4096;
// Of the keys dropped, so many are named in the line after the show, which fits 80 columns.
constexpr size_t NamedBytes = 20;
// How long the hand-back goes on reading what keeps coming (a paste), to take out late replies.
constexpr int64_t GiveBackReadMs = 500;

int64_t NowMs() { return MonotonicNs() / 1000000; }

// Whether TIOCSTI may be used on fd, asked without pushing anything: the
// kernel checks the permission before it reads the byte, so a null byte
// pointer fails with EFAULT exactly where a real push would work.
bool TiocstiAllowed(int fd) { return ioctl(fd, TIOCSTI, nullptr) != 0 && errno == EFAULT; }

int QueuedBytes(int fd) {
  int queued = 0;
  return ioctl(fd, FIONREAD, &queued) == 0 ? queued : 0;
}

// "ls^J", or its start and how much there was in all.
std::string Named(const std::string& start, size_t total) {
  std::string text = VisibleText(start.substr(0, std::min(start.size(), NamedBytes)));
  if (total > NamedBytes) text += "... (" + std::to_string(total) + " bytes)";
  return text;
}

}  // namespace

KeyReader::KeyReader(int fd) : fd_(fd), can_give_back_(TiocstiAllowed(fd)) {
  typed_ahead_ = shell_unread_ = static_cast<size_t>(QueuedBytes(fd));
}

void KeyReader::Expect(int rounds) {
  owed_ += rounds;
  decoder_.ExpectReplies();
  changed_ = true;
}

// Appends at most `most` bytes of input, waiting at most timeout_ms (-1: for
// ever) for the first; false when none came. Bytes typed ahead go to the shell.
bool KeyReader::Fill(int timeout_ms, size_t most) {
  if (ended_) return false;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = terminal::Poll(&p, 1, timeout_ms < 0 ? -1 : int64_t{timeout_ms} * 1000000);
    if (ready < 0 && errno == EINTR) {
      if (timeout_ms >= 0) return false;
      continue;
    }
    if (ready <= 0) return false;
    char chunk[ChunkBytes];
    ssize_t n = read(fd_, chunk, std::min(most, ChunkBytes));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    std::string_view got(chunk, static_cast<size_t>(n));
    size_t ahead = std::min(got.size(), shell_unread_);
    if (ahead > 0) {
      shell_.append(got.substr(0, ahead));
      shell_unread_ -= ahead;
      changed_ = true;
    }
    decoder_.Add(got.substr(ahead), NowMs());
    return true;
  }
}

void KeyReader::Settle(const std::string& reply) {
  if (IsDeviceAttributesReply(reply) && owed_ > 0) {
    --owed_;
    changed_ = true;
  }
}

// Keeps a key read ahead; past what the input queue could take back, it and
// every key after it are dropped.
void KeyReader::Keep(uint16_t key, const std::string& bytes) {
  if (dropped_ > 0 || shell_.size() + kept_bytes_ + bytes.size() > ReadAheadCapacity) {
    Drop(bytes);
    return;
  }
  kept_.emplace_back(key, bytes);
  kept_bytes_ += bytes.size();
  changed_ = true;
}

void KeyReader::Drop(std::string_view bytes) {
  if (dropped_start_.size() < NamedBytes)
    dropped_start_.append(bytes.substr(0, NamedBytes - dropped_start_.size()));
  dropped_ += bytes.size();
}

bool KeyReader::TakeEvents(bool complete, std::string* reply) {
  InputEvent event;
  std::string raw;
  while (decoder_.Next(NowMs(), complete, event, raw)) {
    if (event.kind == InputEvent::Key) {
      Keep(event.key, raw);
    } else if (event.kind == InputEvent::Reply) {
      Settle(event.reply);
      if (reply) {
        *reply = std::move(event.reply);
        return true;
      }
    }
  }
  return false;
}

bool KeyReader::ReadReply(int64_t deadline_ms, std::string& reply) {
  bool got = false;
  for (;;) {
    if (TakeEvents(false, &reply)) {
      got = true;
      break;
    }
    int64_t now = NowMs();
    if (now >= deadline_ms || ended_) break;
    bool partial = !decoder_.Pending().empty();
    int64_t until = partial ? std::min(deadline_ms, now + SequenceGapMs) : deadline_ms;
    if (decoder_.ReplyUnderWay()) until = std::min(until, decoder_.ReplyDeadline() + 1);
    if (!Fill(static_cast<int>(std::max<int64_t>(until - now, 0)), ChunkBytes) && partial &&
        TakeEvents(true, &reply)) {
      got = true;
      break;
    }
  }
  Publish();
  return got;
}

void KeyReader::SkipLateReplies() {
  if (!RepliesMayCome() || !Waiting()) return;
  Fill(0, ChunkBytes);
  TakeEvents(false, nullptr);
  Publish();
}

bool KeyReader::Waiting() const { return QueuedBytes(fd_) > 0; }

// The next keystroke of what has been read; replies and broken replies are taken out.
bool KeyReader::NextKey(bool complete, uint16_t& key) {
  InputEvent event;
  std::string raw;
  while (decoder_.Next(NowMs(), complete, event, raw)) {
    if (event.kind == InputEvent::Key) {
      key = event.key;
      return true;
    }
    if (event.kind == InputEvent::Reply) Settle(event.reply);
  }
  return false;
}

// One keystroke, reading no further than it: a byte at a time once no
// replies can come, so that the keys after it stay queued for the shell.
bool KeyReader::ReadKey(bool block, uint16_t& key) {
  for (;;) {
    if (NextKey(false, key)) return true;
    if (ended_) return false;
    // The clock's sleep watched the terminal: no key came since the last look.
    if (!block && decoder_.Pending().empty() && !terminal::InputMaybeWaiting()) return false;
    // Keys typed before the start are read only to get at one typed after them.
    if (!block && shell_unread_ > 0 && static_cast<size_t>(QueuedBytes(fd_)) <= shell_unread_) return false;
    bool under_way = decoder_.ReplyUnderWay();
    bool partial = !decoder_.Pending().empty() && !under_way;
    int wait = block ? -1 : 0;
    if (partial) wait = SequenceGapMs;
    else if (under_way && block) wait = static_cast<int>(std::max<int64_t>(decoder_.ReplyDeadline() + 1 - NowMs(), 0));
    if (!Fill(wait, RepliesMayCome() ? ChunkBytes : 1)) {
      if (NextKey(true, key)) return true;
      if (!block || ended_) return false;
    }
  }
}

void KeyReader::Pump(model::Machine& machine, bool block) {
  if (machine.KeysWaiting() > 0) return;
  if (!kept_.empty()) {
    machine.QueueKey(kept_.front().first);
    kept_bytes_ -= kept_.front().second.size();
    kept_.pop_front();
    changed_ = true;
  } else {
    uint16_t key;
    // Nothing can ever press a key again: that ends the show like one.
    if (ReadKey(block, key)) machine.QueueKey(key);
    else if (ended_) machine.QueueKey(EndOfInputKey);
  }
  Publish();
}

void KeyReader::KeepTypedAhead() {
  // What was read with the replies was typed before the start too.
  for (auto& kept : kept_) shell_ += kept.second;
  kept_.clear();
  kept_bytes_ = 0;
  changed_ = true;
  if (!can_give_back_) {
    shell_unread_ = static_cast<size_t>(QueuedBytes(fd_));
  } else {
    while (Waiting() && Fill(0, ChunkBytes)) {
    }
    // A reply cut in two has its rest still to come: only without one is what is left taken whole.
    TakeEvents(!RepliesMayCome() && !decoder_.ReplyUnderWay(), nullptr);
    for (auto& kept : kept_) shell_ += kept.second;
    kept_.clear();
    kept_bytes_ = 0;
  }
  Publish();
}

bool KeyReader::TakeNewKey() {
  bool taken = false;
  if (!kept_.empty()) {
    kept_bytes_ -= kept_.front().second.size();
    kept_.pop_front();
    changed_ = true;
    taken = true;
  } else {
    uint16_t key;
    taken = ReadKey(false, key) || ended_;
  }
  Publish();
  return taken;
}

std::string KeyReader::GiveBack() {
  if (shell_.empty() && kept_.empty() && dropped_ == 0 && decoder_.Pending().empty() && !RepliesMayCome()) return "";
  // Everything queued now comes after the keys read ahead: take it too, so
  // that they all go back in the order they were typed, late replies out.
  int64_t until = NowMs() + GiveBackReadMs;
  while (NowMs() < until && Fill(SequenceGapMs, ChunkBytes)) TakeEvents(false, nullptr);
  TakeEvents(true, nullptr);
  std::string keys = shell_;
  for (auto& kept : kept_) keys += kept.second;
  shell_.clear();
  kept_.clear();
  kept_bytes_ = 0;
  // From here on the keys are in hand: a signal must not give them back twice.
  terminal::SetReadAhead("", can_give_back_, RepliesMayCome());
  std::string note;
  PushBack(keys, note);
  return note;
}

// Pushes `keys` into the terminal's input, each checked to have gone in.
void KeyReader::PushBack(const std::string& keys, std::string& note) {
  if (!can_give_back_) {
    if (keys.empty() && dropped_ == 0) return;
    note = MessageLine("the system lets no keys go back to the shell; dropped: " +
                       Named(keys.size() >= NamedBytes ? keys : keys + dropped_start_, keys.size() + dropped_));
    return;
  }
  size_t pushed = 0;
  for (int queued = QueuedBytes(fd_); pushed < keys.size(); ++pushed) {
    if (ioctl(fd_, TIOCSTI, &keys[pushed]) != 0) break;
    int now = QueuedBytes(fd_);
    if (now <= queued) break;  // the queue is full: that byte was lost
    queued = now;
  }
  size_t left = keys.size() - pushed + dropped_;
  if (left == 0) return;
  std::string rest = keys.substr(pushed);
  note = MessageLine("the input queue is full; dropped: " +
                     Named(rest.size() >= NamedBytes ? rest : rest + dropped_start_, left));
}

void KeyReader::Publish() {
  if (!changed_) return;
  changed_ = false;
  std::string keys = shell_;
  for (auto& kept : kept_) keys += kept.second;
  terminal::SetReadAhead(keys, can_give_back_, RepliesMayCome());
}
