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

void Scroll() {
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
  std::uint32_t at = kTextMemory + static_cast<std::uint32_t>(((row - 1) * kColumns + (column - 1)) * 2);
  Poke8(at, static_cast<std::uint8_t>(c));
  Poke8(at + 1, kAttribute);
  if (++column > kColumns) NewLine();
}

std::string RowText(int r) {
  std::string line;
  for (int c = 0; c < kColumns; ++c) {
    line += static_cast<char>(Peek8(kTextMemory + static_cast<std::uint32_t>(((r - 1) * kColumns + c) * 2)));
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
  return line;
}

void Emit(std::string_view text) {
  Host* host = CurrentHost();
  if (row > mirroredRows) {
    for (char c : text) Put(c);
    if (host != nullptr) host->OnConsole(text);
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

void ResetConsole() {
  column = 1;
  row = 1;
  mirroredRows = 0;
}

// Mode sets home the cursor (the video BIOS clears the screen): a new screen begins.
void Home() {
  if (column > 1 && row > mirroredRows) {
    if (Host* host = CurrentHost()) host->OnConsole("\r\n");  // end the mirror's open line
  }
  column = 1;
  row = 1;
  mirroredRows = 0;
}

}  // namespace pc::con
