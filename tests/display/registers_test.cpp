// The register and BIOS routines, seen through the model's display state and trace.
#include "display/display.h"
#include "tests/model/trace.h"

namespace {

using Kind = model::IoEvent::Kind;

// Each test calls one display routine and checks it from two sides: the exact port or BIOS events
// it leaves in the trace, and the state the modelled card, clock or key queue is in afterwards.
// Counting the events matters as much as their contents, since an extra call would otherwise go
// unnoticed. The retrace tests use an observer and the model's clock instead of the trace.
struct ShapeCase {
  uint8_t start, end;
  uint8_t ch, cl;  // what the BIOS is given
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << int(c.start) << "," << int(c.end); }
class CursorShape : public OnMachine, public ::testing::WithParamInterface<ShapeCase> {};

// Only the pair 0,0 means hidden and is turned into 0x20, the start value with the bit that
// switches the cursor off. A single zero is an ordinary line number, so 0,1 and 1,0 go through
// unchanged, even with the start below the end.
TEST_P(CursorShape, PassesTheLinesOrHidesForZeroZero) {
  const ShapeCase c = GetParam();
  SetCursorShape(c.start, c.end);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, model::IoEvent::CursorShape);
  EXPECT_EQ(events[0].a, c.ch);
  EXPECT_EQ(events[0].b, c.cl);
  EXPECT_EQ(m.Card().cursor_start, c.ch);
  EXPECT_EQ(m.Card().cursor_end, c.cl);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CursorShape,
                         ::testing::Values(ShapeCase{0, 0, 0x20, 0x20}, ShapeCase{0, 1, 0, 1},
                                           ShapeCase{1, 0, 1, 0}, ShapeCase{13, 14, 13, 14}));

TEST_F(OnMachine, ShowAndHideCursor) {
  ShowCursor();
  model::Frame shown = m.Snapshot();
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_EQ(shown.cursor_start, 13);
  EXPECT_EQ(shown.cursor_end, 14);
  HideCursor();
  EXPECT_FALSE(m.Snapshot().cursor_visible);
  // The hidden state comes from the start value alone, so this ties HideCursor to the same 0x20
  // that SetCursorShape sends for 0,0.
  EXPECT_EQ(m.Card().cursor_start, 0x20);
}

struct TickCase {
  uint16_t ticks;
  uint16_t cx, dx;
  uint64_t lasts_ns;  // from a real-time clock tick: whole ticks of 976562.5 ns
};
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.ticks << " ticks"; }
class Ticks : public OnMachine, public ::testing::WithParamInterface<TickCase> {};

// The product ticks * 10 must be formed in 32 bits and split into high and low words: 6554 gives
// 65540, which is 1 and 4, and 65535 gives 655350, which is 9 and 0xFFF6. In 16 bits the first
// would shrink to a wait of 4 microseconds.
TEST_P(Ticks, AskTheBiosForTenMicrosecondsEach) {
  const TickCase c = GetParam();
  uint64_t before = m.Now();
  WaitTicks(c.ticks);
  auto waits = IndicesOf(events, Kind::Wait);
  ASSERT_EQ(waits.size(), 1u) << "the BIOS wait is issued also for 0";
  EXPECT_EQ(events[waits[0]].a, c.cx);
  EXPECT_EQ(events[waits[0]].b, c.dx);
  // The wait lasts whole clock ticks, so it runs longer than asked: 1000 microseconds need a
  // second tick of 976 to go below zero, which gives 1953125 ns.
  EXPECT_EQ(m.Now() - before, c.lasts_ns);
}

// A PC BIOS ends the wait at the clock tick that takes the count below zero, 976 us a tick.
INSTANTIATE_TEST_SUITE_P(Counts, Ticks,
                         ::testing::Values(TickCase{750, 0, 7500, 7812500}, TickCase{100, 0, 1000, 1953125},
                                           TickCase{0, 0, 0, 0}, TickCase{6554, 1, 4, 66406250},
                                           TickCase{65535, 9, 0xFFF6, 656250000}));

