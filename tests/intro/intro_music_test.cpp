#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "intro/intro.h"
#include "machine_fixture.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace {

// The project's own song and picture, made by mkassets into the build's data folder.
std::filesystem::path AssetDirectory() { return std::filesystem::path(ZQ_BINARY_DIR) / "data"; }

struct Device {
  const char* name;
  const char* value;
};

class IntroWithMusic : public ::testing::TestWithParam<Device> {};

// With a card the song moves on, the scenes follow it to the greets, and a key there ends
// the intro normally.
TEST_P(IntroWithMusic, ScenesFollowTheSongToTheEnd) {
  const auto dir = AssetDirectory();
  if (!std::filesystem::exists(dir / "tunedata.mod") || !std::filesystem::exists(dir / "zq1.pcx")) {
    GTEST_SKIP() << "no assets in " << dir << " (build the assets target)";
  }
  const Device d = GetParam();
  pc::MachineConfig cfg;
  cfg.directory = dir.string();
  cfg.environment = {{d.name, d.value}};
  if (std::string(d.name) == "BLASTER") cfg.blaster = pc::BlasterCardFromEnv(d.value);
  if (std::string(d.name) == "ULTRASND") cfg.ultrasound = pc::UltraSoundCardFromEnv(d.value);
  cfg.powerOffAt = 300 * pc::kSecond;
  introtest::RecordingHost host;
  introtest::PowerOnWith(cfg, &host);
  // A space a second into the greets.
  struct Keys {
    introtest::RecordingHost* host;
    bool typed = false;
    static void Tick(void* ctx, std::uint64_t) {
      auto* k = static_cast<Keys*>(ctx);
      const pc::Nanos greets = k->host->TimeOf("scene 6");
      if (greets >= 0 && pc::Now() - greets >= pc::kSecond) {
        pc::KeyEvent(pc::kScanSpace);
        k->typed = true;
        return;
      }
      pc::Schedule(pc::Now() + 10 * pc::kMillisecond, Tick, ctx);
    }
  } keys{&host};
  pc::Schedule(10 * pc::kMillisecond, Keys::Tick, &keys);
  EXPECT_EQ(pc::rt::RunProgram(intro::IntroMain), 0);
  EXPECT_TRUE(keys.typed);
  for (int scene = 1; scene <= 6; ++scene) EXPECT_TRUE(host.Saw("scene " + std::to_string(scene))) << scene;
  EXPECT_NE(host.console.find("Sound Device:"), std::string::npos);
  EXPECT_EQ(pc::VideoMode(), pc::kModeText);
  EXPECT_EQ(pc::MemAvail(), cfg.heapBytes);
  EXPECT_EQ(host.bells, 0);
  EXPECT_EQ(pc::rt::ExitProc, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cards, IntroWithMusic,
                         ::testing::Values(Device{"BLASTER", "A220 I7 D1 H5 T6"}, Device{"BLASTER", "A220 I5 D1 T1"},
                                           Device{"ULTRASND", "240,3,3,11,5"}, Device{"ULTRASND", "240,3,3,0,5"}));

}  // namespace
