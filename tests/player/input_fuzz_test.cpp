// The input decoder against many random streams of keys and terminal replies,
// well formed, unterminated, cut short, too long, one byte at a time and
// interleaved with keys, arriving in random pieces at random times, read as
// the player reads them. The seed is fixed, so every run tries the same cases.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "player/input.h"

namespace {

// How often the player looks at its input at most, and how long it waits for a sequence's rest.
constexpr int64_t LookEveryMs = 10;
constexpr int64_t SequenceGapMs = 30;
constexpr size_t LargestPiece = 4096;

enum class Kind { Key, Reply, Malformed };

struct Item {
  Kind kind;
  std::string bytes;
};

const char* const KeyBytes[] = {"a", "Z", "7", " ", "\r", "\t", "\x7F", "\x03", "\xC3\xA9", "\xC5\x9C", "\xE2\x96\x88",
                                "\x1B[A", "\x1B[15~", "\x1B[1;5C", "\x1BOP", "q", "\\", "]", "\a"};
const char* const Replies[] = {"\x1B]4;1;rgb:cdcd/0000/0000\a", "\x1B]4;12;rgb:5c/5c/ff\x1B\\",
                               "\x1B]11;rgb:1010/1818/2020\x9C", "\x1B[?62;22c", "\x1B[>83;40900;0c",
                               "\x1B[?2026;2$y", "\x1BP>|XTerm(379)\x1B\\", "\x1B]10;rgb:ffff/ffff/ffff\a"};
// Replies that never end, or end too late to be one: each is followed by a pause past its time.
const char* const Unended[] = {"\x1B]4;0;rgb:00/00/00", "\x1B[?62;22", "\x1B]11;rgb:1", "\x1BP>|name", "\x1B]",
                               "\x1B[>1;2"};

class Stream {
 public:
  explicit Stream(uint32_t seed) : random_(seed) {}

  std::vector<Item> Make() {
    std::vector<Item> items;
    int count = Below(12) + 1;
    for (int i = 0; i < count; ++i) items.push_back(MakeItem());
    return items;
  }

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  Item MakeItem() {
    switch (Below(6)) {
      case 0: case 1: case 2: return {Kind::Key, KeyBytes[Below(std::size(KeyBytes))]};
      case 3: case 4: return {Kind::Reply, Replies[Below(std::size(Replies))]};
      default: return MakeMalformed();
    }
  }

  Item MakeMalformed() {
    switch (Below(3)) {
      case 0: return {Kind::Malformed, Unended[Below(std::size(Unended))]};
      case 1: {
        // Longer than any reply kept, ended or not.
        std::string body(MaxReplyBytes + static_cast<size_t>(Below(3000)), 'f');
        return {Kind::Malformed, "\x1B]4;1;rgb:" + body + (Below(2) ? "\a" : "")};
      }
      default: {
        std::string body(MaxReplyBytes + static_cast<size_t>(Below(100)), '1');
        return {Kind::Malformed, "\x1B[?" + body};
      }
    }
  }

  std::mt19937 random_;
};

// What came out of the decoder.
struct Decoded {
  std::string keys;                  // the bytes of every key, in order
  std::vector<std::string> replies;  // the replies kept
  size_t most_pending = 0;
};

// Reads the stream as the player does: the pieces as they come, a look at
// least every LookEveryMs, a sequence's rest waited for SequenceGapMs.
class Reader {
 public:
  Reader() { decoder_.ExpectReplies(); }  // the terminal was asked
  void Add(std::string_view piece, int64_t now) {
    Drain(now, false);
    decoder_.Add(piece, now);
    last_add_ = now;
    Drain(now, false);
  }
  // Time passes with nothing coming, up to `until`.
  void Idle(int64_t from, int64_t until) {
    for (int64_t t = from; t <= until; t += LookEveryMs) Drain(t, t - last_add_ >= SequenceGapMs);
  }
  const Decoded& Out() const { return out_; }

 private:
  void Drain(int64_t now, bool complete) {
    InputEvent event;
    std::string raw;
    while (decoder_.Next(now, complete, event, raw)) {
      if (event.kind == InputEvent::Key) out_.keys += raw;
      if (event.kind == InputEvent::Reply) out_.replies.push_back(event.reply);
    }
    out_.most_pending = std::max(out_.most_pending, decoder_.Pending().size());
  }

  InputDecoder decoder_;
  int64_t last_add_ = 0;
  Decoded out_;
};

// Plays the items into a reader: each cut into random pieces, one byte at a
// time now and then, all of an item within half a reply's time; a pause after
// whatever could swallow what follows (a reply left unended), keys and
// replies otherwise close together.
Decoded Play(const std::vector<Item>& items, Stream& random) {
  Reader reader;
  int64_t now = 0;
  for (const Item& item : items) {
    bool byte_at_a_time = random.Below(4) == 0;
    const int64_t start = now;
    for (size_t p = 0; p < item.bytes.size();) {
      size_t piece = byte_at_a_time ? 1 : static_cast<size_t>(random.Below(static_cast<int>(LargestPiece)) + 1);
      piece = std::min(piece, item.bytes.size() - p);
      reader.Add(std::string_view(item.bytes).substr(p, piece), now);
      p += piece;
      // A terminal writes a reply at once: all of it comes well within its time.
      if (p < item.bytes.size() && now - start < ReplyEndMs / 2 && random.Below(3) == 0) now += random.Below(3);
    }
    bool needs_a_pause = item.kind == Kind::Malformed || item.bytes == "\x1B" ||
                         (item.kind == Kind::Key && item.bytes.back() == '\x1B');
    int64_t next = now + (needs_a_pause ? ReplyEndMs + 1 + random.Below(50) : random.Below(40));
    reader.Idle(now, next - 1);
    now = next;
  }
  reader.Idle(now, now + ReplyEndMs + SequenceGapMs + LookEveryMs);
  return reader.Out();
}

std::string Visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Describe(const std::vector<Item>& items) {
  std::string out;
  for (const Item& item : items)
    out += (item.kind == Kind::Key ? "key " : item.kind == Kind::Reply ? "reply " : "malformed ") +
           Visible(item.bytes.substr(0, 40)) + (item.bytes.size() > 40 ? "..." : "") + "\n";
  return out;
}

TEST(InputFuzz, KeysComeOutInOrderAndNoReplyEverBecomesOne) {
  Stream stream(1994);
  for (int n = 0; n < 20000; ++n) {
    std::vector<Item> items = stream.Make();
    Decoded out = Play(items, stream);
    std::string keys;
    std::vector<std::string> replies;
    for (const Item& item : items) {
      if (item.kind == Kind::Key) keys += item.bytes;
      if (item.kind == Kind::Reply) replies.push_back(item.bytes);
    }
    ASSERT_EQ(Visible(out.keys), Visible(keys)) << "case " << n << ":\n" << Describe(items);
    ASSERT_EQ(out.replies, replies) << "case " << n << ":\n" << Describe(items);
    // Memory: at most a reply's cap and one piece read are ever held.
    ASSERT_LE(out.most_pending, MaxReplyBytes + LargestPiece) << "case " << n << ":\n" << Describe(items);
  }
}

}  // namespace
