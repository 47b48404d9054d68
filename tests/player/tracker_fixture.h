// What the XM and IT tests share: the machine of ModuleTest with the instruments of
// several samples reset, a loaded song's cells, real songs' loads, a loaded song played
// tick by tick as one channel's voice asks for it, and a song opened in libopenmpt to
// compare with.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

#include "libopenmpt_module.h"

#include "hooks/voices.h"
#include "module_fixture.h"
#include "pc/heap.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/instruments.h"

namespace fixture {

// What a channel's voice asks for after a tick.
struct VoiceTick {
  double hz;
  int volume;
  int pan;
  std::uint8_t flags;
  std::uint16_t sample;
  std::uint32_t offset;
};

// A cell a test expects of a loaded pattern.
struct ExpectedCell {
  int row, channel;
  player::PatternCell cell;
};

// A corpus song and what it loads with: channels, orders, patterns, instruments, and
// samples that have data.
struct CorpusSong {
  const char* file;
  int channels, orders, patterns, instruments, samples;
};

#ifdef ZQ_HAVE_LIBOPENMPT

// The rate libopenmpt renders at in the comparisons: a tick of 125 BPM is 1000 samples.
inline constexpr int kLibopenmptRate = 50000;
inline constexpr std::size_t kLibopenmptTickSamples = kLibopenmptRate * 5 / (2 * 125);

#endif

class TrackerTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    player::ResetMultiInstruments();
  }

  // A cell of the loaded song, whose patterns take a block per 64 rows begun.
  static player::PatternCell CellAt(int pattern, int row, int channel) {
    const std::uint16_t block = player::PatternBlockOf(static_cast<std::uint8_t>(pattern), row);
    const auto* cells = reinterpret_cast<const player::PatternCell*>(hooks::patternStore.Fetch(block));
    return cells[row % 64 * player::song.channelCount + channel];
  }

  // The loaded pattern holds the expected cells.
  static void ExpectCells(int pattern, std::initializer_list<ExpectedCell> expected) {
    for (const ExpectedCell& e : expected) {
      SCOPED_TRACE(testing::Message() << "row " << e.row << " channel " << e.channel);
      const player::PatternCell got = CellAt(pattern, e.row, e.channel);
      EXPECT_EQ(got.note, e.cell.note);
      EXPECT_EQ(got.instrument, e.cell.instrument);
      EXPECT_EQ(got.volume, e.cell.volume);
      EXPECT_EQ(got.effect, e.cell.effect);
      EXPECT_EQ(got.param, e.cell.param);
    }
  }

  // Each song loads on a fresh machine with its counts, and freeing it gives back all the
  // heap the load took.
  void ExpectCorpusSongsLoad(std::initializer_list<CorpusSong> songs) {
    for (const CorpusSong& c : songs) {
      SCOPED_TRACE(c.file);
      PowerOn();
      player::ResetMultiInstruments();
      std::filesystem::copy_file(std::filesystem::path(ZQ_CORPUS_DIR) / c.file, dir / "tunedata.mod",
                                 std::filesystem::copy_options::overwrite_existing);
      const std::uint32_t heapBefore = pc::MemAvail();
      ASSERT_EQ(Load(), 0);
      ASSERT_EQ(player::song.loaded, 1) << player::LoadRefusal();
      EXPECT_EQ(player::song.channelCount, c.channels);
      EXPECT_EQ(player::song.songLength, c.orders);
      EXPECT_EQ(player::song.patternCount, c.patterns);
      EXPECT_EQ(player::song.instrumentCount, c.instruments);
      int withData = 0;
      for (int n = 1; n <= player::song.sampleCount; ++n) withData += player::songSamples[n].length > 0;
      EXPECT_EQ(withData, c.samples);
      player::FreeSong();
      EXPECT_EQ(pc::MemAvail(), heapBefore);
    }
  }

  // Loads the file and starts its song at the first order.
  void LoadAndStart(const Bytes& file) {
    Write(file);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(player::song.loaded, 1) << player::LoadRefusal();
    player::PrepareStart();
    player::playerState.playing = 1;
  }

  // Plays `ticks` ticks and records the channel's voice after each (the requests cleared
  // after each, as a driver does).
  static std::vector<VoiceTick> PlayTicks(int ticks, int channel) {
    std::vector<VoiceTick> out;
    for (int t = 0; t < ticks; ++t) {
      player::SequencerTick();
      const hooks::VoiceState& v = hooks::voiceStates[channel];
      out.push_back({v.frequency / 256.0, v.volume, v.pan, v.flags, v.instrument, v.offset});
      for (auto& voice : hooks::voiceStates) voice.flags = 0;
    }
    return out;
  }

  static std::vector<int> Volumes(const std::vector<VoiceTick>& v) {
    std::vector<int> out;
    for (const VoiceTick& t : v) out.push_back(t.volume);
    return out;
  }
  // Each tick's pitch in cents from 8363 Hz, rounded.
  static std::vector<int> Cents(const std::vector<VoiceTick>& v) {
    std::vector<int> out;
    for (const VoiceTick& t : v) out.push_back(static_cast<int>(std::lround(1200 * std::log2(t.hz / 8363.0))));
    return out;
  }
  // The ticks a case's volumes and pitches take, and the voice's against them (an empty
  // list is not checked).
  static int TicksOf(const std::vector<int>& volumes, const std::vector<int>& cents) {
    return static_cast<int>(std::max(volumes.size(), cents.size()));
  }
  static void ExpectVoice(const std::vector<VoiceTick>& voice, const std::vector<int>& volumes,
                          const std::vector<int>& cents) {
    if (!volumes.empty()) {
      EXPECT_EQ(Volumes(voice), volumes);
    }
    if (!cents.empty()) {
      EXPECT_EQ(Cents(voice), cents);
    }
  }
};

}  // namespace fixture