struct CursorCase {
  uint8_t x, y;
  uint8_t row, column;
};
void PrintTo(const CursorCase& c, std::ostream* os) { *os << int(c.x) << "," << int(c.y); }
class CursorPlace : public OnMachine, public ::testing::WithParamInterface<CursorCase> {};

// Both coordinates lose one and change places: x, y of 65, 21 becomes row 20, column 64. The
// corner cases 1,1 and 80,25 pin the ends of both ranges.
TEST_P(CursorPlace, OneBasedPositionBecomesTheBiosRowAndColumn) {
  const CursorCase c = GetParam();
  MoveCursor(c.x, c.y);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, model::IoEvent::CursorPosition);
  model::Frame f = m.Snapshot();
  EXPECT_EQ(f.cursor_row, c.row);
  EXPECT_EQ(f.cursor_column, c.column);
}

INSTANTIATE_TEST_SUITE_P(Places, CursorPlace,
                         ::testing::Values(CursorCase{1, 23, 22, 0}, CursorCase{1, 1, 0, 0},
                                           CursorCase{80, 25, 24, 79}, CursorCase{65, 21, 20, 64}));

struct DacCase {
  uint8_t index, red, green, blue;
  model::Rgb shown;
};
void PrintTo(const DacCase& c, std::ostream* os) {
  *os << int(c.index) << ": " << int(c.red) << "," << int(c.green) << "," << int(c.blue);
}
class DacColour : public OnMachine, public ::testing::WithParamInterface<DacCase> {};

// The routine does no masking of its own, so the trace must show the full bytes. The card keeps
// the low six bits: 64 becomes 0, 255 becomes 63 and 0x41 becomes 1.
TEST_P(DacColour, SendsTheBytesUnchangedAndTheDisplayKeepsSixBits) {
  const DacCase c = GetParam();
  SetDacColour(c.index, c.red, c.green, c.blue);
  ASSERT_EQ(events.size(), 4u);
  // The entry number goes to 0x3C8 once, and then red, green and blue follow through 0x3C9 in that
  // order; the DAC tells them apart only by their position.
  const uint16_t ports[4] = {0x3C8, 0x3C9, 0x3C9, 0x3C9};
  const uint8_t bytes[4] = {c.index, c.red, c.green, c.blue};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].kind, model::IoEvent::PortOut);
    EXPECT_EQ(events[i].a, ports[i]);
    EXPECT_EQ(events[i].b, bytes[i]);
  }
  EXPECT_EQ(m.Card().Colour(c.index), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Colours, DacColour,
                         ::testing::Values(DacCase{4, 64, 0, 0, {0, 0, 0}},
                                           DacCase{4, 63, 21, 255, {63, 21, 63}},
                                           DacCase{0, 0x80, 0x41, 0x3F, {0, 1, 63}},
                                           DacCase{63, 1, 2, 3, {1, 2, 3}}));

TEST_F(OnMachine, SetDacColourOnEntryFourShowsInTextColourFour) {
  SetDacColour(4, 64, 0, 0);
  EXPECT_EQ(m.Snapshot().colours[4], (model::Rgb{0, 0, 0}));
  SetDacColour(4, 50, 40, 30);
  EXPECT_EQ(m.Snapshot().colours[4], (model::Rgb{50, 40, 30}));
}

TEST_F(OnMachine, GetDacColourReadsTheEntryThroughTheReadIndex) {
  // Only entry 9 has a colour, and its three channels differ, so a wrong index or swapped channels
  // cannot pass.
  const model::Rgb entries[10] = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {5, 6, 7}};
  m.LoadPalette(entries, 10);
  uint8_t r = 0, g = 0, b = 0;
  GetDacColour(9, r, g, b);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(g, 6);
  EXPECT_EQ(b, 7);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, model::IoEvent::PortOut);
  // Reading uses its own index port, 0x3C7. It must be written before the three reads, which then
  // deliver red, green and blue in turn.
  EXPECT_EQ(events[0].a, 0x3C7);
  EXPECT_EQ(events[0].b, 9);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(events[i].kind, model::IoEvent::PortIn);
    EXPECT_EQ(events[i].a, 0x3C9);
  }
}

