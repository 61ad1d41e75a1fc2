// The command line as the front ends get it: one run::Settings, its choices
// given or not, the key's time in nanoseconds, the style, the saver's loop.
#include <gtest/gtest.h>

#include <vector>

#include "host/command_line.h"
#include "run/settings.h"

namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, which cannot be used in a function that returns a value: a
// failed parse is reported, and the test still goes on with whatever the line holds.
run::Settings From(std::vector<const char*> args) {
  // The program's name takes argv's first place, so that the options start at index 1.
  args.insert(args.begin(), "drip");
  CommandLine line;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(static_cast<int>(args.size()), args.data(), line, error)) << error;
  return run::SettingsFrom(line);
}

// The optionals must come out empty even where the command line holds a default, or a front end
// could not tell a default from a choice.
TEST(Settings, LeaveOutWhatIsNotGiven) {
  run::Settings s = From({});
  EXPECT_EQ(s.mode, OptionUse::Terminal);
  EXPECT_FALSE(s.seed);
  EXPECT_EQ(s.style, run::Style::Flashing);
  EXPECT_FALSE(s.key_after_ns);
  EXPECT_FALSE(s.aspect);
  EXPECT_FALSE(s.screensaver);
  EXPECT_EQ(s.colour, ColourChoice::Auto);
}

TEST(Settings, HoldTheWindowsChoices) {
  run::Settings s = From({"--window", "--seed", "7", "--key-after", "2.5", "--gentle", "--aspect", "4:3",
                          "--screensaver", "--root", "--font", "f.psf", "--screen", "s.txt"});
  EXPECT_EQ(s.mode, OptionUse::Window);
  EXPECT_EQ(s.seed, 7u);
  EXPECT_EQ(s.key_after_ns, 2'500'000'000u);
  EXPECT_EQ(s.style, run::Style::Gentle);
  // Given outright, the monitor's shape is a value; left out, the optional stays empty, as the
  // test above checks.
  EXPECT_EQ(s.aspect, run::Aspect::Monitor);
  EXPECT_TRUE(s.screensaver);
  EXPECT_TRUE(s.root);
  EXPECT_EQ(s.font, "f.psf");
  EXPECT_EQ(s.screen, "s.txt");
}

// A recording always sends its key: the table's default when none is given.
TEST(Settings, GiveARecordingItsKeyAndWhatWasAskedOfIt) {
  run::Settings plain = From({"--record", "a.gif"});
  EXPECT_EQ(plain.mode, OptionUse::Recording);
  // Both fields start from the same 5 s default in the command line: this one drops it because
  // --key-after was not given, while the recording's keeps it.
  EXPECT_FALSE(plain.key_after_ns);
  EXPECT_EQ(plain.recording.key_after_ns, 5'000'000'000u);
  EXPECT_EQ(plain.recording.output, "a.gif");
  EXPECT_FALSE(plain.recording.fps);
  EXPECT_FALSE(plain.recording.hold);
  EXPECT_FALSE(plain.recording.force);
  run::Settings asked = From({"--record", "a.webm", "--key-after", "0.1", "--hold", "2", "--aspect", "square",
                              "--force"});
  // 0.1 has no exact binary form, so this also holds the conversion to a whole count: 0.1 s is
  // 100,000,000 ns.
  EXPECT_EQ(asked.key_after_ns, 100'000'000u);
  EXPECT_EQ(asked.recording.key_after_ns, 100'000'000u);
  EXPECT_EQ(asked.recording.hold, 2.0);
  EXPECT_EQ(asked.aspect, run::Aspect::Square);
  EXPECT_TRUE(asked.recording.force);
  EXPECT_EQ(From({"--record", "a.gif", "--fps", "25"}).recording.fps, 25);
  EXPECT_EQ(From({"--record", "a.png", "--frame", "300"}).recording.frame, 300u);
}

TEST(Settings, GiveTheScreensaverItsSeedCyclingAndStyle) {
  run::SaverSettings fixed =
      run::SaverSettingsOf(From({"--screensaver", "--seed", "9", "--key-after", "4", "--gentle"}));
  EXPECT_EQ(fixed.seed, 9u);
  EXPECT_EQ(fixed.cycling_ns, 4'000'000'000u);
  EXPECT_EQ(fixed.style, run::Style::Gentle);
  run::SaverSettings drawn = run::SaverSettingsOf(From({"--screensaver", "--seed", "9"}));
  // Left empty, this makes SaverShowNumber draw a time for each show instead of using a fixed one.
  EXPECT_FALSE(drawn.cycling_ns);
  EXPECT_EQ(drawn.style, run::Style::Flashing);
}

// The clock's reading cannot be known beforehand, so without a seed only its upper bound is
// checked.
TEST(Settings, SeedTheShowAsGivenElseByTheTimeOfDay) {
  EXPECT_EQ(run::SeedOr(1994u), 1994u);
  // BIOS ticks since midnight: fewer than a day's 0x1800B0.
  EXPECT_LT(run::SeedOr(std::nullopt), 0x1800B0u);
}

// SetOption is called with no argv at all, so it must itself mark an option as given: otherwise
// IfGiven would drop the 1.5 s.
TEST(Settings, ComeAlikeFromTheWebPagesQuery) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(SetOption(line, "--key-after", "1.5", error)) << error;
  ASSERT_TRUE(SetOption(line, "--seed", "3", error)) << error;
  run::Settings s = run::SettingsFrom(line);
  EXPECT_EQ(s.key_after_ns, 1'500'000'000u);
  EXPECT_EQ(s.seed, 3u);
  EXPECT_FALSE(s.recording.frame);
}

}  // namespace
