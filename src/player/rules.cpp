/*
 * Builds the record of playback rules that a song is played by. The presets start from the field
 * defaults, which are the intro's player, and write what differs, partly through a shared step or
 * on top of another preset. Choosing and applying are separate: SelectRules only stores the set,
 * and ApplyRules turns it, the format and the maker into the global record, so a new choice
 * changes nothing until the next ApplyRules.
 */
#include "player/rules.h"

#include "player/song.h"

namespace player {
namespace {

RuleSet selected = RuleSet::Intro;

// The PAL Amiga's clock, as a rate times a period in the engine's units (4 Amiga periods),
// and ScreamTracker's (8363 Hz at C-4's period).
constexpr std::uint32_t kAmigaClock = 3546895u * 4;
// At period 1712 this clock gives 8363 Hz, while the Amiga's 14,187,580 gives about 8287 Hz.
constexpr std::uint32_t kScreamTrackerClock = 8363u * 1712;

// The intro's player: every field at its default.
Rules IntroRules(std::int16_t format) {
  Rules r;
  r.set = RuleSet::Intro;
  r.format = format;
  return r;
}

// What ProTracker and ScreamTracker share.
void TrackerCommon(Rules& r) {
  r.set = RuleSet::Tracker;
  r.exactTicks = true;
  r.effectsOnEveryChannel = true;
  r.jumpPastEndRestarts = true;
  r.breakPastLastOrderRestarts = true;
  r.loopWinsOverJumps = true;
  r.speedZeroIgnored = true;
  // At the wave's peak of 64, depth 1 moves the period by 64 / 8 = 8 units, which is 2 Amiga
  // periods.
  r.vibratoDivisor = 8;
  r.slidesOnFirstTick = false;
  r.noteRestartsWaves = true;
  r.modulations = true;
  r.instrumentAloneRestarts = false;
}

// ProTracker 2/3.
Rules ProTrackerRules() {
  Rules r = IntroRules(kFormatMod);
  TrackerCommon(r);
  r.player = "ProTracker 2/3";
  r.jumpClearsBreakRow = true;
  r.delayedJumpSkipsRow = true;
  r.loopPerChannel = true;
  r.loopStartAfterLoop = Rules::LoopStartAfter::Unchanged;
  r.tempoFromSecondTick = true;
  r.periodClock = kAmigaClock;
  r.amigaPeriods = true;
  r.vibratoFirstTick = Rules::FirstTick::Skip;
  r.slideMemory = false;
  r.pan8Bit = true;
  r.sampleSwap = true;
  return r;
}

// A MOD of a PC tracker: ProTracker's effects without its Amiga replay's quirks.
Rules PcTrackerModRules() {
  // A change to the ProTracker preset reaches this one too, unless the field is overridden below.
  Rules r = ProTrackerRules();
  r.player = "a PC tracker (ProTracker's effects)";
  r.tempoFromSecondTick = false;
  r.vibratoFirstTick = Rules::FirstTick::Hold;
  r.sampleSwap = false;
  return r;
}

// ScreamTracker 3.2.
Rules ScreamTrackerRules() {
  Rules r = IntroRules(kFormatS3m);
  TrackerCommon(r);
  r.player = "ScreamTracker 3.2";
  r.periodClock = kScreamTrackerClock;
  r.breakPastEndIgnored = true;
  r.firstPatternDelayWins = true;
  r.loopStartAfterLoop = Rules::LoopStartAfter::NextRow;
  r.newPatternResetsLoop = true;
  r.vibratoFirstTick = Rules::FirstTick::Hold;
  r.tremoloDivisor = 32;
  r.s3mHeaderPans = true;
  r.s3mMasterVolume = true;
  r.sharedEffectMemory = true;
  r.retrigMemory = true;
  r.s3mWaveforms = true;
  // This is only the permission: fastVolumeSlides itself stays false in the preset.
  r.s3mFastSlides = true;
  return r;
}

// FastTracker 2.
Rules FastTrackerRules() {
  // TrackerCommon is not called, so fields it would change, such as vibratoDivisor and
  // modulations, keep the intro's defaults, and `set` has to be written here.
  Rules r = IntroRules(kFormatXm);
  r.set = RuleSet::Tracker;
  r.player = "FastTracker 2";
  r.commands = Rules::Commands::FastTracker;
  r.exactTicks = true;
  r.effectsOnEveryChannel = true;
  r.jumpClearsBreakRow = true;
  r.jumpPastEndRestarts = true;
  r.breakPastLastOrderRestarts = true;
  r.speedZeroIgnored = true;
  r.loopPerChannel = true;
  r.loopSetsNextPatternRow = true;
  r.loopStartAfterLoop = Rules::LoopStartAfter::Unchanged;
  return r;
}

// Impulse Tracker 2.
Rules ImpulseTrackerRules() {
  Rules r = IntroRules(kFormatIt);
  r.set = RuleSet::Tracker;
  r.player = "Impulse Tracker 2";
  r.commands = Rules::Commands::ImpulseTracker;
  r.exactTicks = true;
  r.effectsOnEveryChannel = true;
  r.jumpPastEndRestarts = true;
  r.breakPastLastOrderRestarts = true;
  r.speedZeroIgnored = true;
  r.loopPerChannel = true;
  r.loopWinsOverJumps = true;
  r.loopStartAfterLoop = Rules::LoopStartAfter::NextRow;
  r.newPatternResetsLoop = true;
  r.firstPatternDelayWins = true;
  return r;
}

}  // namespace

Rules rules;

// The format is tested before the set, so an XM or IT asked for with Intro still comes back marked
// Tracker. The maker counts only in the last line.
Rules RulesFor(RuleSet set, std::int16_t format, ModMaker maker) {
  // The intro's player never knew XM or IT: both sets play them as their trackers did.
  if (format == kFormatXm) return FastTrackerRules();
  if (format == kFormatIt) return ImpulseTrackerRules();
  if (set == RuleSet::Intro) return IntroRules(format);
  if (format == kFormatS3m) return ScreamTrackerRules();
  // An unknown format under Tracker ends here too, and its record then says kFormatMod, not the
  // number passed in.
  return maker == ModMaker::ProTracker ? ProTrackerRules() : PcTrackerModRules();
}

void SelectRules(RuleSet set) { selected = set; }

RuleSet SelectedRules() { return selected; }

// The whole record is replaced, so a field changed in it after an earlier call is lost.
void ApplyRules(std::int16_t format, ModMaker maker) { rules = RulesFor(selected, format, maker); }

std::string_view RuleSetName(RuleSet set) { return set == RuleSet::Tracker ? "tracker" : "intro"; }

bool ParseRuleSet(std::string_view name, RuleSet& set) {
  // Names must match exactly, case included; when none does, `set` keeps its value.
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
