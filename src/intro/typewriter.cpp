#include "intro/typewriter.h"

#include <string_view>

#include "intro/text.h"

namespace intro {

TypewriterState typewriter;

const char kTypewriterText[255] =
    "->Kilo-z Tribolex Ruso<-->Pallid Storm<-->wOrma Pekto Lintune<- ->Oksa412 Mortens Ilpo Vestas<-";

void TypewriterStep() {
  TypewriterState& t = typewriter;
  if (t.frameCounter != 5) return;
  t.frameCounter = 0;
  if (t.position < kTypewriterLength) ++t.position;
  // Line changes at fixed character numbers, each tested on the values the previous left.
  if (t.position == 25 && t.lineBase == 0) {
    t.position = 5;
    t.lineBase = 20;
    t.lineOffset = 25;
    t.colour = 141;
  }
  if (t.position == 21 && t.lineBase == 20) {
    t.lineOffset = 50;
    t.colour = 150;
    t.position = 2;
    t.lineBase = 39;
  }
  if (t.position == 25 && t.lineBase == 39) {
    t.lineOffset = 75;
    t.colour = 160;
    t.position = -2;
    t.lineBase = 67;
  }
  // Characters are numbered from 1; numbers past the text read the field's zero bytes.
  const int number = t.position + t.lineBase;
  const char letter = (number >= 1 && number <= 255) ? kTypewriterText[number - 1] : '\0';
  DrawText16(static_cast<std::int16_t>(8 * t.position + 40), static_cast<std::int16_t>(t.lineOffset + 50),
             static_cast<std::uint8_t>(t.colour), std::string_view(&letter, 1));
}

}  // namespace intro
