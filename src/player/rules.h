// The playback rules: where the trackers that wrote the songs differ from the intro's own
// player, one field per behaviour, read by the loader or the engine step that carries
// the behaviour out. A song is played by the preset of its rule set for its format:
// `intro` is the intro's player as it always was (its music and its scene times are timed
// to it); `tracker` is what ProTracker 2/3 did for MOD files and ScreamTracker 3.2 for S3M
// files. A new format adds its loader, its presets and the handlers of its effects.
#pragma once
#include <cstdint>
#include <string_view>

namespace player {

enum class RuleSet : std::uint8_t { Intro, Tracker };

struct Rules {
  // The rule set and format this record was made for (what --info reports).
  RuleSet set = RuleSet::Intro;
  std::int16_t format = 0;
  std::string_view player = "the intro's player";  // whose playback the preset follows
};

// The rules the song in memory is played by. The loader makes them from the chosen rule
// set once it knows the file's format; the engine reads them.
extern Rules rules;

// The preset of a rule set for a format (kFormatMod, kFormatS3m, kFormatXm, whose songs
// both sets play by FastTracker 2's rules; any other format gets the MOD preset).
Rules RulesFor(RuleSet set, std::int16_t format);

// The rule set the next load plays by (the intro's own until a front end chooses).
void SelectRules(RuleSet set);
RuleSet SelectedRules();
// `rules` = the selected set's preset for `format`: the loaders call this first.
void ApplyRules(std::int16_t format);

// "intro" and "tracker"; ParseRuleSet is false for any other name.
std::string_view RuleSetName(RuleSet set);
bool ParseRuleSet(std::string_view name, RuleSet& set);

// Program-start state: the intro's rule set selected and its rules in force.
void ResetRules();

}  // namespace player
