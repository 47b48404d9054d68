// A song played through the player path to the Sound Blaster family cards, recorded
// from the machine's audio output: pitch, level, rate and row timing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devices/config.h"
#include "devices/detect.h"
#include "devices/mixer.h"
#include "pc/audio.h"
#include "pc/console.h"
#include "pc/emm386.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "player/engine/control.h"
#include "player/engine/state.h"
#include "player/load/module.h"
#include "player/song.h"
#include "sb_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 4-channel "M.K." module with one instrument: every cell listed plays MOD period 428
// (C-4) on channel 0 with instrument 1.
Bytes BuildMod(const Bytes& sample, std::uint16_t loopStartWords, std::uint16_t loopWords, int patterns,
               const std::vector<int>& noteRows) {
  Bytes b(1084, 0);
  std::memcpy(b.data(), "test tone", 9);
  auto put16 = [&](std::size_t at, std::size_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
  };
  put16(20 + 22, sample.size() / 2);
  b[20 + 25] = 64;  // volume
  put16(20 + 26, loopStartWords);
  put16(20 + 28, loopWords);
  for (int i = 1; i < 31; ++i) put16(20 + 30 * static_cast<std::size_t>(i) + 28, 1);
  b[950] = static_cast<std::uint8_t>(patterns);
  b[951] = 127;
  for (int p = 0; p < patterns; ++p) b[952 + static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
  std::memcpy(&b[1080], "M.K.", 4);
  for (int p = 0; p < patterns; ++p) {
    Bytes pattern(1024, 0);
    for (int row : noteRows) {
      std::uint8_t* cell = &pattern[static_cast<std::size_t>(row) * 16];
      cell[0] = 0x00 | (428 >> 8);
      cell[1] = 428 & 0xFF;
      cell[2] = 0x10;  // instrument 1, no effect
    }
    b.insert(b.end(), pattern.begin(), pattern.end());
  }
  b.insert(b.end(), sample.begin(), sample.end());
  return b;
}

// What the card played, as signed levels around silence, one per output sample, with
// the emulated time of each sample.
struct Recording : pc::Host {
  std::vector<int> levels;
  std::vector<pc::Nanos> times;
  std::vector<std::uint32_t> rates;
  void OnAudio(const pc::AudioBlock& b) override {
    rates.push_back(b.rate);
    const pc::Nanos period = pc::kSecond / 1'000'000 * (1'000'000 / b.rate);  // whole microseconds per sample
    for (std::size_t i = 0; i < b.frames; ++i) {
      int level;
      if (b.format == pc::SampleFormat::U8Mono) {
        level = static_cast<const std::uint8_t*>(b.data)[i] - 128;
      } else {
        std::int16_t s;
        std::memcpy(&s, static_cast<const std::uint8_t*>(b.data) + 2 * i, 2);
        level = s;
      }
      levels.push_back(level);
      times.push_back(b.start + static_cast<pc::Nanos>(i) * period);
    }
  }
};

Recording* recording = nullptr;
std::uint32_t playMilliseconds = 0;
std::int16_t detected = 0;
std::uint32_t periodHeard = 0;
int pagesBeforeFree = 0;
int pagesAfterFree = 0;

void PlaySong() {
  player::PlayerUnitInit();
  detected = devices::DetectDevice(0);
  devices::ConfigureDevice(detected);
  player::PlayerInit();
  player::LoadModule("tunedata.mod");
  player::PlayerStart();
  pc::con::Delay(playMilliseconds);
  periodHeard = hooks::voiceStates[0].period;
  player::PlayerStop();
  pagesBeforeFree = pc::EmsHandlePages(devices::emsHandle);
  player::FreeSong();
  pagesAfterFree = pc::EmsHandlePages(devices::emsHandle);
  player::PlayerShutdown();
}

struct Card {
  const char* blaster;
  std::int16_t id;
  bool sixteenBit;
};
const Card kCards[] = {
    {"A220 I7 D1 H5 T6", devices::DevSb16, true},
    {"A220 I5 D1 T3", devices::DevSbHighSpeed, false},
    {"A220 I7 D1 T1", devices::DevSb, false},
};

class SbPlayback : public ::testing::Test {
 protected:
  void Play(const Card& card, const Bytes& module, std::uint32_t milliseconds, std::uint32_t emsPages = 256,
            int exitCode = 0) {
    dir = sbtest::FreshDirectory("sbplay");
    std::ofstream(dir / "tunedata.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    pc::MachineConfig config;
    config.directory = dir.string();
    config.environment = {{"BLASTER", card.blaster}};
    config.blaster = pc::BlasterCardFromEnv(card.blaster);
    config.emsPages = emsPages;
    rec = Recording{};
    recording = &rec;
    pc::PowerOn(config, &rec);
    devices::deviceConfig = devices::DeviceConfig{};
    devices::ResetMixer();
    playMilliseconds = milliseconds;
    EXPECT_EQ(pc::rt::RunProgram(PlaySong), exitCode) << card.blaster;
    EXPECT_EQ(detected, card.id) << card.blaster;
  }
  void TearDown() override { sbtest::fs::remove_all(dir); }

  sbtest::fs::path dir;
  Recording rec;
};

TEST_F(SbPlayback, ATestToneSoundsAtItsPitchAndLevel) {
  // One cycle of a square wave, looped: 32 bytes high, 32 low.
  Bytes sample(64);
  for (std::size_t i = 0; i < 64; ++i) sample[i] = i < 32 ? 0x40 : 0xC0;
  const Bytes module = BuildMod(sample, 0, 32, 1, {0});
  for (const Card& card : kCards) {
    Play(card, module, 3000);
    EXPECT_EQ(periodHeard, 1712u) << card.blaster;
    // The sample took a page of its own; releasing the song shrinks the handle to one.
    EXPECT_EQ(pagesBeforeFree, 2) << card.blaster;
    EXPECT_EQ(pagesAfterFree, 1) << card.blaster;
    for (std::uint32_t r : rec.rates) ASSERT_EQ(r, 22222u) << card.blaster;

    // Steady playback from one second on: two levels only, those of the mixing arithmetic
    // (volume 64 of a sample byte 40h: 32 x 64 = 2048 in the sum, 2048 / 128 = 16 in 8 bits).
    const int high = card.sixteenBit ? 2048 : 16;
    std::size_t from = 0;
    while (from < rec.times.size() && rec.times[from] < pc::kSecond) ++from;
    std::size_t to = from;
    while (to < rec.times.size() && rec.times[to] < 3 * pc::kSecond) ++to;
    ASSERT_GT(to, from + 22222) << card.blaster;
    std::vector<pc::Nanos> rises;
    for (std::size_t i = from; i < to; ++i) {
      ASSERT_TRUE(rec.levels[i] == high || rec.levels[i] == -high) << card.blaster << " level " << rec.levels[i];
      if (i > from && rec.levels[i] > 0 && rec.levels[i - 1] < 0) rises.push_back(rec.times[i]);
    }
    // The loop sounds 64 bytes long, its length (the copy of its first byte at the seam is
    // read in the first's place); C-4 plays 8363 bytes a second. Within 5 cents.
    ASSERT_GT(rises.size(), 100u);
    const double hz = static_cast<double>(rises.size() - 1) /
                      (static_cast<double>(rises.back() - rises.front()) / pc::kSecond);
    EXPECT_NEAR(1200 * std::log2(hz / (8363.0 / 64.0)), 0.0, 5.0) << card.blaster << " " << hz;
  }
}

TEST_F(SbPlayback, RowsFollowTheEnginesTiming) {
  // A short burst on every row; speed 6 and tempo 125 make a row 6 x 2.5 / 125 = 0.12 s.
  Bytes burst(200, 0x40);
  std::vector<int> everyRow;
  for (int r = 0; r < 64; ++r) everyRow.push_back(r);
  const Bytes module = BuildMod(burst, 0, 1, 2, everyRow);
  for (const Card& card : kCards) {
    Play(card, module, 10000);
    std::vector<pc::Nanos> onsets;
    for (std::size_t i = 1; i < rec.levels.size(); ++i) {
      if (rec.levels[i] != 0 && rec.levels[i - 1] == 0) onsets.push_back(rec.times[i]);
    }
    ASSERT_GT(onsets.size(), 60u) << card.blaster;
    const double row = 6 * 2.5 / 125;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
      const double seconds = static_cast<double>(onsets[i] - onsets[i - 1]) / pc::kSecond;
      ASSERT_NEAR(seconds, row, row * 0.005) << card.blaster << " row " << i;
    }
    const double average = static_cast<double>(onsets.back() - onsets.front()) / pc::kSecond /
                           static_cast<double>(onsets.size() - 1);
    EXPECT_NEAR(average, row, row * 0.005) << card.blaster;
  }
}

// A note on an empty instrument silences the channel: the sample before it does not
// start again.
TEST_F(SbPlayback, ANoteOnAnEmptyInstrumentSilencesItsChannel) {
  Bytes sample(64);
  for (std::size_t i = 0; i < 64; ++i) sample[i] = i < 32 ? 0x40 : 0xC0;
  Bytes module = BuildMod(sample, 0, 32, 1, {0, 8});
  module[1084 + 8 * 16 + 2] = 0x20;  // row 8: the note names instrument 2, which has no sample
  for (const Card& card : kCards) {
    Play(card, module, 2500);
    // Rows are 0.12 s, row 8 comes at 0.96 s; the song starts on the third block the
    // card plays.
    ASSERT_FALSE(rec.times.empty());
    const pc::Nanos songStart = rec.times[0] + 2 * 1024 * 45 * pc::kMicrosecond;
    int before = 0, after = 0;
    for (std::size_t i = 0; i < rec.levels.size(); ++i) {
      const pc::Nanos t = rec.times[i] - songStart;
      if (t > 300 * pc::kMillisecond && t < 900 * pc::kMillisecond) before += rec.levels[i] != 0;
      if (t > 1000 * pc::kMillisecond && t < 2000 * pc::kMillisecond) after += rec.levels[i] != 0;
    }
    EXPECT_GT(before, 10000) << card.blaster;
    EXPECT_EQ(after, 0) << card.blaster;
  }
}

TEST_F(SbPlayback, WithoutExpandedMemoryTheStartEndsTheProgramQuietly) {
  Bytes sample(64, 0x40);
  for (const Card& card : kCards) {
    Play(card, BuildMod(sample, 0, 32, 1, {0}), 1000, 0, 1);
    EXPECT_TRUE(rec.levels.empty()) << card.blaster;
  }
}

}  // namespace
