#include "devices/ultrasound.h"

// Placeholder operations until the UltraSound driver lands: no card is driven.
namespace devices {

void ResetUltraSound() {}
void SetActiveVoices(int) {}
void SetVoiceCount(int) {}
void StartUltraSound() {}
void StopUltraSound() {}
void UpdateVoices() {}
void FinishRamps() {}
void StartGusTimer(std::uint8_t) {}
void StopGusTimer() {}
std::uint16_t FrequencyControl(std::uint32_t) { return 0; }
void ProbeUltraSound() {}

}  // namespace devices
