// The rules of what a channel sounds like, each shown on a short song made for it and
// played by both rule sets: one field of voice 0's request traced tick by tick (speed 6).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "hooks/voices.h"
#include "player/rules.h"

namespace enginetest {
namespace {

using player::ModMaker;
using player::PatternCell;
using player::RuleSet;

constexpr std::int16_t kMod = player::kFormatMod, kS3m = player::kFormatS3m;
constexpr std::uint8_t kExt = 14;

enum class Field { Period, Hz, Volume, Pan, Start, Sample };

struct Case {
  const char* name;
  RuleSet set;
  std::int16_t format;
  std::vector<std::tuple<int, PatternCell>> cells;  // row, cell of channel 0
  Field field;
  const char* trace;  // the field after each tick, one value a tick
  std::uint8_t finetune = 0;  // of sample 1
  bool fastSlides = false;    // the song's header asks for fast volume slides
};

std::string Value(Field field) {
  const hooks::VoiceState& v = hooks::voiceStates[0];
  switch (field) {
    case Field::Period: return std::to_string(v.period);
    case Field::Hz: return std::to_string((v.frequency + 128) / 256);
    case Field::Volume: return std::to_string(v.volume);
    case Field::Pan: return std::to_string(v.pan);
    case Field::Start: return (v.flags & hooks::VF_START) != 0 ? "S" : ".";
    // The sample playing, and the one queued for its loop's end.
    case Field::Sample: return std::to_string(v.instrument) + (v.queued != 0 ? ">" + std::to_string(v.queued) : "");
  }
  return "?";
}

class SoundRules : public EngineTest {
 protected:
  void Play(const Case& c) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << player::RuleSetName(c.set) << ", "
                                    << (c.format == kMod ? "MOD" : "S3M") << ")");
    Reset();
    player::song.format = c.format;
    player::rules = player::RulesFor(c.set, c.format, ModMaker::ProTracker);
    if (player::rules.s3mFastSlides) player::rules.fastVolumeSlides = c.fastSlides;
    player::song.instruments[1].finetune = c.finetune;
    for (const auto& [row, cell] : c.cells) At(0, row, 0) = cell;
    Start();
    std::istringstream expected(c.trace);
    std::vector<std::string> wanted;
    std::vector<std::string> got;
    for (std::string value; expected >> value;) {
      wanted.push_back(value);
      Tick();
      got.push_back(Value(c.field));
    }
    EXPECT_EQ(got, wanted);
  }
};

TEST_F(SoundRules, Pitch) {
  const Case cases[] = {
      // C-4 (ProTracker's C-2, period 428): 8363 Hz by the period 1712, or the PAL
      // Amiga's clock over 428.
      {"a MOD's clock", RuleSet::Intro, kMod, {{0, Note(C4, 1)}}, Field::Hz, "0"},
      {"a MOD's clock", RuleSet::Tracker, kMod, {{0, Note(C4, 1)}}, Field::Hz, "8287"},
      {"an S3M's clock", RuleSet::Intro, kS3m, {{0, Note(C4, 1)}}, Field::Hz, "0"},
      {"an S3M's clock", RuleSet::Tracker, kS3m, {{0, Note(C4, 1)}}, Field::Hz, "8363"},
      // Finetune +1: the C-4 rate 8413 Hz, or ProTracker's table (C-2 at 425).
      {"finetune", RuleSet::Intro, kMod, {{0, Note(C4, 1, kExt, 0x51)}}, Field::Period, "1701"},
      {"finetune", RuleSet::Tracker, kMod, {{0, Note(C4, 1, kExt, 0x51)}}, Field::Period, "1700"},
      {"finetune -8", RuleSet::Tracker, kMod, {{0, Note(0x4B, 1)}}, Field::Period, "960", 8},
      // Arpeggio 0x47 on B-4: its notes from the same table as the row's note.
      {"arpeggio", RuleSet::Intro, kMod, {{0, Note(0x4B, 1, 0, 0x47)}}, Field::Period, "907 720 604"},
      {"arpeggio", RuleSet::Tracker, kMod, {{0, Note(0x4B, 1, 0, 0x47)}}, Field::Period, "904 720 604"},
  };
  for (const Case& c : cases) Play(c);
}

