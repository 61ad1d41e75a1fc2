// The artwork: the show's name in bold block letters, melting into a puddle.
// The left block holds "DR", the right block "IP", so the word closes up when
// the two halves meet. Each row is written as its glyphs beside a colour map,
// one letter per cell:
//   .  empty ground (0Fh)    r  red on black (04h)     b  brown on red (46h)
//   y  yellow on red (4Eh)   Y  yellow on brown (6Eh)  g  light green on brown (6Ah)
// Red is the body, yellow the light and brown the shadow, the three colours
// the cycling moves. Light green, which it leaves alone, is a steady glint at
// the top of the right letters' shadows (right block only).
#include "common/utf8.h"
#include "intro/art_rules.h"
#include "intro/intro.h"

// Never defined: reaching one while the blocks are built stops the build.
uint8_t UnknownColourLetter();
uint8_t UnknownGlyph();
uint8_t WrongRowLength();
void BadUtf8();

namespace {

struct ArtRowSource {
  const char8_t* glyphs;  // UTF-8, one character per cell
  const char* colours;    // one colour-map letter per cell
};

constexpr uint8_t AttributeFor(char letter) {
  switch (letter) {
    case '.': return 0x0F;
    case 'r': return 0x04;
    case 'b': return 0x46;
    case 'y': return 0x4E;
    case 'Y': return 0x6E;
    case 'g': return 0x6A;
  }
  return UnknownColourLetter();
}

constexpr uint8_t GlyphFor(char32_t c) {
  switch (c) {
    case U'█': return 0xDB;
    case U'▄': return 0xDC;
    case U'▌': return 0xDD;
    case U'▐': return 0xDE;
    case U'▀': return 0xDF;
    case U'■': return 0xFE;
    case U'░': return 0xB0;
    case U'▒': return 0xB1;
    case U'▓': return 0xB2;
  }
  if (c >= 0x20 && c < 0x7F) return static_cast<uint8_t>(c);
  return UnknownGlyph();
}

constexpr size_t Length(const char8_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Decodes the UTF-8 character at text[at] and moves at past it.
constexpr char32_t NextCharacter(const char8_t* text, size_t& at) {
  utf8::Decoded d = utf8::Decode(text + at, Length(text) - at);
  if (d.status != utf8::Status::Ok) BadUtf8();
  at += d.length;
  return d.character;
}

constexpr ArtBlock BuildBlock(const ArtRowSource (&rows)[ArtRows]) {
  ArtBlock block{};
  for (int r = 0; r < ArtRows; ++r) {
    size_t at = 0;
    for (int c = 0; c < ArtColumns; ++c) {
      if (rows[r].glyphs[at] == 0 || rows[r].colours[c] == 0) WrongRowLength();
      block.cells[r][c].character = GlyphFor(NextCharacter(rows[r].glyphs, at));
      block.cells[r][c].attribute = AttributeFor(rows[r].colours[c]);
    }
    if (rows[r].glyphs[at] != 0 || rows[r].colours[ArtColumns] != 0) WrongRowLength();
  }
  return block;
}

constexpr ArtRowSource LeftArtRows[ArtRows] = {
    {u8"                                      ", "......................................"},  // 0
    {u8" ▀▀▀▀▀▀▀▀▀▀▀▀▄▄     ▀▀▀▀▀▀▀▀▀▀▀▀▀▄▄   ", ".yyyyyyyyyyyyrr.....yyyyyyyyyyyyyrr..."},  // 1
    {u8" ▌░░░░░░░░░░░░░▀▄   ▌░░░░░░░░░░░░░░▀  ", ".yyyyyyyyyyyyyyyr...yyyyyyyyyyyyyyyy.."},  // 2
    {u8" ▌███████████████▄  ▌████▄▄▄▄▄██████▀ ", ".yrrrrrrrrrrrrrrrr..yrrrrbbbbbrrrrrry."},  // 3
    {u8" ▌███▐█████▄█████▐  ▌███▐█     ▌████▐█", ".yrrrbbbbbbbrrrrrb..yrrrbb.....yrrrrbb"},  // 4
    {u8" ▌███▐█     ▌████▐█ ▌███▐█    ▄█████▐█", ".yrrrbb.....yrrrrbb.yrrrbb....rrrrrrbb"},  // 5
    {u8" ▌███▐█     ▌████▐█ ▌████▀▀▀▀▀██████▐█", ".yrrrbb.....yrrrrbb.yrrrryyyyyrrrrrrbb"},  // 6
    {u8" ▌███▐█     ▌████▐█ ▌██████████████▐██", ".yrrrbb.....yrrrrbb.yrrrrrrrrrrrrrrbbb"},  // 7
    {u8" ▌VLL▐█     ▌████▐█ ▌████▄▄▄█████▄███ ", ".ybbbbb.....yrrrrbb.yrrrrbbbrrrrrbbbb."},  // 8
    {u8" ▌███▐█    ▄█████▐█ ▌███▐█   ▌███▀    ", ".yrrrbb....rrrrrrbb.yrrrbb...yrrry...."},  // 9
    {u8" ▌████▀▀▀▀▀██████▄█ ▌███▐█    ▌███▀   ", ".yrrrryyyyyrrrrrrbb.yrrrbb....yrrry..."},  // 10
    {u8" ▌██████████████▄█  ▌███▐█     ▌███▀  ", ".yrrrrrrrrrrrrrrbb..yrrrbb.....yrrry.."},  // 11
    {u8" ▌░░░░░░░░░░░▄▄██   ▌░░░▐█      ▌░░░▀ ", ".ybbbbbbbbbbbbbbb...ybbbbb......ybbby."},  // 12
    {u8"  █▌▐███▌▄█▌▐        ▌▐███       █▌▐██", "..bybbbbybbyb........ybbbb.......bybbb"},  // 13
    {u8"   ▌▐   ▀  ▌▀        ▌▐           ▌   ", "...yb...r..yr........yb...........y..."},  // 14
    {u8"   ▌▐                ▌▐               ", "...yb................yb..............."},  // 15
    {u8"   ▌    ■            ▌            ■   ", "...y....r............y............r..."},  // 16
    {u8"           ■         ▌                ", "...........r.........y................"},  // 17
    {u8" vell              ▄███▄              ", ".rrrr..............rrrrr.............."},  // 18
    {u8"            ░▒▄▄▄▄██████████▄▄▄▄███▄▄▄", "............rrrrrrrrrrrrrrrrrrrrrrrrrr"},  // 19
};

constexpr ArtRowSource RightArtRows[ArtRows] = {
    {u8"                                      ", "......................................"},  // 0
    {u8"  ▀▀▀▀▀▀▀▀▀▀▀▀   ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▄      ", "..yyyyyyyyyyyy...yyyyyyyyyyyyyyr......"},  // 1
    {u8"  ▌░░░░░░░░░░▐▀  ▌░░░░░░░░░░░░░░▀▄    ", "..yyyyyyyyyyybg..yyyyyyyyyyyyyyyyr...."},  // 2
    {u8"  ▀▄▄██████▄▄▄█  ▌████▄▄▄▄▄▄██████▀   ", "..rbbrrrrrrbbbb..yrrrrbbbbbbrrrrrry..."},  // 3
    {u8"     ▌████▐▀     ▌███▐▀      ▌████▐▀  ", ".....yrrrrbg.....yrrrbg......yrrrrbg.."},  // 4
    {u8"     ▌████▐█     ▌███▐█      ▌████▐█  ", ".....yrrrrbb.....yrrrbb......yrrrrbb.."},  // 5
    {u8"     ▌████▐█     ▌████▄▄▄▄▄▄▀█████▐█  ", ".....yrrrrbb.....yrrrrYrrrrryrrrrrbb.."},  // 6
    {u8"     ▌████▐█     ▌███████████████▄██  ", ".....yrrrrbb.....yrrrrrrrrrrrrrrrbbb.."},  // 7
    {u8"     ▌████▐█     ▌DRP██████████▄██    ", ".....yrrrrbb.....ybbbrrrrrrrrrrbbb...."},  // 8
    {u8"     ▌████▐█     ▌███▐████▌▐████      ", ".....yrrrrbb.....yrrrbbbbbybbbbb......"},  // 9
    {u8"  ▄▄▄██████▄▄▄   ▌███▐█   ▌           ", "..rrrrrrrrrYrr...yrrrbb...y..........."},  // 10
    {u8"  ▌██████████▐   ▌███▐█               ", "..yrrrrrrrrrrb...yrrrbb..............."},  // 11
    {u8"  ▌░░░░░░░░░░▐█  ▌░░░▐█   ■           ", "..ybbbbbbbbbbbb..ybbbbb...r..........."},  // 12
    {u8"   ▌▐██▌▐██▌▐██   █▌▐██               ", "...ybbbybbbybbb...bybbb..............."},  // 13
    {u8"   ▌   ▌▐  ▌▀      ▌▐                 ", "...y...yb..yr......yb................."},  // 14
    {u8"       ▌▐  ▌       ▌▐                 ", ".......yb..y.......yb................."},  // 15
    {u8"   ■   ▌           ▀                  ", "...r...y...........r.................."},  // 16
    {u8"       ▌    ■                         ", ".......y....r........................."},  // 17
    {u8"      ▄███▄                           ", "......rrrrr..........................."},  // 18
    {u8"▄███▄██████▄▄▄▄██▒░                   ", "rrrrrrrrrrrrrrrrrrr..................."},  // 19
};

}  // namespace

constexpr ArtBlock LeftArt = BuildBlock(LeftArtRows);
constexpr ArtBlock RightArt = BuildBlock(RightArtRows);

// Instantiated with the first broken rule, so the build's error names the
// rule, the block and the cell.
template <ArtRule Rule, bool RightBlock, int Row, int Column>
struct ArtRuleCheck {
  static_assert(Rule == ArtRule::None, "the artwork breaks a drawing rule of intro/art_rules.h (named above)");
};
constexpr ArtFault FirstFault = CheckArt(LeftArt, RightArt);
template struct ArtRuleCheck<FirstFault.rule, FirstFault.right_block, FirstFault.row, FirstFault.column>;
