// The run-time's text console: cursor positioning, writing strings and numbers, the
// millisecond delay and the key-pending test. In text mode it writes into the screen at
// B800h; the host gets the text as written (for a terminal, with the lines rewritten
// later) and every line of the screen once it is done (for a file).
#pragma once
#include <cstdint>
#include <string_view>

namespace pc::con {

void GotoXY(int column, int row);  // both from 1
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
void WriteInt(std::int32_t value);   // signed decimal, no padding
void WriteUInt(std::uint32_t value);
void Delay(std::uint32_t milliseconds);  // moves emulated time
bool KeyPressed();                       // the BIOS key buffer is not empty

int WhereX();  // the cursor's column, from 1

// Puts the cursor home; the video BIOS calls it on a mode set.
void Home();

// Hands the host the lines still open on the screen; the run-time calls it when the
// program has ended.
void SettleScreen();

void ResetConsole();

}  // namespace pc::con