TEST_F(SoundRules, VibratoAndTremolo) {
  constexpr std::uint8_t kVibrato = 4, kTremolo = 7, kFineVibrato = 24, kPanbrello = 25;
  const Case cases[] = {
      // Rate 8, depth 4: the wave at 0, 45 and 64 of 64. The trackers swing twice as far,
      // ScreamTracker holding the wave on the row's first tick, ProTracker not starting it.
      {"vibrato", RuleSet::Intro, kS3m, {{0, Note(C4, 1, kVibrato, 0x84)}}, Field::Period, "1712 1723 1728 1723"},
      {"vibrato", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kVibrato, 0x84)}}, Field::Period, "1712 1712 1734 1744"},
      {"vibrato", RuleSet::Tracker, kMod, {{0, Note(C4, 1, kVibrato, 0x84)}}, Field::Period, "1712 1712 1734 1744"},
      {"fine vibrato", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kFineVibrato, 0x8F)}}, Field::Period,
       "1712 1712 1733 1742"},
      // A new note on row 1: the trackers start the wave again.
      {"a note restarts the wave", RuleSet::Intro, kS3m,
       {{0, Note(C4, 1, kVibrato, 0x84)}, {1, Note(C4, 1, kVibrato, 0x84)}}, Field::Period,
       "1712 1723 1728 1723 1712 1701 1696 1701"},
      {"a note restarts the wave", RuleSet::Tracker, kS3m,
       {{0, Note(C4, 1, kVibrato, 0x84)}, {1, Note(C4, 1, kVibrato, 0x84)}}, Field::Period,
       "1712 1712 1734 1744 1734 1712 1712 1712"},
      {"a kept wave", RuleSet::Tracker, kS3m,
       {{0, Note(C4, 1, kExt, 0x44)}, {1, Note(C4, 1, kVibrato, 0x84)}}, Field::Period,
       "1712 1712 1712 1712 1712 1712 1712 1712 1734"},
      // Tremolo rate 8, depth 4: ProTracker's twice ScreamTracker's; the intro has none.
      {"tremolo", RuleSet::Intro, kMod, {{0, Note(C4, 1, kTremolo, 0x84)}}, Field::Volume, "40 40 40 40"},
      {"tremolo", RuleSet::Tracker, kMod, {{0, Note(C4, 1, kTremolo, 0x84)}}, Field::Volume, "40 40 51 56"},
      {"tremolo", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kTremolo, 0x84)}}, Field::Volume, "40 40 45 48"},
      {"tremolo ends with its row", RuleSet::Tracker, kMod, {{0, Note(C4, 1, kTremolo, 0x84)}}, Field::Volume,
       "40 40 51 56 51 40 40"},
      // Panbrello rate 8, depth 8 about pan 7.
      {"panbrello", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kPanbrello, 0x88)}}, Field::Pan,
       "10 11 12 13 14 14 7"},
  };
  for (const Case& c : cases) Play(c);
}

TEST_F(SoundRules, Slides) {
  constexpr std::uint8_t kPortaUp = 1, kTonePorta = 3, kPortaSlide = 5, kVibratoSlide = 6, kVolumeSlide = 10, kPan = 8;
  constexpr std::uint8_t kS3mSlide = 21;
  const Case cases[] = {
      // Slides down by 2 from the note's volume 40: the trackers from the second tick.
      {"6xy", RuleSet::Intro, kS3m, {{0, Note(C4, 1, kVibratoSlide, 0x02)}}, Field::Volume, "38 36 34"},
      {"6xy", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kVibratoSlide, 0x02)}}, Field::Volume, "40 38 36"},
      {"5xy", RuleSet::Intro, kMod, {{0, Note(C4, 1, kPortaSlide, 0x02)}}, Field::Volume, "38 36 34"},
      {"5xy", RuleSet::Tracker, kMod, {{0, Note(C4, 1, kPortaSlide, 0x02)}}, Field::Volume, "40 38 36"},
      // ScreamTracker's fast slides (D, K, L) slide on the row's first tick too; L's tone
      // portamento (to C-5, speed 1) still waits for the second.
      {"fast D", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kS3mSlide, 0x02)}}, Field::Volume, "38 36 34", 0, true},
      {"fast D", RuleSet::Intro, kS3m, {{0, Note(C4, 1, kS3mSlide, 0x02)}}, Field::Volume, "40 38 36", 0, true},
      {"fast K", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kVibratoSlide, 0x02)}}, Field::Volume, "38 36 34", 0, true},
      {"fast L", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kTonePorta, 0x01)}, {1, Note(0x50, 0, kPortaSlide, 0x02)}}, Field::Volume,
       "40 40 40 40 40 40 38 36", 0, true},
      {"fast L", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kTonePorta, 0x01)}, {1, Note(0x50, 0, kPortaSlide, 0x02)}}, Field::Period,
       "1712 1712 1712 1712 1712 1712 1712 1708", 0, true},
      // A02, then A00: ProTracker's A00 does nothing.
      {"A00", RuleSet::Intro, kMod, {{0, Note(C4, 1, kVolumeSlide, 0x02)}, {1, Fx(kVolumeSlide, 0)}},
       Field::Volume, "40 38 36 34 32 30 30 28"},
      {"A00", RuleSet::Tracker, kMod, {{0, Note(C4, 1, kVolumeSlide, 0x02)}, {1, Fx(kVolumeSlide, 0)}},
       Field::Volume, "40 38 36 34 32 30 30 30"},
      {"A00", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kVolumeSlide, 0x02)}, {1, Fx(kVolumeSlide, 0)}},
       Field::Volume, "40 38 36 34 32 30 30 28"},
      {"100", RuleSet::Intro, kMod, {{0, Note(C4, 1, kPortaUp, 0x01)}, {1, Fx(kPortaUp, 0)}}, Field::Period,
       "1712 1708 1704 1700 1696 1692 1692 1688"},
      {"100", RuleSet::Tracker, kMod, {{0, Note(C4, 1, kPortaUp, 0x01)}, {1, Fx(kPortaUp, 0)}}, Field::Period,
       "1712 1708 1704 1700 1696 1692 1692 1692"},
      // D04, then X40, then D00: ScreamTracker's D00 takes the X's 40 (a slide up by 4).
      {"one memory", RuleSet::Intro, kS3m,
       {{0, Note(C4, 1, kS3mSlide, 0x04)}, {1, Fx(kPan, 0x40)}, {2, Fx(kS3mSlide, 0)}}, Field::Volume,
       "40 36 32 28 24 20 20 20 20 20 20 20 20 16"},
      {"one memory", RuleSet::Tracker, kS3m,
       {{0, Note(C4, 1, kS3mSlide, 0x04)}, {1, Fx(kPan, 0x40)}, {2, Fx(kS3mSlide, 0)}}, Field::Volume,
       "40 36 32 28 24 20 20 20 20 20 20 20 20 24"},
      // S32 (the loader's E42), then J00: the memory holds S3x's own 32h (arpeggio +3, +2).
      {"one memory after S3x", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kExt, 0x42)}, {1, Fx(0, 0)}}, Field::Period,
       "1712 1712 1712 1712 1712 1712 1712 1440 1524"},
      // 8xx: 80h is full right in the intro, the centre on ProTracker's 00..FF.
      {"880", RuleSet::Intro, kMod, {{0, Fx(kPan, 0x80)}}, Field::Pan, "15"},
      {"880", RuleSet::Tracker, kMod, {{0, Fx(kPan, 0x80)}}, Field::Pan, "8"},
      {"8FF", RuleSet::Tracker, kMod, {{0, Fx(kPan, 0xFF)}}, Field::Pan, "15"},
      {"X80", RuleSet::Tracker, kS3m, {{0, Fx(kPan, 0x80)}}, Field::Pan, "15"},
  };
  for (const Case& c : cases) Play(c);
}

