#include "player/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "player/terminal.h"

namespace {

// The rest of an escape sequence comes with its first byte; a lone ESC waits this long.
constexpr int SequenceGapMs = 30;
constexpr size_t ChunkBytes = 4096;

// Whether TIOCSTI may be used on fd, asked without pushing anything: the
// kernel checks the permission before it reads the byte, so a null byte
// pointer fails with EFAULT exactly where a real push would work.
bool TiocstiAllowed(int fd) { return ioctl(fd, TIOCSTI, nullptr) != 0 && errno == EFAULT; }

}  // namespace

KeyReader::KeyReader(int fd) : fd_(fd), can_give_back_(TiocstiAllowed(fd)) {}

// Appends at most `most` bytes of input, waiting at most timeout_ms (-1: for
// ever) for the first; false when none came.
bool KeyReader::Fill(int timeout_ms, size_t most) {
  if (ended_) return false;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) {
      if (timeout_ms >= 0) return false;
      continue;
    }
    if (ready <= 0) return false;
    char chunk[ChunkBytes];
    ssize_t n = read(fd_, chunk, most < ChunkBytes ? most : ChunkBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

// Takes the next whole event out of what has been read.
bool KeyReader::Next(bool complete, InputEvent& event, std::string& bytes) {
  if (buffer_.empty()) return false;
  size_t used = DecodeInput(buffer_, {.complete = complete, .replies_owed = owed_ > 0}, event);
  if (used == 0) return false;
  bytes = buffer_.substr(0, used);
  buffer_.erase(0, used);
  if (event.kind == InputEvent::Reply && IsDeviceAttributesReply(event.reply) && owed_ > 0) --owed_;
  return true;
}

bool KeyReader::ReadReply(int timeout_ms, std::string& reply) {
  bool got = ReadReplyOrKeys(timeout_ms, reply);
  Publish();
  return got;
}

bool KeyReader::ReadReplyOrKeys(int timeout_ms, std::string& reply) {
  for (;;) {
    InputEvent event;
    std::string bytes;
    while (Next(false, event, bytes)) {
      if (event.kind == InputEvent::Reply) {
        reply = std::move(event.reply);
        return true;
      }
      kept_.emplace_back(event.key, std::move(bytes));
    }
    int wait = buffer_.empty() ? timeout_ms : SequenceGapMs;
    if (!Fill(wait, ChunkBytes)) {
      // Nothing more of it: what there is makes one event.
      if (ReplyUnderWay() || !Next(true, event, bytes)) return false;
      if (event.kind == InputEvent::Reply) {
        reply = std::move(event.reply);
        return true;
      }
      kept_.emplace_back(event.key, std::move(bytes));
      return false;
    }
  }
}

void KeyReader::SkipLateReplies() {
  if (owed_ == 0 || !Waiting()) return;
  Fill(0, ChunkBytes);
  InputEvent event;
  std::string bytes;
  while (Next(false, event, bytes))
    if (event.kind == InputEvent::Key) kept_.emplace_back(event.key, std::move(bytes));
  Publish();
}

// A reply cut between two reads is no keystroke: its rest is still to come.
bool KeyReader::ReplyUnderWay() const {
  InputEvent event;
  return owed_ > 0 && !buffer_.empty() && DecodeInput(buffer_, {.complete = true, .replies_owed = true}, event) > 0 &&
         event.kind == InputEvent::Reply;
}

bool KeyReader::Waiting() const { return QueuedBytes() > 0; }

int KeyReader::QueuedBytes() const {
  int queued = 0;
  return ioctl(fd_, FIONREAD, &queued) == 0 ? queued : 0;
}

// One event, reading no further than it: a byte at a time once no replies
// are owed, so that the keys after it stay queued for the shell.
bool KeyReader::ReadEvent(int timeout_ms, InputEvent& event) {
  int wait = timeout_ms;
  for (;;) {
    std::string bytes;
    if (Next(false, event, bytes)) return true;
    if (!Fill(wait, owed_ > 0 ? ChunkBytes : 1)) return !ReplyUnderWay() && Next(true, event, bytes);
    wait = SequenceGapMs;
  }
}

void KeyReader::Pump(model::Machine& machine, bool block) {
  PumpOne(machine, block);
  Publish();
}

void KeyReader::PumpOne(model::Machine& machine, bool block) {
  if (machine.keyboard_count > 0) return;
  if (!kept_.empty()) {
    machine.QueueKey(kept_.front().first);
    kept_.pop_front();
    return;
  }
  for (;;) {
    InputEvent event;
    if (!ReadEvent(block ? -1 : 0, event)) {
      // Nothing can ever press a key again: that ends the show like one.
      if (ended_) machine.QueueKey(EndOfInputKey);
      return;
    }
    if (event.kind == InputEvent::Key) {
      machine.QueueKey(event.key);
      return;
    }
    // A late reply to the queries at start: not a keystroke.
  }
}

void KeyReader::KeepTypedAhead() {
  if (!can_give_back_) {
    untouched_ = QueuedBytes();
    return;
  }
  while (Waiting() && Fill(0, ChunkBytes)) {
  }
  InputEvent event;
  std::string bytes;
  // A reply still owed may be cut in two: its rest comes later, so only then is what is left taken whole.
  for (bool complete : {false, owed_ == 0})
    while (Next(complete, event, bytes))
      if (event.kind == InputEvent::Key) kept_.emplace_back(event.key, std::move(bytes));
  Publish();
}

bool KeyReader::TakeNewKey() {
  bool taken = TakeOne();
  Publish();
  return taken;
}

bool KeyReader::TakeOne() {
  if (untouched_ > 0) {
    if (QueuedBytes() <= untouched_) return false;
    // A key behind those typed before: they must be read to get at it, and
    // are kept to be named as dropped.
    while (buffer_.size() < static_cast<size_t>(untouched_) && Fill(0, untouched_ - buffer_.size())) {
    }
    untouched_ = 0;
    InputEvent event;
    std::string bytes;
    while (Next(true, event, bytes))
      if (event.kind == InputEvent::Key) kept_.emplace_back(event.key, std::move(bytes));
  }
  for (;;) {
    InputEvent event;
    if (!ReadEvent(0, event)) return ended_;
    if (event.kind == InputEvent::Key) return true;
    // A late reply to the queries at start: not a keystroke.
  }
}

std::string KeyReader::GiveBack() {
  if (kept_.empty() && buffer_.empty() && owed_ == 0) return "";
  // Everything queued now comes after the keys read ahead: take it too, so
  // that they all go back in the order they were typed.
  std::string keys;
  for (auto& kept : kept_) keys += kept.second;
  kept_.clear();
  // From here on the keys are in hand: a signal must not give them back twice.
  terminal::SetReadAhead("", can_give_back_, owed_ > 0);
  while (Waiting() && Fill(0, ChunkBytes)) {
  }
  InputEvent event;
  std::string bytes;
  while (Next(true, event, bytes))
    if (event.kind == InputEvent::Key) keys += bytes;
  if (!can_give_back_) return keys;
  for (size_t i = 0; i < keys.size(); ++i)
    if (ioctl(fd_, TIOCSTI, &keys[i]) != 0) return keys.substr(i);
  return "";
}

void KeyReader::Publish() const {
  std::string keys;
  for (auto& kept : kept_) keys += kept.second;
  terminal::SetReadAhead(keys + buffer_, can_give_back_, owed_ > 0);
}

std::string VisibleKeys(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      out += '^';
      out += static_cast<char>(u + 0x40);
    } else if (u == 0x7F) {
      out += "^?";
    } else {
      out += c;
    }
  }
  return out;
}
