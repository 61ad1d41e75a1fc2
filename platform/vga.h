// The VGA facts the show and the software PC both rely on: the ports and bits
// the show touches, the timing of 80x25 colour text, and the palette a card
// powers on with. The DOS side and the model each do their own I/O with them.
#pragma once
#include <stdint.h>

namespace vga {

// DAC: the index for reading, the index for writing, then three 6-bit levels
// (red, green, blue) an entry through the data port, the index stepping on.
constexpr uint16_t DacReadIndexPort = 0x3C7;
constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint8_t DacLevelMask = 0x3F;

// Input status register 1 (colour modes).
constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t VerticalRetraceBit = 0x08;
constexpr uint8_t DisplayDisabledBit = 0x01;

// Cursor start register: this bit turns the cursor off.
constexpr uint8_t CursorOffBit = 0x20;

// 80x25 colour text: 449 lines of 900 dots at 28.322 MHz, two lines of retrace.
constexpr uint64_t FramePeriodNs = 14267989;
constexpr uint64_t RetraceNs = 63555;

// The attribute controller's default mapping in the colour text modes: text
// colours 0..15 to DAC entries.
constexpr uint8_t PowerOnAttributePalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// DAC entries 0..63 at power-on hold the 64 colours of the EGA-compatible
// palette: each channel from a high bit (42) and a low bit (21) of the entry.
constexpr int PowerOnDacEntries = 64;
// Channel 0, 1, 2 (red, green, blue) of entry 0..63, a 6-bit level.
constexpr uint8_t PowerOnLevel(int entry, int channel) {
  int high = 2 - channel, low = 5 - channel;
  return static_cast<uint8_t>(((entry >> high) & 1) * 42 + ((entry >> low) & 1) * 21);
}

// The cursor blinks every 16 frames: 8 shown, 8 not.
constexpr uint64_t CursorBlinkFrames = 16;

// The cursor shape (start and end scan lines) at power-on in 80x25 text.
constexpr uint8_t PowerOnCursorStart = 6;
constexpr uint8_t PowerOnCursorEnd = 7;

}  // namespace vga
