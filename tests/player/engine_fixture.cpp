/*
 * Builds small songs in static tables and runs the real sequencer over them one tick at a time.
 * SetUp swaps the global pattern store for one that serves cells from these tables and logs the
 * calls it receives; TearDown puts the old one back. A test first shapes the song, then calls
 * Start, which copies the header's speed, tempo and pans into the player's state, and only then
 * ticks. Song, player state, voices and call log are globals that outlive a test, so SetUp resets
 * the song and the log.
 */
#include "engine_fixture.h"

#include <cstring>

#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "player/rules.h"

namespace enginetest {
namespace {

using player::PatternCell;

PatternCell patterns[kTestPatterns][player::kRowsPerPattern * player::kMaxChannels];
bool present[kTestPatterns];
hooks::PatternStore savedStore;

std::uint8_t* FetchCells(std::uint16_t pattern) {
  // The sequencer never asks for what is not a block of a pattern.
  EXPECT_NE(pattern, player::kNoBlock);
  // Null stands for a pattern that Missing has removed or that lies past the table.
  if (pattern >= kTestPatterns || !present[pattern]) return nullptr;
  return reinterpret_cast<std::uint8_t*>(patterns[pattern]);
}
void LogAnnounce(std::uint16_t p) { storeCalls.push_back({'A', p}); }
void LogBegin(std::uint16_t p) { storeCalls.push_back({'B', p}); }
void LogEnd(std::uint16_t p) { storeCalls.push_back({'E', p}); }

const PatternCell kEmpty{player::kNoNote, 0, player::kNoVolume, player::kNoEffect, 0};

}  // namespace

std::vector<StoreCall> storeCalls;

PatternCell Note(std::uint8_t note, std::uint8_t instrument, std::uint8_t effect,
                 std::uint8_t param, std::uint8_t volume) {
  // The cell holds volume before effect and param, unlike the parameters here; all are bytes, so a
  // swapped order would still compile.
  return {note, instrument, volume, effect, param};
}
PatternCell Fx(std::uint8_t effect, std::uint8_t param, std::uint8_t volume) {
  return {player::kNoNote, 0, volume, effect, param};
}

std::vector<std::uint16_t> CallsOf(char op) {
  std::vector<std::uint16_t> out;
  for (const StoreCall& call : storeCalls) {
    if (call.op == op) out.push_back(call.pattern);
  }
  return out;
}

void EngineTest::SetUp() {
  // Saved before Reset replaces it, or TearDown would restore the test's own store.
  savedStore = hooks::patternStore;
  Reset();
}

void EngineTest::Reset() {
  using namespace player;
  hooks::patternStore = {};
  hooks::patternStore.Fetch = FetchCells;
  hooks::patternStore.Announce = LogAnnounce;
  hooks::patternStore.BeginRow = LogBegin;
  hooks::patternStore.EndRow = LogEnd;
  for (auto& pattern : patterns) {
    for (PatternCell& cell : pattern) cell = kEmpty;
  }
  for (bool& p : present) p = true;
  calls.clear();

  ResetSongHeader();
  ResetInstruments();
  std::memset(song.OrderList, 0, sizeof song.OrderList);
  song.channelCount = 4;
  song.activeChannels = 4;
  song.format = kFormatS3m;
  song.initialSpeed = 6;
  song.initialTempo = 125;
  for (std::uint8_t& pan : song.channelPan) pan = 7;
  song.loaded = 1;
  // The rules are chosen here for S3M; setting song.format later does not change them.
  rules = RulesFor(RuleSet::Intro, kFormatS3m);
  Orders({0});
  Sample(1, 1000, 40);
  Sample(2, 2000, 50);
}

void EngineTest::TearDown() {
  hooks::patternStore = savedStore;
  player::ResetRules();
  player::playerState = {};
  hooks::pacing = {};
  hooks::lastVoice = 0;
}

void EngineTest::Orders(std::initializer_list<std::uint8_t> orders, int songLength) {
  int i = 0;
  // Entries past the new list keep their old values; Orders({0, 1, 2}) writes three and sets
  // songLength to 3.
  for (std::uint8_t entry : orders) player::song.OrderList[i++] = entry;
  player::song.songLength = static_cast<std::int16_t>(songLength >= 0 ? songLength : i);
}

player::PatternCell& EngineTest::At(int pattern, int row, int channel) {
  // Cells are packed by the song's channel count, so set it before writing any: with 4 channels,
  // row 2 channel 1 is cell 9.
  return patterns[pattern][row * player::song.channelCount + channel];
}

void EngineTest::Missing(int pattern) { present[pattern] = false; }

void EngineTest::Sample(int number, std::int32_t length, std::uint8_t volume,
                        std::int32_t c2Speed) {
  player::Instrument& in = player::song.instruments[number];
  in.kind = 1;
  in.length = length;
  in.volume = volume;
  in.c2Speed = c2Speed;
}

void EngineTest::Start() {
  using namespace player;
  playerState = {};
  hooks::pacing = {};
  for (int c = 0; c < hooks::kVoiceCount; ++c) {
    ChannelState& ch = channelStates[c];
    ch = {};
    ch.period = ch.targetPeriod = 1712;
    ch.note = ch.baseNote = 64;
    ch.pan = song.channelPan[c];
    ch.effect = kNoEffect;
    hooks::VoiceState& v = hooks::voiceStates[c];
    v = {};
    v.period = 1712;
    v.gusVolume = v.gusTarget = 20000;
    v.pan = song.channelPan[c];
    v.audible = 1;
  }
  ps.speed = song.initialSpeed;
  ps.tempo = song.initialTempo;
  ps.globalVolume = 64;
  // 25000 / 125 = 200 at the default tempo; the tempo must not be 0.
  hooks::pacing.budgetRefill = static_cast<std::uint16_t>(25000 / ps.tempo);
  hooks::lastVoice = static_cast<std::int16_t>(song.activeChannels - 1);
  ps.playing = 1;
  calls.clear();
}

void EngineTest::Tick() {
  // Cleared before the tick, not after, so a test can read the flags the tick has just set.
  for (hooks::VoiceState& v : hooks::voiceStates) v.flags = 0;
  player::SequencerTick();
}

void EngineTest::Ticks(int count) {
  for (int i = 0; i < count; ++i) Tick();
}

std::string Runs(const std::vector<Position>& rows) {
  std::string text;
  // Each pass takes one run: j advances while the order stays and the row grows by one, so 0:4,
  // 0:5, 0:0 gives "0:4-5 0:0".
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1].order == rows[i].order && rows[j + 1].row == rows[j].row + 1) ++j;
    if (!text.empty()) text += ' ';
    text += std::to_string(rows[i].order) + ":" + std::to_string(rows[i].row);
    if (j > i) text += "-" + std::to_string(rows[j].row);
    i = j + 1;
  }
  return text;
}

std::vector<Position> EngineTest::RowStarts(int ticks) {
  std::vector<Position> rows;
  for (int i = 0; i < ticks; ++i) {
    const std::size_t before = calls.size();
    Tick();
    for (std::size_t k = before; k < calls.size(); ++k) {
      // The position is read after the tick, from the state the sequencer leaves; starting at the
      // old size limits the scan to this tick's calls.
      if (calls[k].op == 'B') rows.push_back({ps.order, ps.row});
    }
  }
  return rows;
}

}  // namespace enginetest
