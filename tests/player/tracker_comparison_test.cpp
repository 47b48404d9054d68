// The trackers' rules against libopenmpt: every MOD, S3M, XM and IT file of the corpus,
// played by the engine alone under `tracker`, plays the rows libopenmpt plays in the same
// order, each within 2 ms of libopenmpt's time from the first row, and its first pass lasts
// libopenmpt's length within 0.1%. The files that still differ are listed with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "engine_timeline.h"

#ifdef ZQ_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace enginetest {
namespace {

const char* const kFiles[] = {
    "mod/AnarchyMenu1.mod",         "mod/The_Last_V8.mod",   "mod/android-commando_hiscore.mod",
    "mod/corpses.mod",              "mod/dreamfish-green_beret.mod",
    "mod/dreamfish-sanxion.mod",    "mod/dreamfish-uridium2_loader.mod",
    "mod/ein1.mod",                 "mod/finally.mod",       "mod/hiscore.mod",
    "mod/hiscreen.mod",             "mod/kaupunki.mod",      "mod/klovninarki.mod",
    "mod/kollaps-tron.mod",         "mod/starpaws.mod",      "s3m/autonom.s3m",
    "s3m/gd-giirm.s3m",             "s3m/icefront.s3m",      "s3m/monsterz-music.s3m",
    "s3m/pathogen-music.s3m",       "s3m/ritam.s3m",         "xm/cerror-bobmberclone.xm",
    "xm/cerror-bomberclone_numero_2.xm", "xm/mario_is_a_weenie.xm", "xm/slice_me_nice.xm",
    "xm/zb-tnt.xm",
    "it/IHaveNoTomatoes.it",        "it/biniax_common02.it", "it/biniax_common04.it",
    "it/bizjung.it",                "it/cuyo.it",
};

// Files whose timeline or length differs from libopenmpt's, each with the reason; a listed
// file that plays as libopenmpt does fails the test, so that the list stays true.
struct Known {
  const char* file;
  const char* why;
};
const std::vector<Known> kKnown = {};

const char* KnownReason(const std::string& file) {
  for (const Known& k : kKnown) {
    if (file == k.file) return k.why;
  }
  return nullptr;
}

struct Row {
  double seconds;
  int order;
  int row;
};

#ifdef ZQ_HAVE_LIBOPENMPT

struct Reference {
  std::vector<Row> rows;
  double seconds = 0;  // libopenmpt's length of the song
  bool exact = false;  // its ticks were whole numbers of samples at the rate rendered
};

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
  openmpt_module_select_subsong(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  openmpt_module_ctl_set_boolean(mod, "render.resampler.emulate_amiga", 0);
  ref.seconds = openmpt_module_get_duration_seconds(mod);

  constexpr std::int64_t kMaxRate = 192000;
  std::int64_t unit = 1;  // the rate must be a multiple of 2 T / gcd(2 T, 5) for each tempo T
  for (int t : tempos) unit = std::lcm(unit, 2 * t / std::gcd(2 * t, 5));
  ref.exact = unit <= kMaxRate;
  const std::int64_t rate = ref.exact ? unit * (kMaxRate / unit) : kMaxRate;
  std::int64_t chunk = 0;
  for (int t : tempos) chunk = std::gcd(chunk, rate * 5 / (2 * t));
  if (!ref.exact || chunk == 0) chunk = rate / 1000;

  std::vector<std::int16_t> buffer(static_cast<std::size_t>(chunk));
  std::int64_t done = 0;
  for (;;) {
    const std::size_t got = openmpt_module_read_mono(mod, static_cast<std::int32_t>(rate), buffer.size(), buffer.data());
    if (got == 0) break;
    const int order = openmpt_module_get_current_order(mod);
    const int row = openmpt_module_get_current_row(mod);
    const double seconds = static_cast<double>(done) / static_cast<double>(rate);
    // At the song's end libopenmpt names the row it would go on with, one played already.
    // (Its length is measured at a rate of its own, at which a tick may be shorter: the
    // song ends there or later.)
    auto played = [&] {
      for (const Row& r : ref.rows) {
        if (r.order == order && r.row == row) return true;
      }
      return false;
    };
    if (ref.rows.empty() || ref.rows.back().order != order || ref.rows.back().row != row) {
      if (seconds >= ref.seconds - 1e-6 && played()) break;
      ref.rows.push_back({seconds, order, row});
    }
    done += static_cast<std::int64_t>(got);
  }
  openmpt_module_destroy(mod);
  return ref;
}

TEST(TrackerRules, TimelinesAndLengthsAreLibopenmpts) {
  int equal = 0;
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    const MeasuredFile ours = MeasureFile(ZQ_CORPUS_DIR, file, true, player::RuleSet::Tracker);
    ASSERT_TRUE(ours.loaded) << "load status " << ours.loadStatus;
    std::set<int> tempos;
    for (const player::RowStart& start : ours.pass.rows) tempos.insert(start.tempo);
    const Reference ref = RenderReference(std::string(ZQ_CORPUS_DIR) + "/" + file, tempos);
    ASSERT_FALSE(ref.rows.empty()) << "libopenmpt plays nothing";

    // The first row that differs: in place, or in time by more than 2 ms.
    std::size_t mismatch = 0;
    double worst = 0;  // the largest time difference of the rows that agree
    const std::size_t count = std::min(ours.pass.rows.size(), ref.rows.size());
    while (mismatch < count) {
      const player::RowStart& a = ours.pass.rows[mismatch];
      const Row& b = ref.rows[mismatch];
      if (a.order != b.order || a.row != b.row || std::abs(a.seconds - b.seconds) > 0.002) break;
      worst = std::max(worst, std::abs(a.seconds - b.seconds));
      ++mismatch;
    }
    const bool sameRows = mismatch == ours.pass.rows.size() && mismatch == ref.rows.size();
    const bool sameLength = std::abs(ours.pass.seconds - ref.seconds) <= ref.seconds * 0.001;
    std::printf("%-36s %s  %9.3f s  libopenmpt %9.3f s  %zu/%zu rows, within %.3f ms", file,
                sameRows && sameLength ? "same" : "DIFF", ours.pass.seconds, ref.seconds, mismatch,
                ref.rows.size(), worst * 1000);
    if (!ours.pass.rows.empty() && !ref.rows.empty()) {
      std::printf(", last row %.3f s, libopenmpt %.3f s", ours.pass.seconds - ours.pass.rows.back().seconds,
                  ref.seconds - ref.rows.back().seconds);
    }
    if (!sameRows && mismatch < count) {
      const player::RowStart& a = ours.pass.rows[mismatch];
      const Row& b = ref.rows[mismatch];
      std::printf("  first: %d:%d at %.4f s, libopenmpt %d:%d at %.4f s", a.order, a.row, a.seconds, b.order,
                  b.row, b.seconds);
    }
    std::printf("%s\n", ref.exact ? "" : "  (libopenmpt's ticks not whole at 192 kHz)");
    if (sameRows && sameLength) ++equal;

    if (const char* why = KnownReason(file)) {
      EXPECT_FALSE(sameRows && sameLength) << "now plays as libopenmpt does; it was listed: " << why;
    } else {
      EXPECT_TRUE(sameRows) << "row " << mismatch << " of " << ref.rows.size() << " differs";
      EXPECT_TRUE(sameLength) << ours.pass.seconds << " s, libopenmpt " << ref.seconds << " s";
    }
  }
  std::printf("%d of %zu files as libopenmpt plays them\n", equal, std::size(kFiles));
}

#else

TEST(TrackerRules, TimelinesAndLengthsAreLibopenmpts) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which the trackers' rules are compared with";
}

#endif

}  // namespace
}  // namespace enginetest
