/*
 * Fits the state of a run into one line of text for a given terminal width. StatusLine builds all
 * the fields, measures them at their smallest, and hides or shortens them in a fixed order until
 * they fit. Columns left over then widen the name first and the bar second. Nothing is kept
 * between calls, so a resized terminal needs only a call with the new width.
 */
#include "status.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace modplay {
namespace {

// Columns of UTF-8 text: one for each character (continuation bytes take none).
int Columns(const std::string& text) {
  int n = 0;
  // A two-byte character such as C3 A9 counts once: C3 is a lead byte, and A9 masked with C0 gives
  // 80.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The text cut to `columns`, its last one a '~' when cut.
std::string Fit(const std::string& text, int columns) {
  if (Columns(text) <= columns) return text;
  if (columns <= 0) return "";
  std::string out;
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The loop stops at the lead byte of the character that would fill the last column, so no
    // character is split and the '~' takes its place: "abcdef" cut to 4 gives "abc~".
    if ((c & 0xC0) != 0x80 && ++n == columns) break;
    out += text[i];
  }
  return out + "~";
}

std::string Bar(double fraction, int width) {
  // The width includes the brackets. Width 12 leaves 10 cells, and a fraction of 0.5 fills 5 of
  // them; below width 2 the result is still "[]". Clamping the fraction keeps the fill inside the
  // string when the position passes the length.
  const int inside = std::max(0, width - 2);
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int full = static_cast<int>(fraction * inside + 0.5);
  std::string bar(static_cast<std::size_t>(inside) + 2, '-');
  bar.front() = '[';
  bar.back() = ']';
  std::fill_n(bar.begin() + 1, full, '#');
  return bar;
}

// Formats may use fewer than three numbers, since printf ignores surplus arguments.
std::string Format(const char* format, int a, int b = 0, int c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

std::string ClockText(double seconds) {
  // Fractions are dropped, not rounded, so 59.9 shows 0:59. Negative times show 0:00, and 3725
  // shows 1:02:05.
  const long total = static_cast<long>(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string StatusLine(const StatusState& s, int width) {
  const int room = std::max(0, width - 1);
  const bool narrow = width < 80;
  const std::string gap = narrow ? " " : "  ";
  const bool ended = s.state == StatusState::State::Ended;

  // The fields in the order shown.
  enum Kind { kName, kCard, kWhere, kPass, kTime, kBar, kAsked, kState };
  struct Field {
    Kind kind;
    std::string text;
    bool shown = true;
  };
  std::string prefix;  // the file's place in the playlist, kept when the name is cut
  if (s.fileCount > 1) prefix = Format("[%d/%d] ", s.fileNumber, s.fileCount);
  std::string pass;
  // A single pass leaves the text empty, which hides the field. With 0 passes there is no total to
  // show, so only the current number appears.
  if (s.passes != 1) {
    pass = s.passes == 0 ? Format(narrow ? "p%d" : "pass %d", s.pass)
                         : Format(narrow ? "p%d/%d" : "pass %d/%d", s.pass, s.passes);
  }
  std::string asked;
  if (s.playFor > 0) asked = ClockText(s.played) + (narrow ? "/" : " of ") + ClockText(s.playFor);
  std::string state = s.state == StatusState::State::Paused    ? "paused"
                      : s.state == StatusState::State::Stopped ? "stopped"
                      : ended                                  ? "ended"
                                                               : "";
  std::vector<Field> fields = {
      {kName, s.file},
      {kCard, s.format + " " + std::to_string(s.channels) + "ch" +
                  (s.backgroundNotes > 0 ? "+" + std::to_string(s.backgroundNotes) : std::string()) + " " + s.device},
      {kWhere, narrow ? Format("o%d r%d", s.order, s.row) : Format("order %d/%d row %2d", s.order, s.orders, s.row)},
      {kPass, pass},
      {kTime, ClockText(s.position) + (narrow ? "/" : " / ") + ClockText(s.length)},
      {kBar, ""},
      {kAsked, asked},
      {kState, state},
  };
  const int barLeast = narrow ? 6 : 12, barMost = narrow ? 22 : 64;
  const int nameFull = Columns(prefix) + Columns(s.file);
  // Starts at the full width and is lowered to the prefix plus 8 columns only by the fourth step,
  // so a name is shortened only after the card, the time asked for and the pass are gone.
  int nameLeast = nameFull;
  // The bar is exempt from the test for empty text because its text is drawn last, once its width
  // is known.
  auto shown = [&](const Field& f) { return f.shown && (f.kind == kBar || !f.text.empty()); };
  // The width of the shown fields with the bar and the name at their least.
  auto least = [&]() {
    int sum = 0, count = 0;
    for (const Field& f : fields) {
      if (!shown(f)) continue;
      sum += f.kind == kBar ? barLeast : f.kind == kName ? nameLeast : Columns(f.text);
      ++count;
    }
    return sum + (count > 0 ? count - 1 : 0) * static_cast<int>(gap.size());
  };
  auto hide = [&](Kind kind) {
    for (Field& f : fields) f.shown = f.shown && f.kind != kind;
  };
  // What gives way, the least needed first, until the line fits.
  const std::function<void()> steps[] = {
      [&] { hide(kCard); },
      [&] { hide(kAsked); },
      [&] { hide(kPass); },
      [&] { nameLeast = std::min(nameFull, Columns(prefix) + 8); },
      [&] { hide(kWhere); },
      [&] { hide(kName); },
      [&] { hide(kBar); },
  };
  // The width is measured again before each step, so nothing is hidden once the line fits. The
  // time and the state have no step and stay to the end.
  for (const auto& step : steps) {
    if (least() <= room) break;
    step();
  }
  // What is left over goes to the name, up to all of it, then to the bar.
  int spare = std::max(0, room - least());
  const bool nameShown = std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.kind == kName && shown(f); });
  const int nameColumns = nameShown ? std::min(nameFull, nameLeast + spare) : 0;
  if (nameShown) spare -= nameColumns - nameLeast;
  const int barColumns = barLeast + std::clamp(spare, 0, barMost - barLeast);

  std::string line;
  for (const Field& f : fields) {
    if (!shown(f)) continue;
    if (!line.empty()) line += gap;
    if (f.kind == kBar) {
      // A length of zero, as when it is not known, draws an empty bar instead of dividing by it.
      line += Bar(s.length > 0 ? s.position / s.length : 0.0, barColumns);
    } else if (f.kind == kName) {
      line += prefix + Fit(f.text, nameColumns - Columns(prefix));
    } else {
      line += f.text;
    }
  }
  // Still needed when the time and state alone are wider than the terminal.
  return Fit(line, room);
}

}  // namespace modplay
