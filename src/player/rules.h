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

  // The cells' commands: ProTracker's and ScreamTracker's on the song's 80-byte
  // instruments, or FastTracker 2's, with the volume column and the instruments'
  // envelopes, fade-out and automatic vibrato on linear or Amiga periods (XM), or
  // Impulse Tracker's, with its instruments' keyboards and three envelopes (IT).
  enum class Commands : std::uint8_t { ProTracker, FastTracker, ImpulseTracker };
  Commands commands = Commands::ProTracker;

  // Timing.
  // A tick lasts exactly 2.5 / tempo seconds on average: the mixer's samples per tick and
  // the 625 Hz budget carry what their whole numbers leave out from tick to tick. The
  // intro drops it every tick (a 278 s song at 22,222 Hz ends over a second early).
  bool exactTicks = false;

  // Song position.
  // The commands of every channel of the pattern count, also of the channels above the
  // last one with notes, which the intro does not read (an S3M's effect-only channels:
  // their jumps, loops and tempos).
  bool effectsOnEveryChannel = false;
  // A position jump after a pattern break on the same row starts its order at row 0 (the
  // later command sets the row); the intro keeps the break's row.
  bool jumpClearsBreakRow = false;
  // A position jump past the song's last order starts the song again; the intro ignores it.
  bool jumpPastEndRestarts = false;
  // A pattern break on the song's last order goes on at the restart order (the target row
  // kept); the intro plays one row from past the order list first.
  bool breakPastLastOrderRestarts = false;
  // A pattern loop's jump back also names its start as the row the next pattern starts at
  // when the pattern ends by itself (FastTracker 2 keeps both in one register).
  bool loopSetsNextPatternRow = false;
  // A pattern break to a row past the end of the pattern is ignored (ScreamTracker); the
  // others play the next order from its row 0.
  bool breakPastEndIgnored = false;
  // A pattern delay with a break or jump on the same row: ProTracker passes over the row
  // the jump leads to.
  bool delayedJumpSkipsRow = false;
  // Several pattern delays on a row: the first that is not 0 counts (ScreamTracker); the
  // intro takes the last, 0 included.
  bool firstPatternDelayWins = false;
  // Pattern loops: each channel keeps its own start and count (ProTracker); the intro and
  // ScreamTracker keep one for the song.
  bool loopPerChannel = false;
  // Where the next loop starts once a loop is over, without a new start command: row 0
  // (the intro), where it was (ProTracker), the row after the loop's end (ScreamTracker).
  enum class LoopStartAfter : std::uint8_t { RowZero, Unchanged, NextRow };
  LoopStartAfter loopStartAfterLoop = LoopStartAfter::RowZero;
  // Leaving a pattern (its end, a break or a jump) sets the loop start back to row 0, and
  // a break or jump to another order ends a loop under way (ScreamTracker).
  bool newPatternResetsLoop = false;
  // A loop jumping back overrides a break or a jump on the same row (both trackers); in
  // the intro the commands act in channel order.
  bool loopWinsOverJumps = false;

  // Pitch.
  // The clock a period divides to give a sample rate, in Hz: 0 leaves the output paths'
  // own, 8363 x 1712 (ScreamTracker's, and the intro's for every song); ProTracker's is
  // the PAL Amiga's, 3,546,895 x 4 (a MOD then sounds 15.8 cents lower). A clock of the
  // rules' own gives the voices their pitch as a frequency, which the UltraSound path
  // rounds to the nearest frequency control (from a period its driver truncates, as the
  // intro's did: up to one step, 9 cents at C-4, flat).
  std::uint32_t periodClock = 0;
  // A MOD note's period from ProTracker's period tables by the sample's finetune, rather
  // than from the finetune's C-4 rate (up to 6 cents apart).
  bool amigaPeriods = false;

  // Effects.
  // Vibrato's depth in periods, twice the intro's under the trackers (depth 1 swings a
  // ProTracker period by 2 at the wave's peak); tremolo's in volume steps (ProTracker's
  // twice ScreamTracker's).
  std::uint8_t vibratoDivisor = 16;  // period offset = depth * wave (±64) / divisor
  std::uint8_t tremoloDivisor = 16;  // volume offset = depth * wave (±64) / divisor
  // A vibrato (and a tremolo) on the row's first tick: the intro applies it and moves on;
  // ScreamTracker applies the offset where the wave stands; ProTracker leaves the note
  // at its own pitch and volume.
  enum class FirstTick : std::uint8_t { Advance, Hold, Skip };
  FirstTick vibratoFirstTick = FirstTick::Advance;
  // The volume slide of 5xy and 6xy, and 5xy's tone portamento, on the row's first tick
  // as well; the trackers slide from the second tick on, as for Axy.
  bool slidesOnFirstTick = true;
  // ScreamTracker's fast volume slides: an S3M whose header asks for them (flag 40h, or
  // any song made by ScreamTracker 3.00) slides its volume (D, K, L) on every tick, the
  // row's first too. `s3mFastSlides` lets the S3M loader set `fastVolumeSlides` from the
  // header; the intro's player slides from the row's second tick whatever it says.
  bool s3mFastSlides = false;
  bool fastVolumeSlides = false;
  // A parameter of 0 for 1xx, 2xx, 5xy, 6xy and Axy repeats the channel's last one;
  // ProTracker keeps none for them: a 0 slides by 0.
  bool slideMemory = true;
  // One memory for the parameters (ScreamTracker): a command's parameter that is not 0 is
  // what a 0 repeats for D, K, L, E, F, J and R, whatever the command; the intro keeps
  // one for the volume slides, one for the portamentos and one for the arpeggio.
  bool sharedEffectMemory = false;
  // Q00 retriggers by the channel's last Q parameter (with the one memory above, the last
  // parameter of any command); the intro's Q00 restarts the note on every tick.
  bool retrigMemory = false;
  // An S3M's S3x and S4x set the vibrato's and the tremolo's waveform, as a MOD's E4x and
  // E7x do; the intro's player ignores both.
  bool s3mWaveforms = false;
  // A new note starts the vibrato and tremolo waves from their beginning, unless the
  // waveform command asked to keep them (E4x, E7x with x >= 4); the intro never does.
  bool noteRestartsWaves = false;
  // Tremolo (MOD 7xy, S3M R), fine vibrato (S3M U) and panbrello (S3M Y) are played; the
  // intro's player ignores them.
  bool modulations = false;
  // 8xx on the scale 00..FF, 80h the centre (MOD); the intro reads X's 00..80 (80h full
  // right, A4h the middle) for both formats.
  bool pan8Bit = false;
  // An S3M's pans from its header: every channel in the middle when the song is marked
  // mono (bit 7 of the master volume clear), else each on the side its channel settings
  // give (8..15 right) unless the pan table says otherwise; the intro alternates the sides
  // by channel number and plays a mono song in stereo.
  bool s3mHeaderPans = false;
  // An S3M's master volume (its low 7 bits, 0 read as 48, at least 16) amplifies the
  // software mix by volume / 64, as ScreamTracker 3 amplified its Sound Blaster mix; the
  // intro mixes every song at the mixer's own level (64). On the UltraSound, as in
  // ScreamTracker, the voices keep their own volumes.
  bool s3mMasterVolume = false;
  // An instrument number without a note starts the instrument's sample when it is not the
  // one playing; in both trackers it sets the volume and the sample of the next note.
  bool instrumentAloneRestarts = true;
  // Such an instrument number, naming another sample than the one playing, takes over
  // when that sample reaches its loop's end, or its end when it has no loop, and plays
  // its own loop (ProTracker: the new sample's loop registers wait for the hardware to
  // finish the buffer it plays). Otherwise the next note starts it.
  bool sampleSwap = false;

  // Speed and tempo.
  // A speed of 0 is ignored; the intro stops the song's rows and effects.
  bool speedZeroIgnored = false;
  // A tempo command takes effect from the row's second tick, the first keeping the old
  // tempo (ProTracker sets its timer for the tick after the one that reads the row).
  bool tempoFromSecondTick = false;
};

