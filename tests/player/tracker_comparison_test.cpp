// The trackers' rules against libopenmpt: every MOD, S3M, XM and IT file of the corpus,
// played by the engine alone under `tracker`, plays the rows libopenmpt plays in the same
// order, each within 2 ms of libopenmpt's time from the first row, and its first pass lasts
// libopenmpt's length within 0.1%. The files that still differ are listed with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "libopenmpt_timeline.h"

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

#ifdef ZQ_HAVE_LIBOPENMPT

TEST(TrackerRules, TimelinesAndLengthsAreLibopenmpts) {
  int equal = 0;
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    const TimelineComparison c = CompareWithLibopenmpt(ZQ_CORPUS_DIR, file, player::RuleSet::Tracker);
    ASSERT_TRUE(c.loaded) << "load status " << c.loadStatus;
    ASSERT_TRUE(c.referenced) << "libopenmpt plays nothing";
    std::printf("%s\n", ComparisonLine(file, c).c_str());
    if (c.Same()) ++equal;

    if (const char* why = KnownReason(file)) {
      EXPECT_FALSE(c.Same()) << "now plays as libopenmpt does; it was listed: " << why;
    } else {
      EXPECT_TRUE(c.sameRows) << "row " << c.agreeing << " of " << c.referenceRows << " differs";
      EXPECT_TRUE(c.sameLength) << c.seconds << " s, libopenmpt " << c.reference << " s";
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
