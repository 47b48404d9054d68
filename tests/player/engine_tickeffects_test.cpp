// The continuous effects, tick by tick: what the voice receives on each tick of a row.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "hooks/voices.h"

namespace enginetest {
namespace {

using player::PatternCell;
using hooks::VF_CUT;
using hooks::VF_START;

// With kExt the parameter's high nibble picks the command and the low nibble is its value: the
// cases below use 4 for the vibrato waveform, 9 for retrigger, C for cut and D for delay.
constexpr std::uint8_t kArp = 0, kUp = 1, kDown = 2, kTone = 3, kVib = 4, kToneSlide = 5;
constexpr std::uint8_t kVibSlide = 6, kVolSlide = 10, kExt = 14, kRetrig = 22;
constexpr std::uint8_t kS3mSlide = 21;

// periods and volumes get one entry per tick, so their index is the tick; startTicks and cutTicks
// hold only the ticks on which the flag was seen.
struct TickTrace {
  // Taken from the voice, not the channel, so that a passing bend such as vibrato or arpeggio is
  // visible.
  std::vector<std::uint32_t> periods;
  std::vector<std::uint16_t> volumes;  // channel volumes
  std::vector<int> startTicks;         // ticks of the row (from 0) that restart the note
  std::vector<int> cutTicks;
};

class TickEffectsTest : public EngineTest {
 protected:
  // Plays one row (row 1, channel 0) after a row that sets up the note and returns what
  // each of its ticks left in the channel and the voice.
  TickTrace PlayRow(const PatternCell& setup, const PatternCell& cell, int ticks = 6) {
    At(0, 0, 0) = setup;
    At(0, 1, 0) = cell;
    // The speed equals the number of ticks recorded, so Ticks(ticks) plays exactly row 0 and the
    // loop covers exactly row 1. It has to be set before Start.
    player::song.initialSpeed = static_cast<std::int16_t>(ticks);
    Start();
    Ticks(ticks);
    TickTrace trace;
    for (int t = 0; t < ticks; ++t) {
      Tick();
      trace.periods.push_back(v0.period);
      trace.volumes.push_back(static_cast<std::uint16_t>(ch0.volume));
      // The flags are sampled after each tick, and the expected lists rely on a flag being gone by
      // the next one: a lone {3} fails if VF_START stays set on tick 4.
      if (v0.flags & VF_START) trace.startTicks.push_back(t);
      if (v0.flags & VF_CUT) trace.cutTicks.push_back(t);
    }
    return trace;
  }
};

using Periods = std::vector<std::uint32_t>;
using Volumes = std::vector<std::uint16_t>;
using TickList = std::vector<int>;

TEST_F(TickEffectsTest, PitchEffects) {
  struct Case {
    const char* name;
    PatternCell setup, cell;
    Periods periods;
  };
  // A portamento parameter counts four period units per tick, and the row's first tick does not
  // slide: 0x10 takes 1712 to 1648 on the second. A step that would overshoot ends on the limit or
  // target: with 0x40, 1200 - 256 = 944 would pass A4, so the period becomes 1016. Arpeggio cycles
  // through note, high nibble and low nibble, hence 0x40 gives 907, 720, 907. The ramp and square
  // cases choose their waveform in the setup row, which shows that the choice lasts into the next
  // row.
  const Case cases[] = {
      {"vibrato 1F on the sine", Note(C4, 1), Fx(kVib, 0x1F), {1712, 1717, 1723, 1729, 1734, 1740}},
      {"vibrato 1F on the ramp",
       Note(C4, 1, kExt, 0x41),
       Fx(kVib, 0x1F),
       {1653, 1655, 1657, 1659, 1661, 1663}},
      {"vibrato 1F on the square",
       Note(C4, 1, kExt, 0x42),
       Fx(kVib, 0x1F),
       {1652, 1652, 1652, 1652, 1652, 1652}},
      {"arpeggio 047", Note(C4, 1), Fx(kArp, 0x47), {1712, 1356, 1140, 1712, 1356, 1140}},
      {"arpeggio over the octave", Note(B4, 1), Fx(kArp, 0x40), {907, 720, 907, 907, 720, 907}},
      {"portamento up", Note(C4, 1), Fx(kUp, 0x10), {1712, 1648, 1584, 1520, 1456, 1392}},
      {"portamento up stops at 5", Note(0x90, 1), Fx(kUp, 0xFF), {53, 5, 5, 5, 5, 5}},
      {"portamento down", Note(C4, 1), Fx(kDown, 0x10), {1712, 1776, 1840, 1904, 1968, 2032}},
      {"portamento down stops at 32000",
       Note(0x00, 1),
       Fx(kDown, 0xFF),
       {27392, 28412, 29432, 30452, 31472, 32000}},
      {"tone portamento to A-4",
       Note(C4, 1),
       Note(A4, 0, kTone, 0x20),
       {1712, 1584, 1456, 1328, 1200, 1072}},
      {"tone portamento arrives exactly",
       Note(C4, 1),
       Note(A4, 0, kTone, 0x40),
       {1712, 1456, 1200, 1016, 1016, 1016}},
      {"tone portamento upwards in pitch",
       Note(A4, 1),
       Note(C4, 0, kTone, 0x40),
       {1016, 1272, 1528, 1712, 1712, 1712}},
      {"S3M porta down E10", Note(C4, 1), Fx(17, 0x10), {1712, 1776, 1840, 1904, 1968, 2032}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    EXPECT_EQ(PlayRow(c.setup, c.cell).periods, c.periods);
  }
}

// Vibrato bends only what the voice plays: the row after it, without vibrato, plays the
// note's own period, and one that goes on with it (400) takes the wave up where it
// stopped, as the second half of a row twice as long does.
TEST_F(TickEffectsTest, VibratoKeepsItsPlaceInTheWaveAcrossRows) {
  // Ticks 6 to 11 of this row are the expected periods for the second of two six-tick rows.
  const Periods longRow = PlayRow(Note(C4, 1), Fx(kVib, 0x1F), 12).periods;
  struct Case {
    const char* name;
    PatternCell next;
    Periods periods;
  };
  const Case cases[] = {
      {"a row without vibrato", Fx(255, 0), Periods(6, 1712)},
      {"a row that goes on with 400", Fx(kVib, 0x00), Periods(longRow.begin() + 6, longRow.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // PlayRow writes rows 0 and 1 only and stops after row 1's last tick, so this cell survives
    // and the six ticks below play it.
    At(0, 2, 0) = c.next;
    PlayRow(Note(C4, 1), Fx(kVib, 0x1F));
    Periods next;
    for (int t = 0; t < 6; ++t) {
      Tick();
      next.push_back(v0.period);
    }
    EXPECT_EQ(next, c.periods);
  }
}

TEST_F(TickEffectsTest, VolumeEffects) {
  struct Case {
    const char* name;
    PatternCell setup, cell;
    Volumes volumes;
  };
  // A plain note starts at volume 40 here; a fifth argument to Note replaces that. The plain
  // slides skip the row's first tick, so A0F gives 40, 25, 10 and then stops at 0. With both
  // nibbles set the low one wins: A32 goes down by 2. The combined effects slide on the first tick
  // too, so 40 is already 38 there.
  const Case cases[] = {
      {"A0F from 40", Note(C4, 1), Fx(kVolSlide, 0x0F), {40, 25, 10, 0, 0, 0}},
      {"A20 from 40", Note(C4, 1), Fx(kVolSlide, 0x20), {40, 42, 44, 46, 48, 50}},
      {"A slides up to 64", Note(C4, 1, 255, 0, 60), Fx(kVolSlide, 0x30), {60, 63, 64, 64, 64, 64}},
      {"A with both nibbles slides down",
       Note(C4, 1),
       Fx(kVolSlide, 0x32),
       {40, 38, 36, 34, 32, 30}},
      {"S3M D0F", Note(C4, 1), Fx(kS3mSlide, 0x0F), {40, 25, 10, 0, 0, 0}},
      {"S3M DF0", Note(C4, 1, 255, 0, 10), Fx(kS3mSlide, 0xF0), {10, 25, 40, 55, 64, 64}},
      {"vibrato + slide on every tick", Note(C4, 1), Fx(kVibSlide, 0x02), {38, 36, 34, 32, 30, 28}},
      {"tone porta + slide on every tick",
       Note(C4, 1),
       Note(A4, 0, kToneSlide, 0x30),
       {43, 46, 49, 52, 55, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    EXPECT_EQ(PlayRow(c.setup, c.cell).volumes, c.volumes);
  }
}

TEST_F(TickEffectsTest, ToneSlideMovesThePitchWithTheRememberedSpeed) {
  // Speed 0x20 would move the period by 128 a tick; the expected steps of 64 come from channel 0's
  // own 0x10. The 0x01 in the tested row is a volume slide and leaves the pitch speed alone.
  At(0, 0, 1) = Fx(kTone, 0x20);  // another channel: the memory is per channel
  const TickTrace trace = PlayRow(Note(C4, 1, kTone, 0x10), Note(A4, 0, kToneSlide, 0x01));
  EXPECT_EQ(trace.periods, (Periods{1648, 1584, 1520, 1456, 1392, 1328}));
}

TEST_F(TickEffectsTest, RestartsAndCuts) {
  struct Case {
    const char* name;
    PatternCell cell;
    // Also the length volumes must have, since PlayRow records one volume per tick.
    int speed;
    TickList starts, cuts;
    Volumes volumes;
  };
  // For Q the low nibble is the interval and the high nibble the volume change made at each
  // retrigger: Q23 restarts on tick 3 and takes 40 to 38. A note on the same row starts on tick 0
  // without that change. Doubling is capped, so QF2 gives 64 instead of 80. A cut only raises the
  // voice's flag; the channel volume stays 40. A delay of 7 in a six-tick row never comes due, so
  // nothing starts.
  const Case cases[] = {
      {"note cut EC3", Fx(kExt, 0xC3), 6, {}, {3}, {40, 40, 40, 40, 40, 40}},
      {"note cut EC0 without note", Fx(kExt, 0xC0), 6, {}, {0}, {40, 40, 40, 40, 40, 40}},
      {"note delay ED2", Note(C5, 1, kExt, 0xD2), 6, {2}, {}, {40, 40, 40, 40, 40, 40}},
      {"note delay ED0", Note(C5, 1, kExt, 0xD0), 6, {0}, {}, {40, 40, 40, 40, 40, 40}},
      {"note delay past the row", Note(C5, 1, kExt, 0xD7), 6, {}, {}, {40, 40, 40, 40, 40, 40}},
      {"Q23", Fx(kRetrig, 0x23), 6, {3}, {}, {40, 40, 40, 38, 38, 38}},
      {"Q23 with a note",
       Note(C4, 1, kRetrig, 0x23),
       7,
       {0, 3, 6},
       {},
       {40, 40, 40, 38, 38, 38, 36}},
      {"Q02", Fx(kRetrig, 0x02), 6, {2, 4}, {}, {40, 40, 40, 40, 40, 40}},
      {"Q80 restarts on every tick", Fx(kRetrig, 0x80), 3, {0, 1, 2}, {}, {40, 40, 40}},
      {"Q71 halves", Fx(kRetrig, 0x71), 3, {1, 2}, {}, {40, 20, 10}},
      {"QF2 doubles up to 64", Fx(kRetrig, 0xF2), 6, {2, 4}, {}, {40, 40, 64, 64, 64, 64}},
      {"QB1 adds 4", Fx(kRetrig, 0xB1), 3, {1, 2}, {}, {40, 44, 48}},
      {"Q51 takes 16", Fx(kRetrig, 0x51), 3, {1, 2}, {}, {40, 24, 8}},
      {"E93 restarts every third tick",
       Fx(kExt, 0x93),
       7,
       {3, 6},
       {},
       {40, 40, 40, 40, 40, 40, 40}},
      {"E93 with a note", Note(C4, 1, kExt, 0x93), 6, {0, 3}, {}, {40, 40, 40, 40, 40, 40}},
      {"E90 restarts nothing", Fx(kExt, 0x90), 6, {}, {}, {40, 40, 40, 40, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    const TickTrace trace = PlayRow(Note(C4, 1), c.cell, c.speed);
    EXPECT_EQ(trace.startTicks, c.starts);
    EXPECT_EQ(trace.cutTicks, c.cuts);
    EXPECT_EQ(trace.volumes, c.volumes);
  }
}

TEST_F(TickEffectsTest, DelayedNoteTakesThePeriodAtOnceAndStartsLater) {
  const TickTrace trace = PlayRow(Note(C4, 1), Note(C5, 2, kExt, 0xD2));
  // 856 is C5's period, present on tick 0 although the restart comes only on tick 2.
  EXPECT_EQ(trace.periods[0], 856u);
  EXPECT_EQ(trace.startTicks, TickList{2});
  EXPECT_EQ(v0.instrument, 2);
  EXPECT_EQ(v0.offset, 0);
}

TEST_F(TickEffectsTest, RetriggerCountsAcrossRowsOfQ) {
  // Each row carrying Q starts counting again.
  At(0, 2, 0) = Fx(kRetrig, 0x04);
  const TickTrace first = PlayRow(Note(C4, 1), Fx(kRetrig, 0x04));
  EXPECT_EQ(first.startTicks, TickList{4});
  // A count carried over from the restart on tick 4 would come due again on tick 2 of this row;
  // the expected 4 shows a fresh count.
  TickList second;
  for (int t = 0; t < 6; ++t) {
    Tick();
    if (v0.flags & VF_START) second.push_back(t);
  }
  EXPECT_EQ(second, TickList{4});
}

}  // namespace
}  // namespace enginetest
