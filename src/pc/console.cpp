#include "pc/console.h"

#include <string>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace pc::con {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::uint8_t kAttribute = 0x07;

int column = 1;  // 1-based, as GotoXY takes them
int row = 1;
// Rows up to this one have been mirrored as complete lines since the screen was cleared.
int mirroredRows = 0;
// For copies that cannot go back: rows up to this one were handed over as finished lines,
// and the lowest row written on since the screen was cleared.
int settledRows = 0;
int lowestWritten = 0;

std::string RowText(int r) {
  std::string line;
  for (int c = 0; c < kColumns; ++c) {
    line += static_cast<char>(Peek8(kTextMemory + static_cast<std::uint32_t>(((r - 1) * kColumns + c) * 2)));
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
  return line;
}

// Hands the rows down to `last` to the host as finished lines.
void SettleRows(int last) {
  Host* host = CurrentHost();
  while (settledRows < last) {
    ++settledRows;
    if (host != nullptr) host->OnConsoleLine(RowText(settledRows));
  }
}

void Scroll() {
  SettleRows(1);  // the top row leaves the screen
  settledRows = settledRows > 0 ? settledRows - 1 : 0;
  lowestWritten = lowestWritten > 0 ? lowestWritten - 1 : 0;
  std::uint8_t* screen = PhysPtr(kTextMemory);
  for (int i = 0; i < (kRows - 1) * kColumns * 2; ++i) screen[i] = screen[i + kColumns * 2];
  for (int c = 0; c < kColumns; ++c) {
    screen[((kRows - 1) * kColumns + c) * 2] = ' ';
    screen[((kRows - 1) * kColumns + c) * 2 + 1] = kAttribute;
  }
}

void NewLine() {
  column = 1;
  if (row > mirroredRows) mirroredRows = row;
  if (++row > kRows) {
    mirroredRows = kRows - 1;
    row = kRows;
    Scroll();
  }
}

void Put(char c) {
  switch (c) {
    case '\r': column = 1; return;
    case '\n': NewLine(); return;
    case '\a':
      if (Host* host = CurrentHost()) host->OnBell();
      return;
    default: break;
  }
  // Text on this row finishes the rows above it.
  if (row - 1 > settledRows) SettleRows(row - 1);
  if (row > lowestWritten) lowestWritten = row;
  std::uint32_t at = kTextMemory + static_cast<std::uint32_t>(((row - 1) * kColumns + (column - 1)) * 2);
  Poke8(at, static_cast<std::uint8_t>(c));
  Poke8(at + 1, kAttribute);
  if (++column > kColumns) NewLine();
}

void Emit(std::string_view text) {
  Host* host = CurrentHost();
  if (row > mirroredRows) {
    // Rows the cursor was moved past are blank lines for the mirror, and a jump along a
    // fresh row is spaces.
    std::string skipped;
    for (int r = mirroredRows + 1; r < row; ++r) skipped += "\r\n";
    if (!skipped.empty()) {
      mirroredRows = row - 1;
      skipped.append(static_cast<std::size_t>(column - 1), ' ');
    }
    for (char c : text) Put(c);
    if (host != nullptr) host->OnConsole(skipped.empty() ? text : skipped + std::string(text));
  } else {
    // Writing over a line mirrored earlier (a progress bar): the host gets the whole line.
    // A write that leaves the line as it was (a dot written again) is not sent.
    int changed = row;
    std::string before = RowText(changed);
    for (char c : text) Put(c);
    std::string after = RowText(changed);
    if (host != nullptr && after != before) host->OnConsoleLineChanged(mirroredRows + 1 - changed, after);
  }
  SetCursor(static_cast<std::uint16_t>(row - 1), static_cast<std::uint16_t>(column - 1));
}

}  // namespace

void GotoXY(int x, int y) {
  if (x < 1 || x > kColumns || y < 1 || y > kRows) return;  // the run-time ignores bad positions
  column = x;
  row = y;
  SetCursor(static_cast<std::uint16_t>(row - 1), static_cast<std::uint16_t>(column - 1));
}

void Write(std::string_view text) { Emit(text); }

void WriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Emit(line);
}

void WriteInt(std::int32_t value) { Emit(std::to_string(value)); }
void WriteUInt(std::uint32_t value) { Emit(std::to_string(value)); }

void Delay(std::uint32_t milliseconds) { Advance(static_cast<Nanos>(milliseconds) * kMillisecond); }

bool KeyPressed() {
  Advance(kMicrosecond);  // the BIOS call itself takes a moment
  return BiosKeyPending();
}

int WhereX() { return column; }

void ResetConsole() {
  column = 1;
  row = 1;
  mirroredRows = 0;
  settledRows = 0;
  lowestWritten = 0;
}

void SettleScreen() {
  // Down to the lowest text, and to the cursor's row when something stands before it.
  const int cursorRows = column > 1 ? row : row - 1;
  SettleRows(lowestWritten > cursorRows ? lowestWritten : cursorRows);
}

// Mode sets home the cursor (the video BIOS clears the screen): a new screen begins.
void Home() {
  SettleScreen();
  if (column > 1 && row > mirroredRows) {
    if (Host* host = CurrentHost()) host->OnConsole("\r\n");  // end the mirror's open line
  }
  column = 1;
  row = 1;
  mirroredRows = 0;
  settledRows = 0;
  lowestWritten = 0;
}

}  // namespace pc::con
