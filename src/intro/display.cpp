#include "intro/display.h"

// Placeholder until the display services land.
namespace intro {

void SetDacColor(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void WaitRetrace() {}
void BlackPalette() {}
void SavePalette() {}
void FadeInFromBlack(int, int, std::uint16_t) {}
void FlashFromWhite(int, int, std::uint16_t) {}
void FadeOut(int, int, std::uint16_t) {}
void GradientRamp(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                  std::uint8_t, int, int) {}
void ClearBuffer(std::uint8_t*) {}
void ShowBuffer(const std::uint8_t*) {}

}  // namespace intro