TEST_F(SoundRules, Retrigger) {
  constexpr std::uint8_t kRetrig = 22, kS3mSlide = 21;
  const Case cases[] = {
      // Q03, then Q00: ScreamTracker's Q00 is Q03 again (the count starts anew with the
      // row); the intro's restarts on every tick.
      {"Q00", RuleSet::Intro, kS3m, {{0, Note(C4, 1, kRetrig, 0x03)}, {1, Fx(kRetrig, 0)}}, Field::Start,
       "S . . S . . S S S S S S"},
      {"Q00", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kRetrig, 0x03)}, {1, Fx(kRetrig, 0)}}, Field::Start,
       "S . . S . . . . . S . ."},
      // D02 then Q00: the one memory makes it Q02.
      {"Q00 after D02", RuleSet::Tracker, kS3m, {{0, Note(C4, 1, kS3mSlide, 0x02)}, {1, Fx(kRetrig, 0)}},
       Field::Start, "S . . . . . . . S . S ."},
  };
  for (const Case& c : cases) Play(c);
}

TEST_F(SoundRules, AnInstrumentWithoutANote) {
  // Sample 1 plays; row 1 names sample 2 without a note.
  const Case cases[] = {
      {"starts", RuleSet::Intro, kMod, {{0, Note(C4, 1)}, {1, Note(player::kNoNote, 2)}}, Field::Start,
       "S . . . . . S"},
      {"sets the volume", RuleSet::Tracker, kMod, {{0, Note(C4, 1)}, {1, Note(player::kNoNote, 2)}}, Field::Start,
       "S . . . . . ."},
      {"sets the volume", RuleSet::Tracker, kS3m, {{0, Note(C4, 1)}, {1, Note(player::kNoNote, 2)}},
       Field::Volume, "40 40 40 40 40 40 50"},
      // ProTracker queues sample 2 for sample 1's loop end; ScreamTracker keeps it for the
      // next note; sample 1 named again (row 2) takes the queue back.
      {"the sample", RuleSet::Intro, kMod, {{0, Note(C4, 1)}, {1, Note(player::kNoNote, 2)}}, Field::Sample,
       "1 1 1 1 1 1 2"},
      {"the sample", RuleSet::Tracker, kMod,
       {{0, Note(C4, 1)}, {1, Note(player::kNoNote, 2)}, {2, Note(player::kNoNote, 1)}}, Field::Sample,
       "1 1 1 1 1 1 1>2 1>2 1>2 1>2 1>2 1>2 1"},
      {"the sample", RuleSet::Tracker, kS3m, {{0, Note(C4, 1)}, {1, Note(player::kNoNote, 2)}}, Field::Sample,
       "1 1 1 1 1 1 1"},
      {"the next note", RuleSet::Tracker, kMod, {{0, Note(C4, 1)}, {1, Note(player::kNoNote, 2)}, {2, Note(C4, 0)}},
       Field::Sample, "1 1 1 1 1 1 1>2 1>2 1>2 1>2 1>2 1>2 2"},
  };
  for (const Case& c : cases) Play(c);
}

}  // namespace
}  // namespace enginetest