// Notes the model time at which each retrace begins. Adding RetraceNs to an entry gives the moment
// that retrace ends, which is what WaitRetrace is measured against.
class RetraceStarts : public model::Observer {
 public:
  void OnRetrace(const model::Frame& f) override { starts.push_back(f.time_ns); }
  std::vector<uint64_t> starts;
};

TEST_F(OnMachine, WaitRetraceReturnsAtTheEndOfTheNextRetrace) {
  RetraceStarts seen;
  m.SetObserver(&seen);
  m.Wait(1000);  // well outside a retrace
  WaitRetrace();
  ASSERT_EQ(seen.starts.size(), 1u);
  EXPECT_EQ(m.Now(), seen.starts[0] + model::RetraceNs);
  WaitRetrace();  // straight after one retrace, a whole frame to the next
  ASSERT_EQ(seen.starts.size(), 2u);
  EXPECT_EQ(m.Now(), seen.starts[1] + model::RetraceNs);
}

// A BIOS wait from power-on that ends on the first clock tick inside a retrace.
uint32_t WaitIntoARetrace() {
  // The retrace fills the last RetraceNs of each frame period, so the search takes the first clock
  // tick whose remainder falls in that stretch.
  uint64_t tick = 1;
  while (model::RtcTickNs(tick) % model::FramePeriodNs < model::FramePeriodNs - model::RetraceNs) ++tick;
  // A wait ends at the tick that takes its count below zero, so the count is one tick short: 976
  // microseconds reach exactly 0 at the first tick and end at the second.
  return static_cast<uint32_t>((tick - 1) * model::RtcTickMicroseconds);
}

TEST_F(OnMachine, WaitRetraceDuringARetraceReturnsWhenThatOneEnds) {
  RetraceStarts seen;
  m.SetObserver(&seen);
  m.Wait(WaitIntoARetrace());
  ASSERT_FALSE(seen.starts.empty());
  const size_t retraces = seen.starts.size();
  // The test means something only if the clock now stands inside a retrace, so this is asserted
  // before WaitRetrace is called.
  ASSERT_LT(m.Now(), seen.starts.back() + model::RetraceNs) << "the wait should end inside a retrace";
  WaitRetrace();
  // No further retrace may have begun: the routine has to return at the end of the current one and
  // not wait a frame for the next.
  EXPECT_EQ(seen.starts.size(), retraces);
  EXPECT_EQ(m.Now(), seen.starts.back() + model::RetraceNs);
}

TEST_F(OnMachine, KeyWaitingLooksAndTakeKeyRemovesTheFirst) {
  EXPECT_FALSE(KeyWaiting());
  for (uint16_t k : {0x1E61, 0x3062, 0x2E63}) m.QueueKey(k);
  EXPECT_TRUE(KeyWaiting());
  // Asking twice and still finding three keys shows that looking takes nothing out of the queue.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(m.KeysWaiting(), 3);
  TakeKey();
  ASSERT_EQ(m.KeysWaiting(), 2);
  EXPECT_EQ(m.QueuedKeys()[0], 0x3062);
  EXPECT_EQ(m.QueuedKeys()[1], 0x2E63);
}

TEST_F(OnMachine, TakeKeyWaitsForAKeyStillToCome) {
  m.ScheduleKeySeconds(0.5, 0x1C0D);
  TakeKey();
  // The queue is empty at the call, so TakeKey has to block until the key arrives at half a
  // second, and then remove that key too.
  EXPECT_EQ(m.Now(), 500000000u);
  EXPECT_EQ(m.KeysWaiting(), 0);
}

TEST_F(OnMachine, SetBorderColourSetsTheOverscanEntry) {
  SetBorderColour(5);
  model::Frame f = m.Snapshot();
  EXPECT_EQ(f.border_index, 5);
  // The border register holds a DAC entry number, not a colour, so the visible border is looked up
  // through entry 5.
  EXPECT_EQ(f.border, m.Card().Colour(5));
  SetBorderColour(0);
  EXPECT_EQ(m.Snapshot().border, (model::Rgb{0, 0, 0}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, model::IoEvent::Border);
  EXPECT_EQ(events[0].a, 5);
}

}  // namespace
