#include "host/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace host {
namespace {

std::string Mirror(const std::vector<std::string>& chunks) {
  std::FILE* f = std::tmpfile();
  ConsoleMirror mirror(f);
  for (const std::string& c : chunks) mirror.Write(c);
  mirror.Finish();
  std::string out(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  std::size_t got = std::fread(out.data(), 1, out.size(), f);
  out.resize(got);
  std::fclose(f);
  return out;
}

TEST(ConsoleMirror, WritesLinesAsTheConsoleDoes) {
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
  for (const Case& c : cases) EXPECT_EQ(Mirror(c.chunks), c.out);
}

}  // namespace
}  // namespace host
