// The UltraSound driver: card reset and start, voice programming once per tick, the
// ramps' exact end, the card's timer interrupt, and shutdown.
#pragma once
#include <cstdint>

#include "hooks/output.h"
#include "hooks/voices.h"
#include "pc/cpu.h"

namespace devices {

// The UltraSound's output path: its start and stop, sample memory, voice updates and
// ramps, for the device configuration to install.
hooks::OutputPath UltraSoundOutputPath();

void ResetUltraSound();
void SetActiveVoices(int n);
void SetVoiceCount(int lastVoice);
// Starts the card with its handler on `vector` (its own line, or the system timer's).
void StartUltraSound(std::uint8_t vector);
void StopUltraSound();
void UpdateVoices();
void FinishRamps();
// At every interrupt of the 625 Hz pacing: the ramps' end (FinishRamps), and the voices
// that have reached the end of their sample take the loop of the one queued for them.
void ServiceVoices();
void ChangeOverSamples();
void StartGusTimer(std::uint8_t units);
void StopGusTimer();
std::uint16_t FrequencyControl(std::uint32_t period);
// The frequency control for a frequency in Hz x 256, at the card's own output rate for the
// voices active, to the nearest (at most FFFFh).
std::uint16_t FrequencyControlOfHz(std::uint32_t frequency);
// A voice's pitch request as a frequency control: its frequency if it has one, else its period.
std::uint16_t FrequencyControlOfVoice(const hooks::VoiceState& voice);

// Finds the card by its memory echo, or sets up the port map of the configured port.
void ProbeUltraSound();

// The card's interrupt handler: timer 1 at 625 Hz paces the ramps and the ticks.
void UltraSoundInterrupt(pc::Regs& regs);

// GF1 volume by output volume 0..64 (the voice's GF1 volume is entry x 15 + 20000), and
// the card's output rate / 6.25 by the number of voices in use 0..32.
extern const std::uint16_t GusVolumeTable[65];
extern const std::uint16_t GusRateTable[33];
// The rate table entry in force (7056 at program start).
extern std::uint16_t rateWord;

// The GF1 volume of an output volume: GusVolumeTable[volume] x 15 + 20000.
std::uint16_t GusVolume(std::uint16_t volume);

// Port map of the card, set up from its base port.
struct GusPorts {
  std::uint16_t base = 0;
  std::uint16_t mixControl = 0;      // base + 0
  std::uint16_t irqStatus = 0;       // base + 6
  std::uint16_t timerControl = 0;    // base + 8
  std::uint16_t timerData = 0;       // base + 9
  std::uint16_t latch = 0;           // base + 0Bh
  std::uint16_t registerControl = 0; // base + 0Fh
  std::uint16_t delay = 0;           // base + 100h
  std::uint16_t voiceSelect = 0;     // base + 102h
  std::uint16_t registerSelect = 0;  // base + 103h
  std::uint16_t dataLow = 0;         // base + 104h
  std::uint16_t dataHigh = 0;        // base + 105h
  std::uint16_t dramData = 0;        // base + 107h
};
extern GusPorts gusPorts;
void SetGusPorts(std::uint16_t base);

// Register access; the caller keeps interrupts disabled around a select and its data.
void GusWrite8(std::uint8_t reg, std::uint8_t value);
void GusWrite16(std::uint8_t reg, std::uint16_t value);
std::uint8_t GusRead8(std::uint8_t reg);  // reg is the read form (number + 80h for voices)
void GusSelectVoice(int voice);
// A short wait: seven reads of base + 100h.
void GusDelay();

// Saves the interrupt flag and disables interrupts; restores the flag when it ends.
class InterruptsOff {
 public:
  InterruptsOff() : flags_(pc::PushFlags()) { pc::Cli(); }
  ~InterruptsOff() { pc::PopFlags(flags_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  std::uint16_t flags_;
};

// Voice primitives; each runs with interrupts disabled. Addresses are card-memory bytes;
// `from` and `to` of a ramp are the high bytes of GF1 volumes.
void StartVoice(int v, std::uint8_t mode, std::uint32_t current, std::uint32_t start, std::uint32_t end,
                std::uint16_t fc, std::uint16_t volume);
void RampVolume(int v, int from, int to, std::uint8_t rate);
void StopVoice(int v);
void SetVolumeNow(int v, std::uint16_t volume);
void SetPan(int v, std::uint8_t pan);
void SetFrequency(int v, std::uint16_t fc);
void SetPosition(int v, std::uint32_t address);
// Gives a running voice new loop bounds and mode (its data's width, loop and direction bits).
void SetLoop(int v, std::uint8_t mode, std::uint32_t start, std::uint32_t end);
void ParkVoice(int v, std::uint8_t mode, std::uint32_t current, std::uint32_t start, std::uint32_t end);

// The interrupt latch code of a line (2 -> 1, 5 -> 2, 3 -> 3, 7 -> 4, 11 -> 5, 12 -> 6,
// 15 -> 7; any other line is programmed as 11).
std::uint8_t GusIrqCode(std::uint16_t irq);

// Power-on state of the driver's own variables (tests).
void ResetUltraSoundDriver();

}  // namespace devices
