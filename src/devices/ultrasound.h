// The UltraSound driver: card reset and start, voice programming once per tick, the
// ramps' exact end, the card's timer interrupt, and shutdown.
#pragma once
#include <cstdint>

namespace devices {

void ResetUltraSound();
void SetActiveVoices(int n);
void SetVoiceCount(int lastVoice);
void StartUltraSound();
void StopUltraSound();
void UpdateVoices();
void FinishRamps();
void StartGusTimer(std::uint8_t units);
void StopGusTimer();
std::uint16_t FrequencyControl(std::uint32_t period);

// Finds the card by its memory echo, or sets up the port map of the configured port.
void ProbeUltraSound();

}  // namespace devices
