// The player's API as a front end uses it: a song opened on a device named by value or
// found in the environment, played frame by frame, moved by song time and by order, ended.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "music/music.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "player/module_fixture.h"
#include "player/song.h"

namespace {

// Every audio block the cards write, byte for byte, with its start and format.
struct SoundHost final : pc::Host {
  std::vector<std::uint8_t> sound;
  void OnAudio(const pc::AudioBlock& block) override {
    const auto* data = static_cast<const std::uint8_t*>(block.data);
    sound.push_back(static_cast<std::uint8_t>(block.format));
    for (int shift = 0; shift < 64; shift += 8) sound.push_back(static_cast<std::uint8_t>(block.start >> shift));
    sound.insert(sound.end(), data, data + block.frames * pc::BytesPerFrame(block.format));
  }
};

struct Card {
  const char* name;  // as the test names it
  const char* variable;
  const char* value;
  devices::DeviceChoice choice;  // what the variable names
};
const Card kCards[] = {
    {"UltraSound", "ULTRASND", "240,3,3,11,5", {devices::DevUltraSound, 0x240, 11, 0}},
    {"UltraSoundOnTheSystemTimer", "ULTRASND", "240,3,3,11", {devices::DevUltraSound, 0x240, 0, 0}},
    {"SoundBlaster", "BLASTER", "A220 I7 D1 T1", {devices::DevSb, 0x220, 7, 1}},
    {"SoundBlaster16", "BLASTER", "A220 I7 D1 H5 T6", {devices::DevSb16, 0x220, 7, 5}},
};

// Two orders of one pattern: a note on each channel every 16 rows, and order 1 at tempo 150.
fixture::Bytes TwoOrderSong() {
  fixture::ModFile mod;
  mod.songLength = 2;
  mod.orders[0] = 0;
  mod.orders[1] = 1;
  mod.samples.push_back({"beep", 800, 0, 64, 0, 800});
  mod.AddPattern();
  mod.AddPattern();
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; row += 16) {
      for (int c = 0; c < 4; ++c) mod.SetCell(p, row, c, static_cast<std::uint16_t>(428 + 40 * c), 1, 0, 0);
    }
  }
  mod.SetCell(1, 0, 3, 428, 1, 0xF, 150);
  return mod.Build();
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("zq-music-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const fixture::Bytes song = TwoOrderSong();
    std::ofstream(dir / "song.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A machine with the card plugged in, its variable set only when `inEnvironment`.
  void PowerOn(const Card* card, bool inEnvironment) {
    pc::MachineConfig config;
    config.directory = dir.string();
    if (card != nullptr) {
      if (inEnvironment) config.environment = {{card->variable, card->value}};
      if (std::string(card->variable) == "BLASTER") config.blaster = pc::BlasterCardFromEnv(card->value);
      if (std::string(card->variable) == "ULTRASND") config.ultrasound = pc::UltraSoundCardFromEnv(card->value);
    }
    music::Reset();
    pc::PowerOn(config, &host);
  }

  SoundHost host;
  std::filesystem::path dir;
};

// Plays two seconds of the song, its first pass measured before the start when `measure`:
// what the cards write.
std::vector<std::uint8_t> TwoSeconds(SoundHost& host, const music::Setup& setup, bool measure = false) {
  static music::Setup current;
  static bool measuring;
  current = setup;
  measuring = measure;
  host.sound.clear();
  EXPECT_EQ(pc::rt::RunProgram([] {
              ASSERT_TRUE(music::Open("song.mod", current));
              if (measuring) {
                const pc::Nanos before = pc::Now();
                EXPECT_GT(music::MeasureFirstPass().ticks, 0u);
                EXPECT_EQ(pc::Now(), before);
              }
              music::Start();
              while (music::PlayFrame().played < 2 * pc::kSecond) continue;
              music::End();
            }),
            0);
  return host.sound;
}

// A device named by value plays what the same device found in the environment plays, on
// every kind of card and pacing.
TEST_F(MusicTest, ADeviceNamedByValuePlaysAsTheEnvironmentsDevice) {
  for (const Card& card : kCards) {
    PowerOn(&card, true);
    const std::vector<std::uint8_t> found = TwoSeconds(host, {});
    PowerOn(&card, false);
    music::Setup named;
    named.device = card.choice;
    const std::vector<std::uint8_t> chosen = TwoSeconds(host, named);
    EXPECT_GT(found.size(), 10'000u) << card.name;
    EXPECT_TRUE(found == chosen) << card.name;
  }
}

// The first pass's measure takes no emulated time and leaves the machine, the store's
// buffer and the ticks' pacing as it found them (the song's patterns come from extended
// memory, and its tempo change would leave the ticks paced at 150): a run that measures
// first sounds as one that does not, from its first sample, on every card and pacing.
TEST_F(MusicTest, ARunThatMeasuresTheFirstPassSoundsAsOneThatDoesNot) {
  for (const Card& card : kCards) {
    PowerOn(&card, true);
    const std::vector<std::uint8_t> plain = TwoSeconds(host, {});
    PowerOn(&card, true);
    const std::vector<std::uint8_t> measured = TwoSeconds(host, {}, true);
    EXPECT_GT(plain.size(), 10'000u) << card.name;
    EXPECT_TRUE(plain == measured) << card.name;
  }
}

// On the UltraSound every tick is an interrupt of its own: a frame is one tick, and the
// row moves on after `speed` of them. Without a device nothing ticks and a frame is the
// longest wait.
TEST_F(MusicTest, AFrameIsTheNextTick) {
  PowerOn(&kCards[0], true);
  EXPECT_EQ(pc::rt::RunProgram([] {
              ASSERT_TRUE(music::Open("song.mod"));
              music::Start();
              for (std::uint64_t n = 1; n <= 13; ++n) {
                const music::Frame f = music::PlayFrame();
                EXPECT_EQ(f.ticks, n);
                EXPECT_TRUE(f.playing);
                EXPECT_EQ(f.speed, 6);
                EXPECT_EQ(f.row, (n - 1) / 6) << n;
                EXPECT_EQ(f.tick, (n - 1) % 6 + 1) << n;  // the row's ticks so far
              }
              music::End();
            }),
            0);

  PowerOn(nullptr, false);
  EXPECT_EQ(pc::rt::RunProgram([] {
              ASSERT_TRUE(music::Open("song.mod"));
              music::Start();
              const pc::Nanos before = pc::Now();
              const music::Frame f = music::PlayFrame();
              EXPECT_EQ(f.ticks, 0u);
              EXPECT_GE(pc::Now() - before, music::kLongestFrame);
              EXPECT_LE(pc::Now() - before, music::kLongestFrame + pc::kMillisecond);  // a wait's last step
              EXPECT_EQ(f.order, 0);
              EXPECT_EQ(f.row, 0);
              music::End();
            }),
            0);
}

// A seek by song time lands on the row playing then, with the tempo the song has there;
// a time past the end moves nothing. A move to an order the first pass plays leaves the
// song as it was just before that row, whose first tick sets its tempo.
TEST_F(MusicTest, SeeksLandOnTheFirstPassRowsWithTheirTempo) {
  PowerOn(&kCards[0], true);
  EXPECT_EQ(pc::rt::RunProgram([] {
              ASSERT_TRUE(music::Open("song.mod"));
              const player::FirstPass& pass = music::MeasureFirstPass();
              // 64 rows of 6 ticks at tempo 125, then 64 at 150.
              EXPECT_NEAR(pass.seconds, 64 * 6 * 2.5 / 125 + 64 * 6 * 2.5 / 150, 1e-9);
              music::Start();
              struct Case {
                double seconds;
                int order, row, tempo;
              };
              for (const Case c : {Case{8.2, 1, 5, 150}, Case{0.13, 0, 1, 125}, Case{7.67, 0, 63, 125}}) {
                const player::RowStart* at = music::SeekTime(c.seconds);
                ASSERT_NE(at, nullptr) << c.seconds;
                EXPECT_EQ(at->order, c.order) << c.seconds;
                EXPECT_EQ(at->row, c.row) << c.seconds;
                EXPECT_EQ(music::Where().tempo, c.tempo) << c.seconds;
                const music::Frame next = music::PlayFrame();
                EXPECT_EQ(next.order, c.order) << c.seconds;
                EXPECT_EQ(next.row, c.row) << c.seconds;
                EXPECT_EQ(next.tick, 1) << c.seconds;
              }
              const music::Frame before = music::Where();
              EXPECT_EQ(music::SeekTime(pass.seconds), nullptr);
              EXPECT_EQ(music::Where().order, before.order);
              EXPECT_EQ(music::Where().row, before.row);

              const player::RowStart* order1 = music::SetPosition(1);
              ASSERT_NE(order1, nullptr);
              EXPECT_NEAR(order1->seconds, 64 * 6 * 2.5 / 125, 1e-9);
              EXPECT_EQ(music::Where().tempo, 125);
              const music::Frame f = music::PlayFrame();
              EXPECT_EQ(f.order, 1);
              EXPECT_EQ(f.row, 0);
              EXPECT_EQ(f.tempo, 150);
              music::End();
            }),
            0);
}

// A file that is no module opens nothing, and the end after it releases what was set up.
TEST_F(MusicTest, AFileThatIsNoModuleDoesNotOpen) {
  std::ofstream(dir / "notes.txt") << "not a module\n";
  PowerOn(&kCards[3], true);
  const std::uint32_t heap = pc::MemAvail();
  for (const char* name : {"notes.txt", "missing.mod"}) {
    static const char* current;
    current = name;
    EXPECT_EQ(pc::rt::RunProgram([] {
                EXPECT_FALSE(music::Open(current));
                EXPECT_NE(player::song.loadStatus, 0);
                music::Start();
                EXPECT_FALSE(music::PlayFrame().playing);
                music::End();
              }),
              0)
        << name;
    EXPECT_EQ(pc::MemAvail(), heap) << name;
    EXPECT_EQ(pc::rt::ExitProc, nullptr) << name;
  }
}

// The example front end plays a module's first pass into a WAV file; a file that is no
// module gives exit code 1.
TEST_F(MusicTest, PlaysongWritesTheFirstPass) {
  const std::filesystem::path wav = dir / "out.wav";
  const std::string command = std::string(ZQ_PLAYSONG) + " " + (dir / "song.mod").string() + " " + wav.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.data() + 8, 4), "WAVE");
  const double seconds = static_cast<double>(bytes.size() - 44) / (44'100 * 4);
  EXPECT_GT(seconds, 64 * 6 * 2.5 / 125 + 64 * 6 * 2.5 / 150);  // the pass, after the set-up
  EXPECT_LT(seconds, 64 * 6 * 2.5 / 125 + 64 * 6 * 2.5 / 150 + 1);
  std::size_t loud = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) loud += bytes[i] != 0 || bytes[i + 1] != 0;
  EXPECT_GT(loud, bytes.size() / 8);

  std::ofstream(dir / "notes.txt") << "not a module\n";
  const std::string bad = std::string(ZQ_PLAYSONG) + " " + (dir / "notes.txt").string() + " " + wav.string();
  EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 1);
}

}  // namespace
