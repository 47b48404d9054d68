// A test-tone song through the whole player path on the UltraSound: detection from
// ULTRASND, configuration, PlayerInit, LoadModule, PlayerStart, and the card's audio,
// paced by the card's timer (a fifth field names its line) or by the system timer.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "devices/detect.h"
#include "devices/gus_fixture.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "player/load/module.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCycle = 32;            // sample bytes per sine cycle
constexpr std::uint16_t kC4 = 428;    // MOD period of C-4
constexpr int kRowsBetweenNotes = 16;
constexpr double kRowSeconds = 6 * 2.5 / 125;  // speed 6, tempo 125

// One 4-channel MOD: a looped one-cycle sine as instrument 1; channel 0 sounds C-4 at
// rows 0, 16, 32 and 48 and sets its volume to 0 eight rows after each note.
void WriteToneSong(const fs::path& path) {
  std::vector<std::uint8_t> file(1084, 0);
  std::uint8_t* h = &file[20];  // instrument 1's header
  std::memcpy(h, "sine", 4);
  h[22] = 0;
  h[23] = kCycle / 2;  // length in words
  h[25] = 64;          // volume
  h[27] = 0;           // loop start
  h[29] = kCycle / 2;  // loop length in words
  file[950] = 1;       // song length
  file[951] = 127;
  file[952] = 0;  // order 0: pattern 0
  std::memcpy(&file[1080], "M.K.", 4);
  std::vector<std::uint8_t> pattern(64 * 4 * 4, 0);
  for (int row = 0; row < 64; row += kRowsBetweenNotes) {
    std::uint8_t* cell = &pattern[static_cast<std::size_t>(row) * 16];
    cell[0] = static_cast<std::uint8_t>(kC4 >> 8);  // instrument 1 (high nibble 0)
    cell[1] = static_cast<std::uint8_t>(kC4 & 0xFF);
    cell[2] = 0x10;
    std::uint8_t* off = &pattern[static_cast<std::size_t>(row + 8) * 16];
    off[2] = 0x0C;  // set volume 0
    off[3] = 0x00;
  }
  file.insert(file.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < kCycle; ++i) {
    const double s = std::sin(2.0 * M_PI * i / kCycle) * 100.0;
    file.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(s))));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

class UltraSoundSong : public ::testing::TestWithParam<const char*> {
 protected:
  gustest::AudioHost host;
};

TEST_P(UltraSoundSong, PlaysTheToneAtItsPitchAndRowTiming) {
  const fs::path dir = gustest::FreshDirectory("gussong");
  WriteToneSong(dir / "TONE.MOD");
  pc::MachineConfig cfg;
  cfg.directory = dir.string();
  cfg.environment = {{"ULTRASND", GetParam()}};
  cfg.ultrasound = pc::UltraSoundCardFromEnv(GetParam());
  player::playerState = player::PlayerState{};
  hooks::pacing = {};
  hooks::lastVoice = 0;
  player::song = player::Song{};
  hooks::patternStore = hooks::PatternStore{};
  player::ResetPlayerControl();
  player::tickObserver = nullptr;
  devices::ResetUltraSoundDriver();
  devices::deviceConfig = devices::DeviceConfig{};
  pc::PowerOn(cfg, &host);

  player::PlayerUnitInit();
  const std::int16_t id = devices::DetectDevice(0);
  ASSERT_EQ(id, devices::DevUltraSound);
  devices::ConfigureDevice(id);
  player::PlayerInit();
  player::LoadModule("TONE.MOD");
  ASSERT_EQ(player::song.loaded, 1);
  player::PlayerStart();
  const pc::Nanos start = pc::Now();
  pc::Advance(7 * pc::kSecond);
  pc::FlushUltraSound();
  player::PlayerStop();
  player::PlayerShutdown();

  ASSERT_FALSE(host.blocks.empty());
  EXPECT_EQ(host.blocks.front().format, pc::SampleFormat::F32Stereo);
  EXPECT_EQ(host.blocks.front().rate, 44100u);  // 4 channels: 14 voices

  // Note onsets: the first loud frame after a stretch of quiet.
  std::vector<pc::Nanos> onsets;
  int peak = 0;
  pc::Nanos quietSince = start - pc::kSecond;  // the song starts in silence
  std::size_t firstLoud = 0;
  for (std::size_t i = 0; i < host.frames.size(); ++i) {
    const gustest::AudioFrame& f = host.frames[i];
    if (f.time < start) continue;
    const int level = std::abs(f.left) + std::abs(f.right);
    peak = std::max(peak, std::abs(static_cast<int>(f.left)));
    if (level < 200) {
      if (quietSince == 0) quietSince = f.time;
    } else {
      if (quietSince != 0 && f.time - quietSince > 100 * pc::kMillisecond) {
        onsets.push_back(f.time);
        if (firstLoud == 0) firstLoud = i;
      }
      quietSince = 0;
    }
  }
  ASSERT_GE(onsets.size(), 4u) << GetParam();
  for (std::size_t i = 1; i < onsets.size(); ++i) {
    const double gap = static_cast<double>(onsets[i] - onsets[i - 1]) / 1e9;
    EXPECT_NEAR(gap, kRowsBetweenNotes * kRowSeconds, kRowsBetweenNotes * kRowSeconds * 0.005)
        << GetParam() << " note " << i;
  }

  // Pitch: zero crossings over half a second of the first note.
  int crossings = 0;
  const pc::Nanos from = host.frames[firstLoud].time + 100 * pc::kMillisecond;
  const pc::Nanos to = from + 500 * pc::kMillisecond;
  std::int16_t last = 0;
  for (const gustest::AudioFrame& f : host.frames) {
    if (f.time < from || f.time >= to) continue;
    if (last < 0 && f.left >= 0) ++crossings;
    last = f.left;
  }
  EXPECT_NEAR(crossings / 0.5, 8363.0 / kCycle, 8363.0 / kCycle * 0.005 + 2.0) << GetParam();

  // Channel 0 sits left of centre; volume changes ramp, so no frame jumps.
  double left = 0, right = 0;
  int jump = 0;
  for (std::size_t i = 1; i < host.frames.size(); ++i) {
    left += std::abs(host.frames[i].left);
    right += std::abs(host.frames[i].right);
    jump = std::max(jump, std::abs(host.frames[i].left - host.frames[i - 1].left));
  }
  EXPECT_GT(left, right * 1.5);
  EXPECT_GT(right, 0.0);
  EXPECT_LT(jump, peak / 5) << "peak " << peak;
}

INSTANTIATE_TEST_SUITE_P(TickSources, UltraSoundSong, ::testing::Values("240,3,3,11,5", "240,3,3,11"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           // Without the fifth field the driver ticks from the system timer.
                           return std::string(p.param) == "240,3,3,11" ? "SystemTimer" : "CardTimer";
                         });

}  // namespace