// The rules the song in memory is played by. The loader makes them from the chosen rule
// set once it knows the file's format; the engine reads them.
extern Rules rules;

// What a MOD file tells of the tracker that made it: ProTracker, when it has 4 channels,
// the M.K. or M!K! tag and notes within ProTracker's three octaves only; otherwise a PC
// tracker, which played ProTracker's effects without the quirks of its Amiga replay.
enum class ModMaker : std::uint8_t { ProTracker, PcTracker };

// The preset of a rule set for a format (kFormatMod, kFormatS3m, kFormatXm and kFormatIt,
// whose songs both sets play by FastTracker 2's and Impulse Tracker 2's rules; any other
// format gets the MOD preset); a MOD's preset follows its maker.
Rules RulesFor(RuleSet set, std::int16_t format, ModMaker maker = ModMaker::ProTracker);

// The rule set the next load plays by (the intro's own until a front end chooses).
void SelectRules(RuleSet set);
RuleSet SelectedRules();
// `rules` = the selected set's preset for `format`: LoadModule calls this before the
// loader, and the MOD loader again once it knows the file's maker.
void ApplyRules(std::int16_t format, ModMaker maker = ModMaker::ProTracker);

// "intro" and "tracker"; ParseRuleSet is false for any other name.
std::string_view RuleSetName(RuleSet set);
bool ParseRuleSet(std::string_view name, RuleSet& set);

// Program-start state: the intro's rule set selected and its rules in force.
void ResetRules();

}  // namespace player
