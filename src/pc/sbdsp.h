// A Sound Blaster family card, its DSP seen from the ports: commands, DMA transfers and
// the interrupt line.
//
// Ports relative to the base: +6 reset, +0Ah read data, +0Ch command/data write (read:
// bit 7 busy), +0Eh read status (bit 7 data ready; the read acknowledges the 8-bit
// interrupt), +0Fh acknowledge of the 16-bit interrupt (DSP 4.xx). The DSP version
// follows the BLASTER type: 1 (and types not listed) 2.01, 2 to 5 3.02, 6 4.05.
//
// The card takes one sample per sample period from its DMA channel. It does so lazily:
// the transfers due are taken when a block ends, when the program touches the DMA
// controller, or when the card's state changes, so the controller's registers read as
// they would on the real card at that moment. Played samples reach the machine's audio
// output with their exact start time; between blocks nothing is written (silence). The
// sample clock runs on from block to block: a single-cycle block started within the
// sample period after the previous one ended continues it without a pause.
//
// The busy bit is set only while a high-speed block (91h, 90h) runs, when the DSP takes
// no command at all; other commands are taken at once. Commands a DSP version does not
// know are ignored (B0h-CFh and 41h need 4.xx, 48h/1Ch/90h/91h/DAh need 2.01 or later).
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

// The card plugged in, as the host's BLASTER variable describes it.
struct BlasterCard {
  bool present = false;
  std::uint16_t port = 0x220;
  std::uint8_t irq = 7;
  std::uint8_t dma8 = 1;
  std::uint8_t dma16 = 5;
  std::uint8_t type = 6;  // 1: DSP 2.01, 2 or 3: DSP 3.02, 6: DSP 4.05
};

// Reads BLASTER the way the card's set-up utility does: "A220 I7 D1 H5 T6", fields in any
// order, several digits allowed. A value that names no valid port, line or 8-bit channel
// gives a card that is not present.
BlasterCard BlasterCardFromEnv(std::string_view value);

void ResetSoundBlaster(const BlasterCard& card);

// Takes the frames of the block playing that are due up to now and hands them to the
// audio output (the card otherwise holds them until the block ends): the end of a
// render, or a test that wants every frame so far.
void FlushSoundBlaster();

// The DSP version the card answers to E1h (major << 8 | minor), 0 without a card.
std::uint16_t SoundBlasterVersion();

}  // namespace pc
