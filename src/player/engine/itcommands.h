// Impulse Tracker's commands as the IT loader keeps them (their letter's number) and the
// row and tick passes of an IT song.
#pragma once
#include <cstdint>

namespace player::it {

constexpr std::uint8_t kSetSpeed = 1;       // A
constexpr std::uint8_t kPositionJump = 2;   // B
constexpr std::uint8_t kPatternBreak = 3;   // C (a row number)
constexpr std::uint8_t kSpecial = 19;       // S, by the parameter's high nibble
constexpr std::uint8_t kTempo = 20;         // T: 20h..FFh set; 0x slides down, 1x up

// S's sub-commands.
constexpr std::uint8_t kPatternLoop = 0xB;
constexpr std::uint8_t kRowDelay = 0xE;

}  // namespace player::it

namespace player {

// The row pass: the commands of the song's position and timing on every channel (speed,
// tempo, jumps, breaks, loops, row delays); the song position as the row leaves it.
// The cells' notes are not played yet: an IT song is timed, not heard.
void ItRowPass();
// The tick pass: the tempo slides of a row's later ticks.
void ItTickPass(bool rowStart);

}  // namespace player
