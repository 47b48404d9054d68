// The intro's display services: DAC colours, retrace, fades, ramps, frame copies.
#pragma once
#include <cstdint>

namespace intro {

void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void WaitRetrace();
void BlackPalette();
void SavePalette();
// Entries first..last set to their SavedPalette colour × t + w, each component rounded:
// one step of the fades between the saved palette and black or white.
void BlendSavedPalette(int first, int last, double t, double w);
void FadeInFromBlack(int first, int last, std::uint16_t delay);
void FlashFromWhite(int first, int last, std::uint16_t delay);
void FadeOut(int first, int last, std::uint16_t delay);
void GradientRamp(std::uint8_t red1, std::uint8_t green1, std::uint8_t blue1, std::uint8_t red2,
                  std::uint8_t green2, std::uint8_t blue2, int first, int last);
void ClearBuffer(std::uint8_t* frame);
void ShowBuffer(const std::uint8_t* frame);

}  // namespace intro
