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

enum class Field { Period, Hz, Volume, Pan, Start };

struct Case {
  const char* name;
  RuleSet set;
  std::int16_t format;
  std::vector<std::tuple<int, PatternCell>> cells;  // row, cell of channel 0
  Field field;
  const char* trace;  // the field after each tick, one value a tick
  std::uint8_t finetune = 0;  // of sample 1
};

std::string Value(Field field) {
  const hooks::VoiceState& v = hooks::voiceStates[0];
  switch (field) {
    case Field::Period: return std::to_string(v.period);
    case Field::Hz: return std::to_string((v.frequency + 128) / 256);
    case Field::Volume: return std::to_string(v.volume);
    case Field::Pan: return std::to_string(v.pan);
    case Field::Start: return (v.flags & hooks::VF_START) != 0 ? "S" : ".";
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
      {"an S3M's clock", RuleSet::Tracker, kS3m, {{0, Note(C4, 1)}}, Field::Hz, "0"},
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

}  // namespace
}  // namespace enginetest
