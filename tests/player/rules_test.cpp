// Which rules a loaded song plays by: the selected rule set's preset for the file's format.
#include <gtest/gtest.h>

#include "module_fixture.h"
#include "player/rules.h"

namespace {

using player::RuleSet;

// Builds small module files in memory, loads them and checks which preset ends up in
// player::rules. Each case powers on afresh, writes its file, selects a rule set and only then
// loads, because the preset depends on both the set and what the load finds in the file. The rules
// are global, so each test resets them at its end.
class RuleChoice : public fixture::ModuleTest {};

TEST_F(RuleChoice, ALoadPlaysByTheSelectedSetsPresetForItsFormat) {
  struct Case {
    RuleSet set;
    bool s3m;
    const char* player;
  };
  // The intro's set names one player for both formats; the tracker set tells them apart.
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

// Which tracker can have made a MOD, by what the file holds.
TEST_F(RuleChoice, AModsPresetFollowsTheTrackerThatCanHaveMadeIt) {
  struct Case {
    const char* name;
    const char* signature;
    int channels;
    std::uint16_t period;       // of the one note
    std::uint16_t loopWords;    // of the one sample
    const char* player;
  };
  // The first case is the baseline, and the last three each depart from it in one respect: the
  // channel count with its signature, the period, or the loop length. A larger period is a lower
  // note, so 1712, four times 428, lies two octaves down.
  const Case cases[] = {
      {"4 channels, M.K., a note in ProTracker's octaves", "M.K.", 4, 428, 1, "ProTracker 2/3"},
      {"M!K!", "M!K!", 4, 113, 1, "ProTracker 2/3"},
      {"6 channels", "6CHN", 6, 428, 1, "a PC tracker (ProTracker's effects)"},
      {"a note below ProTracker's octaves", "M.K.", 4, 1712, 1, "a PC tracker (ProTracker's effects)"},
      {"a sample with a loop of no length", "M.K.", 4, 428, 0, "a PC tracker (ProTracker's effects)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerOn();
    fixture::ModFile mod;
    mod.signature = c.signature;
    mod.channels = c.channels;
    mod.samples = {fixture::ModSample{"tone", 8, 0, 64, 0, c.loopWords}};
    mod.AddPattern();
    // The pattern's only note, so its period alone decides the octave check.
    mod.SetCell(0, 0, 0, c.period, 1, 0, 0);
    Write(mod.Build());
    player::SelectRules(RuleSet::Tracker);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(player::rules.player, c.player);
  }
  player::ResetRules();
}

}  // namespace
