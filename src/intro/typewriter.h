// The typewriter of the fire scene: one letter every fifth frame, in four lines.
#pragma once
#include <cstdint>

namespace intro {

struct TypewriterState {
  std::int16_t frameCounter;  // frames since the last letter
  std::int16_t position;      // letter position p on the current line
  std::int16_t lineBase;      // k: character number p + k is drawn
  std::int16_t colour;
  std::int16_t lineOffset;    // L: the line's top row is L + 50
};

extern TypewriterState typewriter;

// The typed text: 95 characters in a 255-character field, the rest zero (blank glyphs).
constexpr int kTypewriterLength = 95;
extern const char kTypewriterText[255];

// Called once per frame after the frame counter has been incremented.
void TypewriterStep();

}  // namespace intro
