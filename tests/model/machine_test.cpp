// The software PC on its own: DAC, retrace timing, text memory, keyboard, runs.
#include <string.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "platform/platform.h"
#include "run/show.h"
#include "tests/model/trace.h"

namespace {

// Checks the software PC by driving it directly: a test builds a Machine at power-on, acts on it
// through its ports, waits, keys or the platform calls, and compares memory, palette or model time
// with exact values. Time is simulated and counted in nanoseconds from power-on, so timing checks
// can ask for equality. Platform calls such as TextPoke and TakeKey take no machine, so those
// tests open a MachineScope first. The last tests run the whole show under a Watchdog and a stop
// time, so a broken show fails instead of looping for ever.
constexpr uint16_t DacReadIndex = vga::DacReadIndexPort;
constexpr uint16_t DacWriteIndex = vga::DacWriteIndexPort;
constexpr uint16_t DacData = vga::DacDataPort;
constexpr uint16_t InputStatus = vga::InputStatusPort;

TEST(PowerOn, SpacesInLightGreyAndTheEgaColours) {
  model::Machine m;
  model::Frame f = m.Snapshot();
  for (int i = 0; i < model::TextBytes; i += 2) {
    ASSERT_EQ(f.text[i], 0x20) << "byte " << i;
    ASSERT_EQ(f.text[i + 1], 0x07) << "byte " << i + 1;
  }
  // The levels follow the EGA's six colour bits: bits 2, 1 and 0 add 42 to red, green and blue,
  // and bits 5, 4 and 3 add 21. Entry 20 is binary 010100, so red gets 42 and green 21, which is
  // brown.
  const struct {
    int entry;
    model::Rgb colour;
  } known[] = {{0, {0, 0, 0}},     {1, {0, 0, 42}},    {4, {42, 0, 0}},     {7, {42, 42, 42}},
               {20, {42, 21, 0}},  {56, {21, 21, 21}}, {60, {63, 21, 21}},  {62, {63, 63, 21}},
               {63, {63, 63, 63}}};
  for (const auto& k : known) EXPECT_EQ(m.Card().Colour(k.entry), k.colour) << "entry " << k.entry;
  // Text colours 6 and 12 reach the DAC through entries 20 and 60.
  EXPECT_EQ(f.colours[6], m.Card().Colour(20));
  EXPECT_EQ(f.colours[12], m.Card().Colour(60));
}

TEST(Dac, WriteIndexMovesOnAfterEveryThreeLevels) {
  model::Machine m;
  m.PortOut(DacWriteIndex, 10);
  // Seven levels fill entries 10 and 11 and start entry 12, so only the red of 12 has a known
  // value to check.
  for (uint8_t v : {1, 2, 3, 4, 5, 6, 7}) m.PortOut(DacData, v);
  EXPECT_EQ(m.Card().Colour(10), (model::Rgb{1, 2, 3}));
  EXPECT_EQ(m.Card().Colour(11), (model::Rgb{4, 5, 6}));
  EXPECT_EQ(m.Card().Colour(12).red, 7);
}

struct LevelCase {
  uint8_t sent, kept;
};
// Without the int conversion a uint8_t would be printed as a character.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << "sent " << int(c.sent); }
class DacLevels : public ::testing::TestWithParam<LevelCase> {};

// The same mask has to show both in the card's stored colour and in what the data port reads back.
// For example 0xC1 is 193, and 193 & 63 is 1.
TEST_P(DacLevels, KeepsTheLowSixBits) {
  model::Machine m;
  const LevelCase c = GetParam();
  m.PortOut(DacWriteIndex, 5);
  for (int i = 0; i < 3; ++i) m.PortOut(DacData, c.sent);
  EXPECT_EQ(m.Card().Colour(5), (model::Rgb{c.kept, c.kept, c.kept}));
  m.PortOut(DacReadIndex, 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.PortIn(DacData), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Levels, DacLevels,
                         ::testing::Values(LevelCase{0, 0}, LevelCase{63, 63}, LevelCase{64, 0},
                                           LevelCase{65, 1}, LevelCase{0x7F, 63},
                                           LevelCase{0xC1, 1}, LevelCase{255, 63}));

// A read sequence in the middle of an entry's write must disturb neither the write index nor the
// count of levels already sent: 31 and 32 still complete entry 20 as its green and blue.
TEST(Dac, ReadIndexIsSeparateFromWriteIndex) {
  model::Machine m;
  const model::Rgb start[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  m.LoadPalette(start, 4);
  m.PortOut(DacWriteIndex, 20);
  m.PortOut(DacData, 30);  // red of entry 20, then a read in between
  m.PortOut(DacReadIndex, 2);
  uint8_t read[6];
  for (uint8_t& r : read) r = m.PortIn(DacData);
  m.PortOut(DacData, 31);
  m.PortOut(DacData, 32);
  const uint8_t expected[6] = {7, 8, 9, 10, 11, 12};  // entries 2 and 3 in turn
  EXPECT_EQ(0, memcmp(read, expected, 6));
  EXPECT_EQ(m.Card().Colour(20), (model::Rgb{30, 31, 32}));
  EXPECT_EQ(m.Card().Colour(2), (model::Rgb{7, 8, 9}));
}

// Counts the retraces the frontends are told about.
class RetraceTimes : public model::Observer {
 public:
  void OnRetrace(const model::Frame& f) override {
    times.push_back(f.time_ns);
    numbers.push_back(f.number);
  }
  std::vector<uint64_t> times, numbers;
};

TEST(InputStatus, RetraceBitAtSeventyHertzForSixtyFourMicroseconds) {
  model::Machine m;
  RetraceTimes seen;
  m.SetObserver(&seen);
  std::vector<uint64_t> rises, falls;
  // The first read sets the level that edges are measured from. The machine must start outside a
  // retrace, or falls[i] would not belong to rises[i].
  bool before = m.PortIn(InputStatus) & vga::VerticalRetraceBit;
  // Nothing in the loop moves time except the port reads themselves. 141 rises enclose 140 whole
  // frames, which is why the rate below divides 140.
  while (rises.size() < 141) {
    bool now = m.PortIn(InputStatus) & vga::VerticalRetraceBit;
    if (now && !before) rises.push_back(m.Now());
    if (!now && before) falls.push_back(m.Now());
    before = now;
  }
  double hz = 140 / ((rises.back() - rises.front()) * 1e-9);
  EXPECT_NEAR(hz, 70.09, 0.01);
  // The loop above stops on a rise, so there is one fall fewer than there are rises; the i + 1
  // bound keeps falls[i] in range.
  for (size_t i = 0; i + 1 < rises.size(); ++i) {
    EXPECT_NEAR(double(falls[i] - rises[i]), 64000.0, 1000.0) << "retrace " << i;
    EXPECT_LT(falls[i], rises[i + 1]);
  }
  // The observer hears of every retrace, at its start.
  ASSERT_EQ(seen.times.size(), rises.size());
  for (size_t i = 0; i < rises.size(); ++i) {
    EXPECT_EQ(seen.times[i], rises[i]);
    EXPECT_EQ(seen.numbers[i], i + 1);
  }
}

TEST(InputStatus, RetracesGoOnWhileTheShowWaits) {
  model::Machine m;
  RetraceTimes seen;
  m.SetObserver(&seen);
  m.Wait(1000000);  // one second asked: 1025 clock ticks, 1000000 / 976 rounded down plus one
  EXPECT_EQ(m.Now(), 1000976563u);
  // Retraces start every 14.268 ms: the 70th comes at about 998.8 ms, inside the wait, and the
  // 71st at about 1013 ms, after it.
  EXPECT_EQ(seen.times.size(), 70u);
  EXPECT_EQ(m.Retraces(), 70u);
}

// The BIOS wait counts the real-time clock's 1024 Hz ticks, 976 us off the count
// each, and ends at the tick that takes the count below zero.
struct BiosWaitCase {
  const char* name;
  uint32_t microseconds;
  uint64_t ends_ns;  // from power-on, itself a tick
};
void PrintTo(const BiosWaitCase& c, std::ostream* os) { *os << c.microseconds << " us"; }
class BiosWait : public ::testing::TestWithParam<BiosWaitCase> {};

TEST_P(BiosWait, EndsOnTheTickThatTakesTheCountBelowZero) {
  model::Machine m;
  m.Wait(GetParam().microseconds);
  EXPECT_EQ(m.Now(), GetParam().ends_ns);
}

// A tick lasts 976562.5 ns, so one tick ends at 976563 after rounding and two at exactly 1953125.
// A count of 975 goes to -1 on the first tick, but 976 only reaches 0 and needs a second. 7500 /
// 976 is 7, plus one makes 8 ticks.
INSTANTIATE_TEST_SUITE_P(Counts, BiosWait,
                         ::testing::Values(BiosWaitCase{"nothing_returns_at_once", 0, 0},
                                           BiosWaitCase{"one_microsecond_one_tick", 1, 976563},
                                           BiosWaitCase{"just_under_a_tick", 975, 976563},
                                           BiosWaitCase{"exactly_one_tick_leaves_zero", 976, 1953125},
                                           BiosWaitCase{"a_millisecond_two_ticks", 1000, 1953125},
                                           BiosWaitCase{"a_melt_frame_eight_ticks", 7500, 7812500}),
                         [](const ::testing::TestParamInfo<BiosWaitCase>& info) { return info.param.name; });

// Each wait ends on a tick, so the next starts on one and gets two full ticks. The check is on
// total time, so rounding must not add up over the run.
TEST(BiosWait, EachOfARunOfMillisecondWaitsLastsTwoTicks) {
  model::Machine m;
  for (int i = 1; i <= 64; ++i) {
    m.Wait(1000);
    ASSERT_EQ(m.Now(), i * 1953125u) << "wait " << i;
  }
}

TEST(BiosWait, TheClockTicksWhetherOrNotAnyoneWaits) {
  model::Machine m;
  model::MachineScope scope(m);
  WaitRetrace();  // to 14.268 ms, between ticks 14 (13.672 ms) and 15 (14.648 ms)
  ASSERT_EQ(m.Now(), model::FramePeriodNs);
  m.Wait(0);
  EXPECT_EQ(m.Now(), model::FramePeriodNs) << "a wait of 0 returns at once";
  m.Wait(1000);  // the part-tick to 15, then 16
  // 16 ticks of 976562.5 ns. This wait lasts only about 1.357 ms, not 1.953 ms, because its first
  // tick was already under way.
  EXPECT_EQ(m.Now(), 15625000u);
}

struct WriteCase {
  uint16_t offset;
  bool kept, on_page0;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << "offset " << c.offset; }
class TextMemory : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TextMemory, WriteLandsInItsPageOrIsDropped) {
  model::Machine m;
  model::MachineScope scope(m);
  const WriteCase c = GetParam();
  // The copy is taken before the poke and the whole memory is compared afterwards, so a write that
  // wrapped round to another offset would fail as well as one that was lost.
  std::vector<uint8_t> expected(m.Card().text, m.Card().text + model::TextMemoryBytes);
  if (c.kept) expected[c.offset] = 0xAB;
  TextPoke(c.offset, 0xAB);
  EXPECT_EQ(0, memcmp(m.Card().text, expected.data(), expected.size()));
  model::Frame f = m.Snapshot();
  EXPECT_EQ(0, memcmp(f.text, expected.data(), model::TextBytes));
  // The frame holds only page 0, so larger offsets must not index its text.
  if (c.on_page0) {
    EXPECT_EQ(f.text[c.offset], 0xAB);
  }
}

// The offsets sit on the edges: 3999 is the last byte a frame shows, 32767 the last byte of text
// memory, and 65535 the largest a uint16_t can hold.
INSTANTIATE_TEST_SUITE_P(Offsets, TextMemory,
                         ::testing::Values(WriteCase{0, true, true}, WriteCase{3999, true, true},
                                           WriteCase{4000, true, false}, WriteCase{4096, true, false},
                                           WriteCase{32767, true, false},
                                           WriteCase{32768, false, false},
                                           WriteCase{65535, false, false}));

TEST(Keyboard, HoldsFifteenKeystrokesInOrder) {
  model::Machine m;
  for (uint16_t i = 1; i <= 15; ++i) EXPECT_TRUE(m.QueueKey(0x1E00 + i)) << i;
  // The sixteenth key is refused and must not push out an older one, which the reads below
  // confirm.
  EXPECT_FALSE(m.QueueKey(0x2C7A));
  EXPECT_EQ(m.KeysWaiting(), 15);
  for (uint16_t i = 1; i <= 15; ++i) {
    EXPECT_TRUE(m.KeyWaiting());
    EXPECT_EQ(m.ReadKey(), 0x1E00 + i);
  }
  EXPECT_FALSE(m.KeyWaiting());
  EXPECT_EQ(m.KeysWaiting(), 0);
}

// The later key is scheduled first, so the order of the ScheduleKey calls cannot be what decides
// the order of arrival.
TEST(Keyboard, ScheduledKeysArriveAtTheirTimesInTimeOrder) {
  model::Machine m;
  m.ScheduleKey(9000000, 0x3920);
  m.ScheduleKey(5000000, 0x1C0D);
  m.Wait(3900);  // four clock ticks: 3.906 ms
  EXPECT_FALSE(m.KeyWaiting());
  m.Wait(976);  // two more: 5.859 ms
  EXPECT_TRUE(m.KeyWaiting());
  EXPECT_EQ(m.KeysWaiting(), 1);
  m.Wait(3000);  // four more: 9.766 ms
  EXPECT_EQ(m.KeysWaiting(), 2);
  EXPECT_EQ(m.ReadKey(), 0x1C0D);
  EXPECT_EQ(m.ReadKey(), 0x3920);
}

// With the buffer empty, ReadKey moves model time forward to the key's arrival, 0.25 s or
// 250000000 ns.
TEST(Keyboard, ReadWaitsUntilTheNextScheduledKey) {
  model::Machine m;
  m.ScheduleKeySeconds(0.25, 0x011B);
  EXPECT_EQ(m.ReadKey(), 0x011B);
  EXPECT_EQ(m.Now(), 250000000u);
}

// A frontend whose keyboard never gives anything.
class SilentKeyboard : public model::Observer {
 public:
  // Adds one only for calls that ask to block, so plain polls are not counted.
  void PumpKeyboard(model::Machine&, bool block) override { blocked += block; }
  int blocked = 0;
};

TEST(Keyboard, ReadWithNothingComingIsAnErrorNotAHang) {
  model::Machine m;
  EXPECT_THROW(m.ReadKey(), model::ModelError);
  model::MachineScope scope(m);
  EXPECT_THROW(TakeKey(), model::ModelError);
  SilentKeyboard silent;
  m.SetObserver(&silent);
  EXPECT_THROW(m.ReadKey(), model::ModelError);
  // The frontend is asked to block once; when it returns without a key, the read gives up rather
  // than asking again.
  EXPECT_EQ(silent.blocked, 1);
}

// The characters at cells 0..4 of a machine's screen.
std::string FirstCells(const model::Machine& m) {
  std::string s;
  for (int i = 0; i < 5; ++i) s += static_cast<char>(m.Card().text[i * 2]);
  return s;
}

// The platform calls reach the machine of the innermost scope, a run's
// included; when a scope ends the one before it is back, and with none open a
// call is an error, never a write to some machine gone.
TEST(MachineScope, NestsAndGivesTheMachineBeforeBackAtItsEnd) {
  model::Machine outer, inner;
  EXPECT_THROW(TextPoke(0, 'x'), model::ModelError);
  {
    model::MachineScope scope(outer);
    TextPoke(0, 'o');
    {
      model::MachineScope nested(inner);
      TextPoke(0, 'i');
    }
    TextPoke(2, 'o');
    EXPECT_TRUE(inner.Run([] {
                       TextPoke(4, 'r');
                       ExitProgram(0);
                     }).exited);
    TextPoke(6, 'o');
    // A run that fails ends its scope too.
    EXPECT_THROW(inner.Run([] { TakeKey(); }), model::ModelError);
    TextPoke(8, 'o');
  }
  EXPECT_THROW(TextPoke(0, 'x'), model::ModelError);
  EXPECT_EQ(FirstCells(outer), "oo oo");
  EXPECT_EQ(FirstCells(inner), "i r  ");
}

// Everything a whole show leaves behind and did on the way.
struct ShowRecord {
  model::RunResult result;
  Events events;
  std::vector<uint8_t> text;
  Palette palette;
};

ShowRecord RunShowWithSeed(uint32_t seed) {
  model::Machine m;
  std::vector<uint8_t> screen(model::TextBytes);
  for (int i = 0; i < model::TextBytes; i += 2) {
    // i is even, so the characters step by two: A, C, E up to Y at i = 24, then A again.
    screen[i] = static_cast<uint8_t>('A' + i % 26);
    screen[i + 1] = 0x1F;
  }
  m.LoadText(screen.data(), model::TextBytes);
  // The time of day is the show's seed, and here the only input that differs between calls.
  m.SetTimeOfDay(seed);
  m.ScheduleKeySeconds(1.0, 0x1C0D);
  m.StopAfter(60000000000);
  Watchdog watchdog;
  m.SetObserver(&watchdog);
  ShowRecord r;
  m.SetTrace(&r.events);
  r.result = run::RunShow(m);
  // The machine goes away when this function returns, so its memory is copied into the record.
  r.text.assign(m.Card().text, m.Card().text + model::TextBytes);
  r.palette = PaletteOf(m);
  return r;
}

// Times count too: the same calls made at other moments are not the same show.
bool SameEvents(const Events& a, const Events& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].time_ns != b[i].time_ns || a[i].a != b[i].a || a[i].b != b[i].b)
      return false;
  return true;
}

