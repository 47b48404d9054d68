#include "host/consolemirror.h"

#include <unistd.h>

#include <string>

namespace host {
namespace {

// A line of the text screen with its glyphs below 20h shown as blanks.
std::string Printable(std::string_view line) {
  std::string out;
  for (char c : line) out += static_cast<unsigned char>(c) >= 0x20 ? c : ' ';
  return out;
}

}  // namespace

ConsoleMirror::ConsoleMirror(std::FILE* out) : out_(out), terminal_(out != nullptr && isatty(fileno(out)) == 1) {}

void ConsoleMirror::Rewrite(int linesUp, std::string_view line) {
  if (out_ == nullptr || !terminal_ || linesUp < 1) return;
  const std::string printable = Printable(line);
  // Save the cursor, go up to the line, write it, clear the rest, come back.
  std::fprintf(out_, "\x1b" "7\x1b[%dA\r%s\x1b[K\x1b" "8", linesUp, printable.c_str());
  std::fflush(out_);
}

void ConsoleMirror::Write(std::string_view text) {
  if (out_ == nullptr || !terminal_) return;
  std::string out;
  for (char c : text) {
    if (pendingReturn_) {
      pendingReturn_ = false;
      if (c != '\n') out += '\r';  // a lone carriage return goes back to the line's start
    }
    if (c == '\r') {
      pendingReturn_ = true;
    } else if (c == '\n' || c == '\t' || c == '\b' || c == '\a' || static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
  }
  if (!out.empty()) lineOpen_ = out.back() != '\n';
  std::fwrite(out.data(), 1, out.size(), out_);
  std::fflush(out_);
}

void ConsoleMirror::Line(std::string_view line) {
  if (out_ == nullptr || terminal_) return;
  std::string printable = Printable(line);
  while (!printable.empty() && printable.back() == ' ') printable.pop_back();
  printable += '\n';
  std::fwrite(printable.data(), 1, printable.size(), out_);
  std::fflush(out_);
}

void ConsoleMirror::Finish() {
  if (out_ == nullptr || !lineOpen_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  lineOpen_ = false;
}

}  // namespace host
