#include "libopenmpt_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <vector>

#include "engine_timeline.h"

#ifdef ZQ_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace enginetest {
namespace {

struct Row {
  double seconds;
  int order;
  int row;
};

struct Reference {
  bool played = false;
  std::vector<Row> rows;
  // libopenmpt's length of the song: as rendered where its ticks were exact and it came
  // back to a row, else as it estimates it (at 48 kHz, each tick's remainder dropped).
  double seconds = 0;
  bool exact = false;  // its ticks were whole numbers of samples at the rate rendered
};

#ifdef ZQ_HAVE_LIBOPENMPT

// libopenmpt times a tick as a whole number of samples (2.5 / tempo s, the rest dropped):
// rendered at a rate at which every tempo of the song gives whole ticks, and read a
// common divisor of their lengths at a time, it tells where each row starts exactly.
Reference RenderReference(const std::string& path, const std::set<int>& tempos) {
  Reference ref;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  openmpt_module* mod = openmpt_module_create_from_memory2(data.data(), data.size(), nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
  if (mod == nullptr) return ref;
  ref.played = true;
  openmpt_module_select_subsong(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  openmpt_module_ctl_set_boolean(mod, "render.resampler.emulate_amiga", 0);
  ref.seconds = openmpt_module_get_duration_seconds(mod);

  constexpr std::int64_t kMaxRate = 192000;
  std::int64_t unit = 1;  // the rate must be a multiple of 2 T / gcd(2 T, 5) for each tempo T
  for (int t : tempos) {
    if (t > 0) unit = std::lcm(unit, 2 * t / std::gcd(2 * t, 5));
  }
  ref.exact = unit <= kMaxRate;
  const std::int64_t rate = ref.exact ? unit * (kMaxRate / unit) : kMaxRate;
  std::int64_t chunk = 0;
  for (int t : tempos) {
    if (t > 0) chunk = std::gcd(chunk, rate * 5 / (2 * t));
  }
  if (!ref.exact || chunk == 0) chunk = rate / 1000;

  std::vector<std::int16_t> buffer(static_cast<std::size_t>(chunk));
  std::int64_t done = 0;
  for (;;) {
    const std::size_t got = openmpt_module_read_mono(mod, static_cast<std::int32_t>(rate), buffer.size(), buffer.data());
    if (got == 0) break;
    const int order = openmpt_module_get_current_order(mod);
    const int row = openmpt_module_get_current_row(mod);
    const double seconds = static_cast<double>(done) / static_cast<double>(rate);
    if (ref.rows.empty() || ref.rows.back().order != order || ref.rows.back().row != row) {
      ref.rows.push_back({seconds, order, row});
    }
    done += static_cast<std::int64_t>(got);
  }
  openmpt_module_destroy(mod);
  // At the song's end libopenmpt names the row it would go on with, one played already:
  // with exact ticks, the song ended where that row started. (A song that stops instead
  // renders on past its end.)
  if (ref.rows.size() > 1) {
    const Row last = ref.rows.back();
    for (std::size_t i = 0; i + 1 < ref.rows.size(); ++i) {
      if (ref.rows[i].order == last.order && ref.rows[i].row == last.row) {
        ref.rows.pop_back();
        if (ref.exact) ref.seconds = last.seconds;
        break;
      }
    }
  }
  return ref;
}

#else

Reference RenderReference(const std::string&, const std::set<int>&) { return {}; }

#endif

}  // namespace

bool LibopenmptAvailable() {
#ifdef ZQ_HAVE_LIBOPENMPT
  return true;
#else
  return false;
#endif
}

TimelineComparison CompareWithLibopenmpt(const std::string& directory, const std::string& name,
                                         player::RuleSet rules) {
  TimelineComparison c;
  MeasuredFile ours = MeasureFile(directory, name, true, rules);
  c.loaded = ours.loaded;
  c.loadStatus = ours.loadStatus;
  if (!ours.loaded) return c;
  std::set<int> tempos;
  for (const player::RowStart& start : ours.pass.rows) tempos.insert(start.tempo);
  // libopenmpt's position cannot show a row played twice in a row (a loop on one row):
  // such a row counts once on both sides.
  std::vector<player::RowStart>& rows = ours.pass.rows;
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const player::RowStart& a, const player::RowStart& b) {
                           return a.order == b.order && a.row == b.row;
                         }),
             rows.end());
  const Reference ref = RenderReference(directory + "/" + name, tempos);
  c.referenced = ref.played && !ref.rows.empty();
  c.seconds = ours.pass.seconds;
  c.reference = ref.seconds;
  c.rows = ours.pass.rows.size();
  c.referenceRows = ref.rows.size();
  c.exact = ref.exact;
  if (!c.referenced) return c;

  // The first row that differs: in place, or in time by more than 2 ms.
  const std::size_t count = std::min(c.rows, c.referenceRows);
  while (c.agreeing < count) {
    const player::RowStart& a = ours.pass.rows[c.agreeing];
    const Row& b = ref.rows[c.agreeing];
    if (a.order != b.order || a.row != b.row || std::abs(a.seconds - b.seconds) > 0.002) break;
    c.worst = std::max(c.worst, std::abs(a.seconds - b.seconds));
    ++c.agreeing;
  }
  c.sameRows = c.agreeing == c.rows && c.agreeing == c.referenceRows;
  c.sameLength = std::abs(c.seconds - c.reference) <= c.reference * 0.001;
  if (!c.sameRows && c.agreeing < count) {
    const player::RowStart& a = ours.pass.rows[c.agreeing];
    const Row& b = ref.rows[c.agreeing];
    char text[96];
    std::snprintf(text, sizeof text, "%d:%d at %.4f s, libopenmpt %d:%d at %.4f s", a.order, a.row, a.seconds,
                  b.order, b.row, b.seconds);
    c.firstDifference = text;
  }
  return c;
}

std::string ComparisonLine(const std::string& file, const TimelineComparison& c) {
  char text[512];
  if (!c.loaded) {
    std::snprintf(text, sizeof text, "%-36s FAIL  not loaded (status %d)", file.c_str(), c.loadStatus);
    return text;
  }
  if (!c.referenced) {
    std::snprintf(text, sizeof text, "%-36s FAIL  %9.3f s, libopenmpt plays nothing", file.c_str(), c.seconds);
    return text;
  }
  char ours[32] = "";
  if (c.rows != c.referenceRows) std::snprintf(ours, sizeof ours, " (ours %zu)", c.rows);
  std::snprintf(text, sizeof text, "%-36s %s  %9.3f s  libopenmpt %9.3f s  %zu/%zu rows%s, within %.3f ms%s%s%s",
                file.c_str(), c.Same() ? "same" : "DIFF", c.seconds, c.reference, c.agreeing, c.referenceRows, ours,
                c.worst * 1000, c.firstDifference.empty() ? "" : "  first: ", c.firstDifference.c_str(),
                c.exact ? "" : "  (libopenmpt's ticks not whole at 192 kHz)");
  return text;
}

}  // namespace enginetest
