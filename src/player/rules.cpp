#include "player/rules.h"

#include "player/song.h"

namespace player {
namespace {

RuleSet selected = RuleSet::Intro;

// The intro's player: every field at its default.
Rules IntroRules(std::int16_t format) {
  Rules r;
  r.set = RuleSet::Intro;
  r.format = format;
  return r;
}

// ProTracker 2/3.
Rules ProTrackerRules() {
  Rules r = IntroRules(kFormatMod);
  r.set = RuleSet::Tracker;
  r.player = "ProTracker 2/3";
  return r;
}

// ScreamTracker 3.2.
Rules ScreamTrackerRules() {
  Rules r = IntroRules(kFormatS3m);
  r.set = RuleSet::Tracker;
  r.player = "ScreamTracker 3.2";
  return r;
}

// FastTracker 2.
Rules FastTrackerRules() {
  Rules r = IntroRules(kFormatXm);
  r.set = RuleSet::Tracker;
  r.player = "FastTracker 2";
  return r;
}

}  // namespace

Rules rules;

Rules RulesFor(RuleSet set, std::int16_t format) {
  // The intro's player never knew XM: both sets play it as FastTracker 2 did.
  if (format == kFormatXm) return FastTrackerRules();
  if (set == RuleSet::Intro) return IntroRules(format);
  return format == kFormatS3m ? ScreamTrackerRules() : ProTrackerRules();
}

void SelectRules(RuleSet set) { selected = set; }

RuleSet SelectedRules() { return selected; }

void ApplyRules(std::int16_t format) { rules = RulesFor(selected, format); }

std::string_view RuleSetName(RuleSet set) { return set == RuleSet::Tracker ? "tracker" : "intro"; }

bool ParseRuleSet(std::string_view name, RuleSet& set) {
  for (RuleSet candidate : {RuleSet::Intro, RuleSet::Tracker}) {
    if (name == RuleSetName(candidate)) {
      set = candidate;
      return true;
    }
  }
  return false;
}

void ResetRules() {
  selected = RuleSet::Intro;
  rules = IntroRules(0);
}

}  // namespace player
