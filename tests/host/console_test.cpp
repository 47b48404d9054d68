#include "host/consolemirror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace host {
namespace {

// What a mirror wrote into a file, as a terminal's copy or as a file's.
std::string Mirror(bool terminal, const std::vector<std::string>& chunks) {
  std::FILE* f = std::tmpfile();
  ConsoleMirror mirror(f, terminal);
  for (const std::string& c : chunks) {
    mirror.Write(c);
    mirror.Line(c);
  }
  mirror.Finish();
  std::string out(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  std::size_t got = std::fread(out.data(), 1, out.size(), f);
  out.resize(got);
  std::fclose(f);
  return out;
}

TEST(ConsoleMirror, ATerminalGetsTheTextAsWritten) {
  struct Case {
    std::vector<std::string> chunks;
    std::string out;
  };
  const Case cases[] = {
      {{"Sound Device:-1\r\n", "Port : 000  IRQ : 0  DMA : 0\r\n"}, "Sound Device:-1\nPort : 000  IRQ : 0  DMA : 0\n"},
      {{"Calculating[    ]\r", "\n", "."}, "Calculating[    ]\n.\n"},  // a line end split across writes
      {{"50%\r75%"}, "50%\r75%\n"},                                    // a lone return stays
      {{"a\x01\x1b[2Jb\a\tc"}, "a[2Jb\a\tc\n"},        // no escape sequences reach the terminal
  };
  for (const Case& c : cases) EXPECT_EQ(Mirror(true, c.chunks), c.out);
}

TEST(ConsoleMirror, AFileGetsTheScreensLines) {
  // Each line as the screen holds it: glyphs below 20h are blanks, trailing blanks go.
  EXPECT_EQ(Mirror(false, {"Sound Device:5", "", "Calculating[... ]", "a\x1b[2J\x01 "}),
            "Sound Device:5\n\nCalculating[... ]\na [2J\n");
}

}  // namespace
}  // namespace host
