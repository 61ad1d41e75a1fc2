// Text shown in a message: control characters made visible, text kept.
#include <gtest/gtest.h>

#include <string>

#include "host/control_string.h"

namespace {

struct VisibleCase {
  const char* name;
  std::string text, shown;
};

class Visible : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(Visible, ShowsControlsAndKeepsText) { EXPECT_EQ(VisibleText(GetParam().text), GetParam().shown); }

// Some literals are split, as in "\x97" "25", because a hex escape swallows all the hex digits
// that follow it. The case with a NUL passes its length of 4, or the string would end at the NUL.
// A caret form is the byte with bit 0x40 flipped: 0x0D gives M and 0x7F gives a question mark.
// Carets and backslashes are not escaped themselves, so showing a text twice changes nothing more.
INSTANTIATE_TEST_SUITE_P(
    Text, Visible,
    ::testing::Values(VisibleCase{"plain", "show.gif", "show.gif"},
                      VisibleCase{"title_and_clear", "/x\x1B]0;PWNED\a\x1B[2J", "/x^[]0;PWNED^G^[[2J"},
                      VisibleCase{"keys", "echo EARLY\r\x1B\x7F", "echo EARLY^M^[^?"},
                      VisibleCase{"nul_and_newline", std::string("a\0b\n", 4), "a^@b^J"},
                      VisibleCase{"utf8_kept", "80\xC3\x97" "25 \xE2\x96\x88", "80\xC3\x97" "25 \xE2\x96\x88"},
                      VisibleCase{"c1_csi", "\xC2\x9B" "2J", "\\xc2\\x9b2J"},
                      VisibleCase{"stray_bytes", "a\xFF\x9B" "b", "a\\xff\\x9bb"},
                      VisibleCase{"cut_character", "a\xE2\x96", "a\\xe2\\x96"},
                      // "evil\u202Egpj.exe" would read as "evilexe.jpg".
                      VisibleCase{"right_to_left_override", "evil\xE2\x80\xAEgpj.exe", "evil\\u202egpj.exe"},
                      VisibleCase{"embeddings_and_pop", "\xE2\x80\xAA" "a" "\xE2\x80\xAB" "b" "\xE2\x80\xAC",
                                  "\\u202aa\\u202bb\\u202c"},
                      VisibleCase{"isolates", "\xE2\x81\xA6" "x" "\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
                                  "\\u2066x\\u2067\\u2068\\u2069"},
                      VisibleCase{"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},
                      // Neighbours of the controls are ordinary text: a zero width joiner, a dash, Arabic.
                      VisibleCase{"neighbours_kept", "\xE2\x80\x8D\xE2\x80\x94\xD8\x9B",
                                  "\xE2\x80\x8D\xE2\x80\x94\xD8\x9B"},
                      VisibleCase{"shown_again_unchanged", "a^[\\u202e\\x9b", "a^[\\u202e\\x9b"}),
    [](const ::testing::TestParamInfo<VisibleCase>& info) { return info.param.name; });

}  // namespace
