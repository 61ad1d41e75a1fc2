// `drip --screensaver` in a pseudo-terminal: show after show until a key,
// that key taken and no other, the terminal given back as after one show.
#include <gtest/gtest.h>

#include <string>

#include "intro/intro.h"
#include "pty_run.h"
#include "show_text.h"
#include "vterm_screen.h"

namespace {

bool CreditsShown(VtermScreen& s) { return s.Text(20, 64, 16) == Credit(CreditLine1); }
// The cycling: the artwork in place, the credits not yet written.
bool Cycling(VtermScreen& s) {
  return ArtworkInPlace(s) && !CreditsShown(s);
}

// Keys typed before the start, the key that ends it with keys right after
// it, and what the shell gets: the keys before and after, never the one that
// ended it; where the kernel takes no keys back, they are named as dropped.
struct SaverKeys {
  const char* name;
  bool refuse_give_back;
  std::string typed_ahead, typed;
  std::string shell_reads;
  std::string note;
};

void PrintTo(const SaverKeys& c, std::ostream* os) { *os << c.name; }

class SaverPty : public ::testing::TestWithParam<SaverKeys> {};

TEST_P(SaverPty, ShowsFollowUntilAKeyWhichIsTakenAlone) {
  const SaverKeys& c = GetParam();
  if (!c.refuse_give_back && !CanGiveInputBack()) GTEST_SKIP() << "the kernel refuses TIOCSTI here";
  Answers answers;
  answers.refuse_give_back = c.refuse_give_back;
  answers.typed_ahead = c.typed_ahead;
  PtyRun run({"--screensaver", "--key-after", "0.3"}, 100, 30, answers);
  ASSERT_TRUE(run.Until(Cycling));
  ASSERT_TRUE(run.Until(CreditsShown)) << "the first show's closing";
  ASSERT_TRUE(run.Until(Cycling)) << "a second show, though keys were typed before the start";
  run.Type(c.typed);
  ASSERT_TRUE(run.Exit());
  ExpectExited(run.Status(), 0);
  VtermScreen& s = run.Screen();
  EXPECT_EQ(s.Text(3, 2, 76), ArtRow(1));
  EXPECT_EQ(s.Text(20, 64, 16), Credit(CreditLine1));
  EXPECT_EQ(s.CursorRow(), 22 + (c.note.empty() ? 0 : 1));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_TRUE(run.ModeAsBefore());
  if (!c.refuse_give_back) ExpectPaletteRestored(s);
  EXPECT_EQ(run.Queued(), c.shell_reads);
  size_t note = run.Output().find("drip: ");
  EXPECT_EQ(note == std::string::npos ? "" : run.Output().substr(note), c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Screensaver, SaverPty,
    ::testing::Values(SaverKeys{"one_key", false, "", "k", "", ""},
                      SaverKeys{"keys_before_and_after", false, "ab", "kxy", "abxy", ""},
                      SaverKeys{"refused_keys_before_and_after", true, "ab", "kxy", "",
                                "drip: the system lets no keys go back to the shell; dropped: abxy\r\n"}),
    [](const ::testing::TestParamInfo<SaverKeys>& info) { return info.param.name; });

}  // namespace
