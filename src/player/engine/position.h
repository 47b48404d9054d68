// The commands that move the song position, shared by the row passes of every format:
// they leave the next position in playerState (nextOrder, nextRow, jumpPending) as the
// rules settle it.
#pragma once
#include <cstdint>

namespace player {

// The row pass's start: the position goes on to the next row unless a command moves it.
void BeginRowPosition();
// A pattern loop command: 0 marks the start; n > 0 jumps back to it n times. The loop is
// the song's or, by the rules, the channel's own.
void PatternLoop(int channel, std::uint8_t count);
// A position jump: the next row is row 0 of order `target`.
void PositionJump(std::uint8_t target);
// A pattern break: the next row is row x * 10 + y (of the parameter's digits) of the next order.
void PatternBreak(std::uint8_t param);
// A pattern break to a row given as a number (IT's Cxx).
void PatternBreakTo(std::uint8_t row);
// The row pass's end: where the row's commands leave the song's position, as the rules
// settle a loop against a jump, and what leaving the pattern does to the loop.
void SettleNextRow();

}  // namespace player