TEST(Run, SameSeedGivesTheSameShowEveryTime) {
  ShowRecord first = RunShowWithSeed(43210);
  // Running another seed between the two equal ones would expose state that one show leaves for
  // the next.
  ShowRecord other = RunShowWithSeed(98765);
  ShowRecord again = RunShowWithSeed(43210);
  ASSERT_TRUE(first.result.exited);
  EXPECT_EQ(first.result.exit_code, 0);
  EXPECT_EQ(again.result.exited, first.result.exited);
  EXPECT_EQ(again.result.end_ns, first.result.end_ns);
  EXPECT_TRUE(SameEvents(again.events, first.events));
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(again.palette, first.palette);
  // The seed is what makes the show vary.
  EXPECT_FALSE(SameEvents(other.events, first.events));
}

// With no key scheduled, only the stop time can end the run, so it reports no exit. The end may
// fall short of the 2 s limit by less than 100 ms, but never pass it.
TEST(Run, StopsAtTheStopTimeWhenNoKeyComes) {
  model::Machine m;
  Watchdog watchdog;
  m.SetObserver(&watchdog);
  m.StopAfter(2000000000);
  model::RunResult r = run::RunShow(m);
  EXPECT_FALSE(r.exited);
  EXPECT_LE(r.end_ns, 2000000000u);
  EXPECT_GT(r.end_ns, 1900000000u);
}

}  // namespace
