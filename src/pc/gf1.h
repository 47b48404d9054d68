// The Gravis UltraSound's GF1 synthesizer: registers, 1 MB of DRAM, 32 voices, timers.
//
// Ports relative to the base: +0 mix control, +6 interrupt status, +8/+9 timer control
// and data, +0Bh interrupt or DMA latch, +0Fh register control, +100h (read as a delay),
// +102h voice select, +103h register select, +104h/+105h data low/high, +107h DRAM data.
// A word written to +104h arrives as two byte writes, +104h then +105h: the low byte is
// latched and a 16-bit register takes its value when the high byte arrives. A run of
// DRAM loads through the ports (pc::OutRun: each byte's address into 43h, then the byte
// to +107h) is stored at once while no voice can sound, as those accesses would store it.
//
// The card plays what its registers say. It renders lazily: the frames due are computed
// whenever the program touches the card, a timer fires, or a periodic flush comes round
// (every 5 ms), so register changes take effect at the exact frame they fall on. Frames
// go to the machine's audio output as stereo float blocks at the rate of the active
// voice count, 1,000,000 / (1.619695497 x voices) frames a second, while the output is
// on (reset register bit 1 set and mix control bit 1 clear); otherwise the gap is silence.
//
// Choices where the real chip is not described:
//   - Pan law: constant power. Pan p (0..15) sits at the angle p/15 x 90 degrees; the left
//     gain is its cosine, the right its sine (centre 7 or 8: about -2.6/-3.5 dB per side).
//   - A stopped voice holds its position and keeps sounding the (interpolated) sample
//     there at its volume, as the chip does; drivers park voices on zero bytes for that.
//   - Positions keep a 10-bit fraction internally; the registers show its upper 9 bits.
//     The voice step is exactly FC / 1024 samples per frame.
//   - Voice control bit 2 plays 16-bit data, little-endian words, as the chip addresses
//     them: the voice's address registers count points, bits 19-18 choose a 256 KB bank
//     and bits 16-0 the word in it (DRAM byte (bank) + 2 x word; bit 17 is not used), so
//     that a 16-bit sample lies in one bank and its points wrap inside it. Voice and ramp
//     interrupts (bit 5) are kept but never raised; ramp roll-over is not modelled.
//   - The card's interrupt line is the one its interrupt latch selects (code 1..7 =
//     line 2, 5, 3, 7, 11, 12, 15); code 0 means no line. The timers' status bits are set
//     when their interrupt is enabled in 45h; the line is raised when a status bit comes
//     on while reset register bit 2 allows interrupts.
//   - Timer data (+9, with 4 selected at +8): bit 7 clears the timer status bits and
//     nothing else; otherwise bits 0 and 1 start (1) or stop (0) timer 1 and 2. A timer
//     restarts its count when it is started from stopped; its count register is reloaded
//     at each expiry.
//   - Output stage: each voice's level is its 16-bit sample (an 8-bit one as the high byte
//     of a 16-bit value) times the 12-bit logarithmic volume, 2^exponent x (256 + mantissa)
//     / 2^24.
//     The voices add up without headroom; the sum leaves the card as float samples
//     (1.0 = 16-bit full scale) and is not clipped here, so that a gain after the card
//     can give headroom: the host's final 16-bit conversion clips, as the card's DAC.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

// The card plugged in, as the host's ULTRASND variable describes it.
struct UltraSoundCard {
  bool present = false;
  std::uint16_t port = 0x240;
  std::uint8_t irq = 11;  // GF1 line; 0 = none
};

// Reads ULTRASND the way the card's set-up utility does: "240,3,3,11,5" (port in hex, two
// DMA channels, two lines). A value that names no valid port gives a card that is not
// present.
UltraSoundCard UltraSoundCardFromEnv(std::string_view value);

void ResetUltraSoundCard(const UltraSoundCard& card);

// Renders everything due up to now and hands the pending frames to the audio output
// (the end of a recording, or a test that wants every frame so far).
void FlushUltraSound();

// Frames per second of the current active voice count (0 without a card).
double UltraSoundOutputRate();
int UltraSoundActiveVoices();

}  // namespace pc
