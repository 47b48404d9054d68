// Which rules a loaded song plays by: the selected rule set's preset for the file's format.
#include <gtest/gtest.h>

#include "module_fixture.h"
#include "player/rules.h"

namespace {

using player::RuleSet;

class RuleChoice : public fixture::ModuleTest {};

TEST_F(RuleChoice, ALoadPlaysByTheSelectedSetsPresetForItsFormat) {
  struct Case {
    RuleSet set;
    bool s3m;
    const char* player;
  };
  const Case cases[] = {
      {RuleSet::Intro, false, "the intro's player"},
      {RuleSet::Intro, true, "the intro's player"},
      {RuleSet::Tracker, false, "ProTracker 2/3"},
      {RuleSet::Tracker, true, "ScreamTracker 3.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    PowerOn();
    if (c.s3m) {
      fixture::S3mFile s3m;
      s3m.patterns = {fixture::Pack({})};
      Write(s3m.Build());
    } else {
      fixture::ModFile mod;
      mod.AddPattern();
      Write(mod.Build());
    }
    player::SelectRules(c.set);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(player::song.loaded, 1);
    EXPECT_EQ(player::rules.set, c.set);
    EXPECT_EQ(player::rules.format, c.s3m ? player::kFormatS3m : player::kFormatMod);
    EXPECT_EQ(player::rules.player, c.player);
  }
  player::ResetRules();
}

}  // namespace
