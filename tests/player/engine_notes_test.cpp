// The note pass and the row pass: periods, instruments, volumes, offsets, pans and the
// first-tick work of the effect commands.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine_fixture.h"
#include "hooks/voices.h"
#include "player/engine/notes.h"

namespace enginetest {
namespace {

using player::PatternCell;
using hooks::VF_CUT;
using hooks::VF_OFFSET;
using hooks::VF_PAN;
using hooks::VF_START;
using hooks::VF_VOLUME;

// Effect codes are compared as the cell stores them. 0 is a command too, the arpeggio, so a cell
// without an effect holds 255. kExt keeps its sub-command in the parameter's high nibble and the
// value in the low one: 0xD2 is sub-command D with value 2.
constexpr std::uint8_t kTonePorta = 3, kOffset = 9, kVolSlide = 10, kSetVol = 12, kExt = 14;
constexpr std::uint8_t kPan = 8, kS3mPortaDown = 17, kS3mPortaUp = 18, kS3mSlide = 21;
constexpr std::uint8_t kGlobalVol = 23;

// The note byte holds the octave in its high nibble and the semitone in its low one. The period
// halves with each octave and falls as the rate rises. The finetune case traces as 229079296 >> 4
// = 14317456, and 14317456 / 8413 truncates to 1701.
TEST(NotePeriod, FollowsTheTableAndTheC2Rate) {
  struct Case {
    std::uint8_t note;
    std::int32_t c2;
    std::int32_t period;
  };
  // The two bounded cases would otherwise leave the range: note 0x00 at rate 4000 comes to about
  // 57269 and is held at 32000, while 0xFB shifts down to 0 and is raised to 5.
  const Case cases[] = {
      {C4, 8363, 1712},    {A4, 8363, 1016},   {C5, 8363, 856},
      {C4, 16726, 856},    {0x4F, 8363, 1712},  // semitones 12..15 repeat C
      {C4, 8413, 1701},                         // finetune +1: 8363 * 27392 >> 4 / 8413
      {0x00, 4000, 32000}, {0xFB, 8363, 5},     // bounded both ways
      {C4, 0, 0},                               // a rate of 0 gives no period
  };
  for (const Case& c : cases) {
    // The cast makes the failure message print the note as a number; a uint8_t would come out as a
    // character.
    EXPECT_EQ(player::NotePeriod(c.note, c.c2), c.period) << int(c.note) << " at " << c.c2;
  }
}

// What the voice is asked on a row's first tick: a row alone, or a second row after a
// note on row 0.
TEST_F(EngineTest, WhatARowAsksOfTheVoice) {
  struct Case {
    const char* name;
    PatternCell first;
    std::optional<PatternCell> second;
    std::uint8_t flags;
    std::uint8_t instrument;
    std::uint32_t period;
    std::uint16_t volume;
    std::uint16_t offset;
  };
  // An offset parameter counts blocks of 256, so 0x03 gives 0x300. In the last case row 0's volume
  // column leaves the channel at 30, and the C5 without an instrument keeps that 30 instead of
  // going back to sample 2's own 50.
  const Case cases[] = {
      {"a note starts its sample at the instrument's volume", Note(A4, 1), {}, VF_START, 1, 1016, 40, 0},
      {"a default volume above 64 is taken as 64", Note(C4, 3), {}, VF_START, 3, 1712, 64, 0},
      {"an offset without a note moves the playing sample", Note(C4, 1), Fx(kOffset, 0x03), VF_OFFSET, 1, 1712,
       40, 0x300},
      {"a volume column without a note, above 64", Note(C4, 1), Fx(255, 0, 90), VF_VOLUME, 1, 1712, 64, 0},
      {"a note without an instrument restarts at the channel's volume", Note(C4, 2, 255, 0, 30), Note(C5),
       VF_START, 2, 856, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Defined after Reset in every round, so that the 90 is there for the clamping case whatever
    // ran before.
    Sample(3, 1000, 90);
    At(0, 0, 0) = c.first;
    if (c.second) At(0, 1, 0) = *c.second;
    Start();
    // Six ticks are the whole of row 0 at speed 6, so the single Tick below is the first of row 1.
    // The later tests step to a row in the same way.
    if (c.second) Ticks(6);
    Tick();
    EXPECT_EQ(v0.flags, c.flags);
    EXPECT_EQ(v0.instrument, c.instrument);
    EXPECT_EQ(v0.period, c.period);
    EXPECT_EQ(v0.volume, c.volume);
    EXPECT_EQ(v0.offset, c.offset);
  }
}

// The offset and set-volume commands of a note's row are carried out with the note; the
// effect of the row after it plays as it would after any other row.
TEST_F(EngineTest, ACommandDoneWithTheNoteLeavesTheNextRowsEffect) {
  // Both commands are used up when the note starts. The slide on row 1 shows that nothing of this
  // is left behind to swallow the next effect.
  for (const PatternCell& first : {Note(C4, 1, kSetVol, 0x30, 20), Note(C4, 1, kOffset, 0x02)}) {
    SCOPED_TRACE(int(first.effect));
    Reset();
    At(0, 0, 0) = first;
    At(0, 1, 0) = Fx(kVolSlide, 0x04);
    Start();
    Ticks(6);
    std::vector<std::uint16_t> volumes;
    for (int t = 0; t < 6; ++t) {
      Tick();
      volumes.push_back(v0.volume);
    }
    // Set volume wins over the cell's volume column of 20, and 0x30 is 48. The offset cell has no
    // column, so the instrument's 40 stands.
    const std::uint16_t start = first.effect == kSetVol ? 48 : 40;
    std::vector<std::uint16_t> slid;
    // The row's first tick does not slide, so t = 0 gives the start volume itself: 48, 44, 40, 36,
    // 32, 28 after the set volume.
    for (int t = 0; t < 6; ++t) slid.push_back(static_cast<std::uint16_t>(start - 4 * t));
    EXPECT_EQ(volumes, slid);
  }
}

TEST_F(EngineTest, ModStartOffsets) {
  struct Case {
    const char* name;
    std::int32_t length;
    std::uint8_t effect, param;
    std::uint16_t offset;
    std::uint8_t flags;
  };
  // An offset command takes the place of the default start and is not added to it: 0x02 gives 512,
  // not 514. 0x04 would be 1024, beyond the 1000 of the sample, and is held there. VF_OFFSET joins
  // VF_START only when a command chose the offset.
  const Case cases[] = {
      {"behind the first two bytes", 1000, 255, 0, 2, VF_START},
      {"a two-byte sample from 0", 2, 255, 0, 0, VF_START},
      {"902 replaces the 2", 1000, kOffset, 0x02, 512, VF_START | VF_OFFSET},
      {"904 is cut back to the length", 1000, kOffset, 0x04, 1000, VF_START | VF_OFFSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    player::song.format = player::kFormatMod;
    Sample(1, c.length, 64);
    At(0, 0, 0) = Note(C4, 1, c.effect, c.param);
    Start();
    Tick();
    EXPECT_EQ(v0.flags, c.flags);
    EXPECT_EQ(v0.offset, c.offset);
  }
}

TEST_F(EngineTest, VolumeColumnAndSetVolume) {
  struct Case {
    const char* name;
    PatternCell cell;
    std::uint16_t volume;
  };
  // The order of precedence is the set-volume command, then the volume column, then the
  // instrument's default.
  const Case cases[] = {
      {"column 64", Note(C4, 1, 255, 0, 64), 64},
      {"column 20, then C30", Note(C4, 1, kSetVol, 0x30, 20), 48},
      {"set volume limited to 64", Note(C4, 1, kSetVol, 0x50), 64},
      {"no column: the instrument's", Note(C4, 1), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    At(0, 0, 0) = c.cell;
    Start();
    Tick();
    EXPECT_TRUE(v0.flags & VF_START);
    EXPECT_EQ(v0.volume, c.volume);
    EXPECT_EQ(ch0.volume, c.volume);
    // The rest of the row must leave the volume alone, since it is set once and not applied again
    // on later ticks.
    Ticks(5);
    EXPECT_EQ(ch0.volume, c.volume);
  }
}

TEST_F(EngineTest, InstrumentWithoutNote) {
  struct Case {
    const char* name;
    std::uint8_t instrument;
    std::uint8_t flags;
    std::uint16_t volume;
  };
  const Case cases[] = {
      {"same instrument: volume only", 1, VF_VOLUME, 40},
      {"other instrument: restarts", 2, VF_START, 50},
      {"not a sample: the old one restarts", 3, VF_START, 40},
      {"number above 99: the old one restarts", 120, VF_START, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // The column's 10 differs from both instruments' defaults, so a 40 or 50 on row 1 can only
    // have come from an instrument.
    At(0, 0, 0) = Note(C4, 1, 255, 0, 10);
    At(0, 1, 0) = Note(player::kNoNote, c.instrument);
    Start();
    Ticks(6);
    Tick();
    EXPECT_EQ(v0.flags, c.flags);
    EXPECT_EQ(v0.volume, c.volume);
    // Without a note the pitch stays that of row 0, even where the sample restarts.
    EXPECT_EQ(v0.period, 1712u);
  }
}

TEST_F(EngineTest, TonePortamentoKeepsTheSampleUnlessTheInstrumentChanges) {
  struct Case {
    const char* name;
    std::uint8_t instrument;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {"no instrument", 0, VF_VOLUME},
      {"same instrument", 1, VF_VOLUME},
      {"other instrument restarts at the old period", 2, VF_START},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    At(0, 0, 0) = Note(C4, 1);
    At(0, 1, 0) = Note(A4, c.instrument, kTonePorta, 0x20);
    Start();
    Ticks(6);
    Tick();
    EXPECT_EQ(v0.flags, c.flags);
    EXPECT_EQ(v0.period, 1712u);
    // The A4 becomes the slide's target only; the voice still sounds at the C4's period on this
    // tick.
    EXPECT_EQ(ch0.targetPeriod, 1016);
    Tick();
    // The slide begins on the second tick and moves by four times the parameter: 0x20 * 4 = 128.
    EXPECT_EQ(v0.period, 1712u - 128u);
  }
}

TEST_F(EngineTest, NoteOffCutsUntilTheNextNote) {
  At(0, 0, 0) = Note(A4, 1);
  At(0, 1, 0) = Note(player::kNoteOff);
  At(0, 3, 0) = Note(C5);
  Start();
  Ticks(6);
  Tick();
  EXPECT_EQ(v0.flags, VF_CUT);
  EXPECT_EQ(ch0.note, player::kNoteOff);
  Ticks(5);
  Tick();  // row 2: the note comes back, nothing is cut any more
  EXPECT_EQ(v0.flags, 0);
  // The note-off hides the note for its own row only. The empty row 2 gives A4 back to the channel
  // without starting the voice.
  EXPECT_EQ(ch0.note, A4);
  Ticks(5);
  Tick();
  // The C5 names no instrument, so the start also shows that the channel kept its instrument
  // through the cut.
  EXPECT_EQ(v0.flags, VF_START);
  EXPECT_EQ(v0.period, 856u);
}

TEST_F(EngineTest, AZeroC2RatePlaysNothing) {
  Sample(3, 1000, 40, 0);
  At(0, 0, 0) = Note(C4, 1);
  At(0, 1, 0) = Note(A4, 3);
  At(0, 2, 0) = Note(C5, 0, 0, 0x47);     // an arpeggio on it divides by nothing either
  At(0, 3, 0) = Note(C5, 0, kExt, 0xD2);  // nor does a delayed start
  Start();
  Ticks(6);
  Tick();
  // The mask ignores other requests on the tick: what matters is that the voice is cut and not
  // started. The period stays that of row 0's note, as the zero rate yields none to replace it.
  EXPECT_EQ(v0.flags & (VF_START | VF_CUT), VF_CUT);
  EXPECT_EQ(v0.period, 1712u);
  for (int row = 2; row <= 3; ++row) {
    for (int t = 0; t < 6; ++t) {
      Tick();
      EXPECT_FALSE(v0.flags & VF_START) << "row " << row << " tick " << t;
      EXPECT_EQ(v0.period, 1712u);
    }
  }
}

TEST_F(EngineTest, SetFinetuneRetunesTheRowsNoteOnly) {
  At(0, 0, 0) = Note(C4, 1, kExt, 0x51);
  // A note without an instrument or a finetune goes back to the sample's own rate, so the +1 must
  // not be written into the instrument.
  At(0, 1, 0) = Note(C4);
  Start();
  Tick();
  EXPECT_EQ(v0.period, 1701u);
  Ticks(5);
  Tick();
  EXPECT_EQ(v0.period, 1712u);
}

TEST_F(EngineTest, SetPan) {
  struct Case {
    std::uint8_t effect, param, pan;
  };
  // The range 0x00 to 0x80 maps to 0 to 15: 0x40 gives 8, and 0x80 would give 16 but is held at
  // 15. Larger values also give 15, except 0xA4, which is a case of its own and gives 7. The
  // extended command takes its low nibble as it is.
  const Case cases[] = {
      {kPan, 0x00, 0}, {kPan, 0x40, 8},  {kPan, 0x7F, 15}, {kPan, 0x80, 15},
      {kPan, 0xA4, 7}, {kPan, 0x81, 15}, {kPan, 0xC0, 15}, {kExt, 0x83, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.effect) << "/" << int(c.param));
    Reset();
    At(0, 0, 0) = Fx(c.effect, c.param);
    Start();
    Tick();
    EXPECT_EQ(v0.flags, VF_PAN);
    EXPECT_EQ(v0.pan, c.pan);
    EXPECT_EQ(ch0.pan, c.pan);
  }
}

TEST_F(EngineTest, NoteCutOnTheNoteDoesNotStrikeIt) {
  // A cut on tick 0 falls on the same tick as the note, so the cut has to win and the start must
  // not be asked for at all.
  At(0, 0, 0) = Note(C4, 1, kExt, 0xC0);
  Start();
  Tick();
  EXPECT_EQ(v0.flags & (VF_START | VF_CUT), VF_CUT);
}

TEST_F(EngineTest, GlobalVolumeScalesLaterVolumes) {
  struct Case {
    std::uint8_t param;
    std::uint16_t volume;
  };
  for (const Case c : {Case{32, 20}, Case{0, 0}, Case{64, 40}, Case{65, 40}}) {
    SCOPED_TRACE(int(c.param));
    Reset();
    // The command sits on channel 1 and a row earlier, to show that it reaches the other channels
    // and lasts. Channel 0's volume 40 becomes 40 * 32 / 64 = 20; 65 is past the range and plays
    // as 64 does.
    At(0, 0, 1) = Fx(kGlobalVol, c.param);
    At(0, 1, 0) = Note(C4, 1);
    Start();
    Ticks(6);
    Tick();
    EXPECT_EQ(v0.volume, c.volume);
  }
}

// One row of effect on a channel at volume 40 and period 1712 (C-4 of sample 1, S3M).
struct RowCase {
  const char* name;
  PatternCell cell;
  std::int16_t volume;   // channel volume after the row's first tick
  std::uint16_t period;  // channel period after it
  std::uint8_t effect;   // effect in force after it
};

TEST_F(EngineTest, FirstTickCommands) {
  // Fine portamento moves by four times its nibble (3 gives 12, so 1712 becomes 1700), extra fine
  // by the nibble itself. In an S3M slide an F in one nibble makes the other a fine step, and with
  // both F the downward slide wins: 40 - 15 = 25.
  const RowCase cases[] = {
      {"fine porta up", Fx(kExt, 0x13), 40, 1700, kExt},
      {"fine porta down", Fx(kExt, 0x23), 40, 1724, kExt},
      {"fine volume up", Fx(kExt, 0xA5), 45, 1712, kExt},
      {"fine volume up by 15", Fx(kExt, 0xAF), 55, 1712, kExt},
      {"fine volume up stops at 64", Fx(kExt, 0xAF, 60), 64, 1712, kExt},
      {"fine volume down stops at 0", Fx(kExt, 0xBF, 10), 0, 1712, kExt},
      {"fine volume down", Fx(kExt, 0xB5), 35, 1712, kExt},
      {"set volume", Fx(kSetVol, 0x10), 16, 1712, kSetVol},
      {"S3M fine slide down DF3", Fx(kS3mSlide, 0xF3), 37, 1712, kS3mSlide},
      {"S3M fine slide up D3F", Fx(kS3mSlide, 0x3F), 43, 1712, kS3mSlide},
      {"S3M DFF is a fine slide down by 15", Fx(kS3mSlide, 0xFF), 25, 1712, kS3mSlide},
      {"S3M D0F becomes a slide", Fx(kS3mSlide, 0x0F), 40, 1712, kVolSlide},
      {"S3M fine porta down EF2", Fx(kS3mPortaDown, 0xF2), 40, 1720, kExt},
      {"S3M extra fine porta down EE2", Fx(kS3mPortaDown, 0xE2), 40, 1714, 19},
      {"S3M fine porta up FF2", Fx(kS3mPortaUp, 0xF2), 40, 1704, kExt},
      {"S3M extra fine porta up FE2", Fx(kS3mPortaUp, 0xE2), 40, 1710, 20},
      {"S3M porta down E10", Fx(kS3mPortaDown, 0x10), 40, 1712, 2},
      {"unknown code", Fx(40, 0x12), 40, 1712, 255},
      {"note delay of 0", Fx(kExt, 0xD0), 40, 1712, 255},
      {"tone porta already there", Fx(kTonePorta, 0x10), 40, 1712, 255},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    At(0, 0, 0) = Note(C4, 1);
    At(0, 1, 0) = c.cell;
    Start();
    Ticks(6);
    Tick();
    EXPECT_EQ(ch0.volume, c.volume);
    EXPECT_EQ(ch0.period, c.period);
    EXPECT_EQ(v0.period, c.period);
    // The first tick may rewrite the code for the ticks after it: S3M's E10 goes on as effect 2
    // and D0F as the common volume slide. 255 means that nothing is left to do.
    EXPECT_EQ(ch0.effect, c.effect);
  }
}

TEST_F(EngineTest, ParameterMemories) {
  struct Case {
    const char* name;
    PatternCell first, second;
    std::uint8_t param;  // ch.param on the second row
  };
  // A zero parameter recalls the last one. Vibrato does so for each nibble apart: after 0x35, a
  // 0x07 keeps speed 3 and gives 0x37, and a 0x60 keeps depth 5 and gives 0x65.
  const Case cases[] = {
      {"porta up", Fx(1, 0x05), Fx(1, 0), 0x05},
      {"porta down", Fx(2, 0x07), Fx(2, 0), 0x07},
      {"S3M E and F share one memory", Fx(kS3mPortaDown, 0x09), Fx(kS3mPortaUp, 0), 0x09},
      {"S3M E and effect 2 share it", Fx(kS3mPortaDown, 0x0A), Fx(2, 0), 0x0A},
      {"volume slide", Fx(kVolSlide, 0x30), Fx(kVolSlide, 0), 0x30},
      {"S3M D after A", Fx(kVolSlide, 0x04), Fx(kS3mSlide, 0), 0x04},
      {"S3M D00 repeats a fine slide", Fx(kS3mSlide, 0xF2), Fx(kS3mSlide, 0), 0xF2},
      {"vibrato speed and depth apart", Fx(4, 0x35), Fx(4, 0x07), 0x37},
      {"vibrato speed alone", Fx(4, 0x35), Fx(4, 0x60), 0x65},
      {"arpeggio", Fx(0, 0x37), Fx(0, 0), 0x37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    At(0, 0, 0) = c.first;
    At(0, 1, 0) = c.second;
    Start();
    Ticks(6);
    Tick();
    // This reads the parameter the channel works with once the memory is filled in, not the cell's
    // own, which is 0 in most of these rows.
    EXPECT_EQ(ch0.param, c.param);
  }
}

}  // namespace
}  // namespace enginetest
