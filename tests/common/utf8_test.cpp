// The UTF-8 decoder every part of drip reads text with: what it takes as a
// character, and where it cuts what is not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace {

using utf8::Status;

// Each row holds input bytes and the exact answer Decode must give for the first character in
// them: code point, bytes taken and status. The bytes are a std::string so that their size travels
// with them, which lets a row hold a NUL or nothing at all. The rows feed one parameterized test;
// the tests after it check whole strings, then take every code point through Encode and back.
struct DecodeCase {
  const char* name;
  std::string bytes;
  char32_t character;
  size_t length;
  Status status;
};

// GoogleTest finds this by the type's namespace and prints the row's name in a failure instead of
// its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, TakesTheFirstCharacterOrCutsTheBadPart) {
  const DecodeCase& c = GetParam();
  utf8::Decoded d = utf8::Decode(c.bytes.data(), c.bytes.size());
  EXPECT_EQ(static_cast<uint32_t>(d.character), static_cast<uint32_t>(c.character));
  EXPECT_EQ(d.length, c.length);
  EXPECT_EQ(d.status, c.status);
}

constexpr char32_t Bad = utf8::Replacement;

// A bad sequence is cut after the bytes that could still begin a character: E2 96 followed by x
// gives 2, but E0 9F gives 1, since 9F cannot follow E0. Truncated means the input ended while the
// character could still be completed. The row names become test names, so they must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Decoding,
    ::testing::Values(
        DecodeCase{"ascii", "Ax", U'A', 1, Status::Ok},
        DecodeCase{"nul", std::string(1, '\0'), 0, 1, Status::Ok},
        DecodeCase{"two_bytes", "\xC3\xA9", U'é', 2, Status::Ok},
        DecodeCase{"three_bytes", "\xE2\x96\x88", U'█', 3, Status::Ok},
        DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, Status::Ok},
        DecodeCase{"smallest_two", "\xC2\x80", 0x80, 2, Status::Ok},
        DecodeCase{"smallest_three", "\xE0\xA0\x80", 0x800, 3, Status::Ok},
        DecodeCase{"smallest_four", "\xF0\x90\x80\x80", 0x10000, 4, Status::Ok},
        DecodeCase{"last_before_surrogates", "\xED\x9F\xBF", 0xD7FF, 3, Status::Ok},
        DecodeCase{"first_after_surrogates", "\xEE\x80\x80", 0xE000, 3, Status::Ok},
        DecodeCase{"largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, Status::Ok},
        DecodeCase{"empty", "", Bad, 0, Status::Truncated},
        DecodeCase{"stray_continuation", "\x80x", Bad, 1, Status::Invalid},
        DecodeCase{"overlong_two_c0", "\xC0\xAF", Bad, 1, Status::Invalid},
        DecodeCase{"overlong_two_c1", "\xC1\xBF", Bad, 1, Status::Invalid},
        DecodeCase{"overlong_three", "\xE0\x9F\xBF", Bad, 1, Status::Invalid},
        DecodeCase{"overlong_four", "\xF0\x8F\xBF\xBF", Bad, 1, Status::Invalid},
        DecodeCase{"surrogate", "\xED\xA0\x80", Bad, 1, Status::Invalid},
        DecodeCase{"past_the_last_code_point", "\xF4\x90\x80\x80", Bad, 1, Status::Invalid},
        DecodeCase{"lead_f5", "\xF5\x80\x80\x80", Bad, 1, Status::Invalid},
        DecodeCase{"lead_f7", "\xF7\xBF\xBF\xBF", Bad, 1, Status::Invalid},
        DecodeCase{"lead_ff", "\xFF", Bad, 1, Status::Invalid},
        DecodeCase{"broken_after_two_of_three", "\xE2\x96x", Bad, 2, Status::Invalid},
        DecodeCase{"broken_after_three_of_four", "\xF0\x9F\x98x", Bad, 3, Status::Invalid},
        DecodeCase{"cut_after_one_of_two", "\xC3", Bad, 1, Status::Truncated},
        DecodeCase{"cut_after_three_of_four", "\xF0\x9F\x98", Bad, 3, Status::Truncated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, ValidTextIsValidThroughout) {
  const std::string good = "ls -l \xE2\x96\x88\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_TRUE(utf8::IsValid(good.data(), good.size()));
  // The last character has four bytes, so cutting 1 to 3 leaves it incomplete. A cut of 4 would
  // leave valid text again.
  for (size_t cut = 1; cut < 4; ++cut)
    EXPECT_FALSE(utf8::IsValid(good.data(), good.size() - cut)) << cut;
  // E9 opens a three-byte sequence, and here nothing follows it.
  const std::string latin1 = "caf\xE9";
  EXPECT_FALSE(utf8::IsValid(latin1.data(), latin1.size()));
}

TEST(Utf8, EveryCharacterEncodesToTheBytesThatDecodeToIt) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form, so the round trip leaves them out.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char bytes[4];
    size_t length = utf8::Encode(c, bytes);
    utf8::Decoded d = utf8::Decode(bytes, length);
    ASSERT_EQ(d.status, Status::Ok) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(d.length, length) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(static_cast<uint32_t>(d.character), static_cast<uint32_t>(c));
  }
  // Fixed bytes catch a mistake that Encode and Decode share, which the round trip alone would
  // pass.
  char bytes[4];
  ASSERT_EQ(utf8::Encode(U'█', bytes), 3u);
  EXPECT_EQ(std::string(bytes, 3), "\xE2\x96\x88");
}

// The artwork is decoded while the program is compiled.
static_assert(utf8::Decode(u8"▄", 3).character == U'▄');
// C0 80 is the overlong form of NUL. Checked here, a wrong answer stops the build.
static_assert(!utf8::IsValid("\xC0\x80", 2));

}  // namespace
