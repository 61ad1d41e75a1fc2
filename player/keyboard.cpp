#include "player/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The rest of an escape sequence comes with its first byte; a lone ESC waits this long.
constexpr int SequenceGapMs = 30;

}  // namespace

void KeyReader::Keep(uint16_t code, std::string bytes) { kept_.emplace_back(code, std::move(bytes)); }

bool KeyReader::ReadEvent(int timeout_ms, InputEvent& event, std::string& bytes) {
  if (ended_) return false;
  int wait = timeout_ms;
  for (;;) {
    if (!partial_.empty()) {
      size_t used = DecodeInput(partial_, false, event);
      if (used > 0) {
        bytes = partial_.substr(0, used);
        partial_.erase(0, used);
        return true;
      }
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) {
      if (timeout_ms >= 0) return false;
      continue;
    }
    if (ready <= 0) {
      if (partial_.empty()) return false;
      // Nothing more of it: what there is makes one event.
      size_t used = DecodeInput(partial_, true, event);
      bytes = partial_.substr(0, used);
      partial_.erase(0, used);
      return true;
    }
    char b;
    ssize_t n = read(fd_, &b, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    partial_ += b;
    wait = SequenceGapMs;
  }
}

void KeyReader::Pump(model::Machine& machine, bool block) {
  if (machine.keyboard_count > 0) return;
  if (!kept_.empty()) {
    machine.QueueKey(kept_.front().first);
    kept_.pop_front();
    return;
  }
  for (;;) {
    InputEvent event;
    std::string bytes;
    if (!ReadEvent(block ? -1 : 0, event, bytes)) {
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

void KeyReader::GiveBack() {
  std::string bytes;
  for (auto& kept : kept_) bytes += kept.second;
  bytes += partial_;
  for (char c : bytes)
    if (ioctl(fd_, TIOCSTI, &c) != 0) break;
  kept_.clear();
  partial_.clear();
}
