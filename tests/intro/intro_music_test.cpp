/*
 * Plays the whole intro with its real song and picture on emulated sound cards and checks how it
 * ends. A callback scheduled on the machine's clock acts as the user: it watches the host's trace
 * for scene names and types a key at the right moment, while `RunProgram` runs the intro to its
 * exit code. The first test follows the scenes with each card. The second replaces the pattern
 * store's `ReleaseAll` hook with a recorder that notes the state of buffers, vector and player in
 * the global `atRelease`, then compares the normal end with the Esc path. Both skip if the assets
 * are not built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hooks/patternstore.h"
#include "intro/globals.h"
#include "intro/intro.h"
#include "machine_fixture.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/vga.h"
#include "player/engine/control.h"
#include "player/engine/state.h"

namespace {

// The project's own song and picture, made by mkassets into the build's data folder.
std::filesystem::path AssetDirectory() { return std::filesystem::path(ZQ_BINARY_DIR) / "data"; }

struct Device {
  const char* label;  // the test's name
  const char* name;
  const char* value;
};

// How the test's name shows its card.
void PrintTo(const Device& d, std::ostream* out) { *out << d.name << "=" << d.value; }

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
  // The card is built from the same string the intro finds in its environment, so the settings it
  // detects match the hardware that answers.
  if (std::string(d.name) == "BLASTER") cfg.blaster = pc::BlasterCardFromEnv(d.value);
  if (std::string(d.name) == "ULTRASND") cfg.ultrasound = pc::UltraSoundCardFromEnv(d.value);
  // This bounds a run in which the song never moves on: the machine powers off after 300 seconds
  // of its own time.
  cfg.powerOffAt = 300 * pc::kSecond;
  introtest::RecordingHost host;
  introtest::PowerOnWith(cfg, &host);
  // A space a second into the greets.
  struct Keys {
    introtest::RecordingHost* host;
    bool typed = false;
    static void Tick(void* ctx, std::uint64_t) {
      auto* k = static_cast<Keys*>(ctx);
      // The time is negative until the scene has been traced, hence the test for `greets >= 0`
      // before the subtraction.
      const pc::Nanos greets = k->host->TimeOf("scene 6");
      if (greets >= 0 && pc::Now() - greets >= pc::kSecond) {
        pc::KeyEvent(pc::kScanSpace);
        k->typed = true;
        // Returning without a new Schedule ends the polling, so the key is typed once.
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
  // The full heap size must be free again, which proves that the buffers and the song's stores
  // were released.
  EXPECT_EQ(pc::MemAvail(), cfg.heapBytes);
  EXPECT_EQ(host.bells, 0);
  EXPECT_EQ(pc::rt::ExitProc, nullptr);
}

// What the song's release finds, telling the two clean-up orders apart: the normal end
// frees the frame buffers first and shuts the player down last; the Esc path shuts the
// player down before it releases the song and keeps the buffers to the end.
struct AtRelease {
  bool seen = false;
  bool buffersHeld = false;
  bool vectorRestored = false;
  bool exitHandlerChained = false;
  bool playing = false;
};
AtRelease atRelease;
void (*originalReleaseAll)() = nullptr;
// Stands in for the store's own release and calls it at the end, so the clean-up still happens and
// the heap check after the run holds. `originalReleaseAll` must be set before this is installed.
void RecordingReleaseAll() {
  atRelease.seen = true;
  atRelease.buffersHeld = intro::WorkBuffer != nullptr && intro::PictureData != nullptr;
  atRelease.vectorRestored = pc::GetVector(player::deviceVector) == player::savedVector;
  atRelease.exitHandlerChained = pc::rt::ExitProc == &player::PlayerExitHandler;
  atRelease.playing = player::playerState.playing != 0;
  originalReleaseAll();
}

TEST(IntroCleanUp, OrdersOfTheNormalEndAndTheEscPath) {
  const auto dir = AssetDirectory();
  if (!std::filesystem::exists(dir / "tunedata.mod") || !std::filesystem::exists(dir / "zq1.pcx")) {
    GTEST_SKIP() << "no assets in " << dir << " (build the assets target)";
  }
  struct Case {
    bool esc;
    int exitCode;
  };
  for (const Case c : {Case{false, 0}, Case{true, 1}}) {
    pc::MachineConfig cfg;
    cfg.directory = dir.string();
    cfg.environment = {{"BLASTER", "A220 I7 D1 T1"}};
    cfg.blaster = pc::BlasterCardFromEnv("A220 I7 D1 T1");
    cfg.powerOffAt = 300 * pc::kSecond;
    introtest::RecordingHost host;
    introtest::PowerOnWith(cfg, &host);
    // The record is global and would otherwise carry the first case's findings, `seen` included,
    // into the second.
    atRelease = {};
    struct Script {
      introtest::RecordingHost* host;
      bool esc;
      bool hooked = false;
      static void Tick(void* ctx, std::uint64_t) {
        auto* s = static_cast<Script*>(ctx);
        // `hooked` keeps this to one installation. A second would save the recorder as its own
        // original, and the release would then call itself without end.
        if (!s->hooked && s->host->Saw("scene 1")) {
          originalReleaseAll = hooks::patternStore.ReleaseAll;
          hooks::patternStore.ReleaseAll = RecordingReleaseAll;
          s->hooked = true;
        }
        const pc::Nanos greets = s->host->TimeOf("scene 6");
        // `hooked` also implies that scene 1 has a valid time, so the difference is meaningful.
        if (s->esc && s->hooked && pc::Now() - s->host->TimeOf("scene 1") >= 500 * pc::kMillisecond) {
          pc::KeyEvent(pc::kScanEsc);
          return;
        }
        if (!s->esc && greets >= 0 && pc::Now() - greets >= pc::kSecond) {
          pc::KeyEvent(pc::kScanSpace);
          return;
        }
        pc::Schedule(pc::Now() + 10 * pc::kMillisecond, Tick, ctx);
      }
    } script{&host, c.esc};
    pc::Schedule(10 * pc::kMillisecond, Script::Tick, &script);
    EXPECT_EQ(pc::rt::RunProgram(intro::IntroMain), c.exitCode);
    ASSERT_TRUE(atRelease.seen) << c.esc;
    EXPECT_FALSE(atRelease.playing) << c.esc;
    // With Esc the release finds the buffers held, the vector restored and the exit handler
    // unchained; at the normal end all three are the other way round.
    EXPECT_EQ(atRelease.buffersHeld, c.esc) << c.esc;
    EXPECT_EQ(atRelease.vectorRestored, c.esc) << c.esc;
    EXPECT_EQ(atRelease.exitHandlerChained, !c.esc) << c.esc;
    EXPECT_EQ(pc::MemAvail(), cfg.heapBytes);
    EXPECT_EQ(pc::GetVector(player::deviceVector), player::savedVector);
  }
}

// The two UltraSound strings differ in the fourth field, the IRQ: 11 in one, 0 for none in the
// other.
INSTANTIATE_TEST_SUITE_P(Cards, IntroWithMusic,
                         ::testing::Values(Device{"Sb16", "BLASTER", "A220 I7 D1 H5 T6"},
                                           Device{"SoundBlaster", "BLASTER", "A220 I5 D1 T1"},
                                           Device{"UltraSoundTimer", "ULTRASND", "240,3,3,11,5"},
                                           Device{"UltraSoundNoIrq", "ULTRASND", "240,3,3,0,5"}),
                         [](const ::testing::TestParamInfo<Device>& p) { return std::string(p.param.label); });

}  // namespace
