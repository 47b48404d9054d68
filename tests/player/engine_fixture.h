// Short songs built in the test and driven tick by tick: the song's patterns live in a
// static table served by an in-test pattern store that also records the store calls.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "hooks/patternstore.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/song.h"

namespace enginetest {

constexpr int kTestPatterns = 8;

// A store call as the sequencer made it: 'A' Announce, 'B' BeginRow, 'E' EndRow.
struct StoreCall {
  char op;
  std::uint16_t pattern;
  bool operator==(const StoreCall&) const = default;
};

struct Position {
  Position(int o, int r) : order(o), row(r) {}
  int order;
  int row;
  bool operator==(const Position&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << p.order << ":" << p.row;
}
inline std::ostream& operator<<(std::ostream& out, const StoreCall& c) {
  return out << c.op << c.pattern;
}

// Cell builders.
player::PatternCell Note(std::uint8_t note, std::uint8_t instrument = 0, std::uint8_t effect = 255,
                         std::uint8_t param = 0, std::uint8_t volume = 255);
player::PatternCell Fx(std::uint8_t effect, std::uint8_t param, std::uint8_t volume = 255);

constexpr std::uint8_t C4 = 0x40;
constexpr std::uint8_t A4 = 0x49;
constexpr std::uint8_t B4 = 0x4B;
constexpr std::uint8_t C5 = 0x50;

// Every store call since the last Start.
extern std::vector<StoreCall> storeCalls;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh song: 4 channels, S3M, speed 6, tempo 125, order list {0}, samples 1 and 2.
  void Reset();

  // The order list; songLength is the list's length unless given.
  void Orders(std::initializer_list<std::uint8_t> orders, int songLength = -1);
  // A cell of a pattern (patterns 0..7 exist, empty, unless Missing).
  player::PatternCell& At(int pattern, int row, int channel);
  void Missing(int pattern);
  void Sample(int number, std::int32_t length, std::uint8_t volume, std::int32_t c2Speed = 8363);

  // The state PlayerStart leaves (with channel defaults), playing set.
  void Start();
  // One tick, after clearing the voice requests as a driver does once it has acted.
  void Tick();
  void Ticks(int count);
  // Runs ticks and returns the position of every row processed (first tick of a row).
  std::vector<Position> RowStarts(int ticks);

  player::PlayerState& ps = player::playerState;
  player::ChannelState& ch0 = player::channelStates[0];
  hooks::VoiceState& v0 = hooks::voiceStates[0];

  std::vector<StoreCall>& calls = storeCalls;
};

// Positions as runs of consecutive rows: "0:0-3 1:10-63".
std::string Runs(const std::vector<Position>& rows);

// Store calls of one kind, in order.
std::vector<std::uint16_t> CallsOf(char op);

}  // namespace enginetest
