/*
 * Checks device detection by powering on emulated machines with chosen environment strings and
 * reading the global deviceConfig left behind. A helper clears the globals and builds the cards
 * from the same text as the variables, so cases can run in a row without inheriting values.
 * Further tests cover the probe for a card that no variable names, the number conversion, and the
 * configuration step, which needs detection to have run before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "devices/config.h"
#include "devices/detect.h"
#include "pc/machine.h"

namespace {

using devices::deviceConfig;

struct Env {
  const char* ultrasnd;  // null: not set
  const char* blaster;
};

// A machine whose environment holds the given variables and whose cards match them.
void PowerOnWith(Env env, std::int16_t irqBefore = 0) {
  pc::MachineConfig cfg;
  // Null leaves out both the variable and the card, so detection meets a machine without either.
  if (env.ultrasnd != nullptr) {
    cfg.environment.emplace_back("ULTRASND", env.ultrasnd);
    cfg.ultrasound = pc::UltraSoundCardFromEnv(env.ultrasnd);
  }
  if (env.blaster != nullptr) {
    cfg.environment.emplace_back("BLASTER", env.blaster);
    cfg.blaster = pc::BlasterCardFromEnv(env.blaster);
  }
  // The configuration is global and a failed detection can leave fields untouched, so the zeros
  // expected in the tables hold only if each machine starts from a cleared record.
  deviceConfig = {};
  // Set after the clearing, which would otherwise wipe it, and before detection, so a test can see
  // whether a line already chosen is kept.
  deviceConfig.irq = static_cast<std::uint16_t>(irqBefore);
  // Zeroed so that a nonzero slot size seen later must come from the calls under test, not from
  // the previous case.
  devices::dmaSlotBytes = 0;
  pc::PowerOn(cfg, nullptr);
}

// Expected id and settings for one environment and mode. With id -1 the settings still matter,
// because they show how far detection got: "A220 I5 D0 T1" keeps irq 5 but leaves port 0, so the
// line is stored before the DMA channel is checked and the port after it.
struct DetectCase {
  Env env;
  std::int16_t mode;
  std::int16_t id;
  std::uint16_t port, irq, dma;
};

std::string Describe(const DetectCase& c) {
  // An unset variable prints as "-"; appending a null pointer to a std::string would be undefined.
  return std::string("ULTRASND=") + (c.env.ultrasnd ? c.env.ultrasnd : "-") + " BLASTER=" +
         (c.env.blaster ? c.env.blaster : "-") + " mode " + std::to_string(c.mode);
}

TEST(DetectDevice, FromTheEnvironment) {
  // Mode 0 tries the UltraSound and then the Sound Blaster, 1 and 2 ask for one of them, and 6 and
  // -1 select nothing even with both cards present. For type 6 the H channel replaces D: "A220 I5
  // D1 H5 T6" ends with dma 5, while a missing H leaves dma at 1.
  const DetectCase cases[] = {
      {{nullptr, nullptr}, 0, -1, 0, 0, 0},
      // UltraSound: the port from the first field, the line from the fourth.
      {{"220,1,1,5,5", nullptr}, 0, 1, 0x220, 5, 0},
      {{"240,3,3,11,5", nullptr}, 0, 1, 0x240, 11, 0},
      {{"270,3,3,11,5", nullptr}, 0, 1, 0x270, 11, 0},
      {{"220,1,1,7", nullptr}, 0, 1, 0x220, 0, 0},     // four fields: no line
      {{"220,1,1,x,5", nullptr}, 0, 1, 0x220, 0, 0},   // not a number
      {{"220,1,1,99,5", nullptr}, 0, 1, 0x220, 0, 0},  // no such line: the system timer paces
      {{"280,1,1,5,5", nullptr}, 0, -1, 0, 0, 0},
      {{"280,1,1,5,5", "A220 I7 D1 T1"}, 0, 2, 0x220, 7, 1},
      {{"240,3,3,11,5", "A220 I5 D1 H5 T6"}, 0, 1, 0x240, 11, 0},  // the UltraSound wins
      // Sound Blaster types.
      {{nullptr, "A220 I5 D1 T3"}, 0, 3, 0x220, 5, 1},
      {{nullptr, "A240 I7 D3 T2"}, 0, 3, 0x240, 7, 3},
      {{nullptr, "A220 I5 D1 T1"}, 0, 2, 0x220, 5, 1},
      {{nullptr, "A220 I5 D1 T4"}, 0, 2, 0x220, 5, 1},
      {{nullptr, "A220 I5 D1"}, 0, 2, 0x220, 5, 1},
      {{nullptr, "A220 I5 D1 H5 T6"}, 0, 5, 0x220, 5, 5},
      {{nullptr, "T6 H7 D1 I5 A260"}, 0, 5, 0x260, 5, 7},  // any order
      // Failures keep what was read before them.
      {{nullptr, "A220 I5 D1 T6"}, 0, -1, 0x220, 5, 1},     // type 6 without H
      {{nullptr, "A220 I5 D1 H0 T6"}, 0, -1, 0x220, 5, 1},
      {{nullptr, "A270 I5 D1 T1"}, 0, -1, 0, 0, 0},         // 270 only for the UltraSound
      {{nullptr, "A200 I5 D1 T1"}, 0, -1, 0, 0, 0},
      {{nullptr, "a220 i5 d1 t1"}, 0, -1, 0, 0, 0},         // lower-case letters are not found
      {{nullptr, "A220 I7"}, 0, -1, 0, 7, 0},               // no D: port untouched
      {{nullptr, "A220 I0 D1 T1"}, 0, -1, 0, 0, 0},
      {{nullptr, "A220 D1 T1"}, 0, -1, 0, 0, 0},            // no I: read from "A", no digit
      {{nullptr, "A220 I5 D0 T1"}, 0, -1, 0, 5, 0},
      // Two-digit lines are read whole, never as the keyboard's line 1.
      {{nullptr, "A220 I10 D1 T1"}, 0, 2, 0x220, 10, 1},
      {{nullptr, "A220 I11 D1 T1"}, 0, 2, 0x220, 11, 1},
      {{nullptr, "A220 I15 D1 T1"}, 0, 2, 0x220, 15, 1},
      {{nullptr, "A220 I16 D1 T1"}, 0, -1, 0, 0, 0},
      // 8 and 9 name no DMA channel: refused before they are stored.
      {{nullptr, "A220 I5 D8 T1"}, 0, -1, 0, 5, 0},
      {{nullptr, "A220 I5 D9 T1"}, 0, -1, 0, 5, 0},
      {{nullptr, "A220 I5 D1 H8 T6"}, 0, -1, 0x220, 5, 1},
      {{nullptr, "A220 I5 D1 H9 T6"}, 0, -1, 0x220, 5, 1},
      // Modes.
      {{"240,3,3,11,5", "A220 I5 D1 T1"}, 2, 2, 0x220, 5, 1},
      {{"240,3,3,11,5", "A220 I5 D1 T1"}, 1, 1, 0x240, 11, 0},
      {{"240,3,3,11,5", "A220 I5 D1 T1"}, 6, -1, 0, 0, 0},
      {{"240,3,3,11,5", "A220 I5 D1 T1"}, -1, -1, 0, 0, 0},
      {{nullptr, "A220 I5 D1 T1"}, 1, -1, 0x200, 0, 0},  // the probe finds no card
  };
  for (const DetectCase& c : cases) {
    PowerOnWith(c.env);
    EXPECT_EQ(devices::DetectDevice(c.mode), c.id) << Describe(c);
    // The returned id and the stored one must agree, also when both are -1.
    EXPECT_EQ(deviceConfig.deviceId, c.id) << Describe(c);
    EXPECT_EQ(deviceConfig.port, c.port) << Describe(c);
    EXPECT_EQ(deviceConfig.irq, c.irq) << Describe(c);
    EXPECT_EQ(deviceConfig.dma, c.dma) << Describe(c);
  }
}

TEST(DetectDevice, UltraSoundLineSetBeforeDetectionSurvives) {
  PowerOnWith({"220,1,1,5,5", nullptr}, 3);
  EXPECT_EQ(devices::DetectDevice(0), 1);
  // The variable's fourth field says 5, but the nonzero line stored beforehand wins.
  EXPECT_EQ(deviceConfig.irq, 3);
}

TEST(DetectDevice, ValuesAreReadToTheirFirst255Characters) {
  // Ten characters and 250 blanks make 260, so an appended T3 starts at character 261, beyond the
  // limit; without a type field the card counts as id 2.
  const std::string padded = "A220 I5 D1" + std::string(250, ' ');
  PowerOnWith({nullptr, (padded + "T3").c_str()});
  EXPECT_EQ(devices::DetectDevice(0), 2) << "the T field lies past the 255th character";
  // Cut to 240 characters, the same T3 sits at 241 and 242 and is read, giving id 3.
  PowerOnWith({nullptr, (padded.substr(0, 240) + "T3").c_str()});
  EXPECT_EQ(devices::DetectDevice(0), 3);
}

TEST(DetectDevice, ProbeFindsAnUnnamedUltraSound) {
  // Built by hand because PowerOnWith would also set ULTRASND; here the card exists but the
  // environment stays empty.
  pc::MachineConfig cfg;
  cfg.ultrasound = pc::UltraSoundCardFromEnv("240,3,3,11,5");
  deviceConfig = {};
  pc::PowerOn(cfg, nullptr);
  EXPECT_EQ(devices::DetectDevice(0), -1) << "mode 0 never probes";
  // Same machine, no second power-on: asking for the UltraSound explicitly is what allows the
  // probe, which finds the port by itself.
  EXPECT_EQ(devices::DetectDevice(1), 1);
  EXPECT_EQ(deviceConfig.port, 0x240);
}

TEST(DecimalValue, ReadsLikeTheRunTimesConversion) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  // Leading blanks are skipped, but a trailing blank, a sign or a letter turns the whole text into
  // 0, so "1x" gives 0 and not 1. The largest value expected to come through is 65535.
  for (const Case c : {Case{"220", 220}, Case{"  11", 11}, Case{"5", 5}, Case{"", 0}, Case{"  ", 0},
                       Case{"5 ", 0}, Case{"x", 0}, Case{"1x", 0}, Case{"-5", 0}, Case{"65535", 65535},
                       Case{"65536", 0}}) {
    EXPECT_EQ(devices::DecimalValue(c.text), c.value) << '"' << c.text << '"';
  }
}

// The mixing-rate table follows the detected device, whatever the argument says.
TEST(ConfigureDevice, OutputPathRateLimitAndSlots) {
  struct Case {
    const char* blaster;
    std::int16_t argument;
    std::int16_t outputKind;
    std::uint16_t maxMixRate;
    std::uint16_t slotBytes;
  };
  // Arguments that disagree with the card show which one counts: a type 6 card configured with 2
  // still gets 45454 and 4-byte slots, and a type 1 card configured with 4 stays at 22222 and 2.
  // Without a card the output kind is -1 and the slot size stays 0.
  for (const Case c : {Case{"A220 I5 D1 T1", 2, 11, 22222, 2}, Case{"A220 I5 D1 T3", 3, 11, 45454, 2},
                       Case{"A220 I5 D1 H5 T6", 5, 11, 45454, 4}, Case{"A220 I5 D1 H5 T6", 2, 11, 45454, 4},
                       Case{"A220 I5 D1 T1", 4, 11, 22222, 2}, Case{nullptr, -1, -1, 22222, 0},
                       Case{nullptr, 0, -1, 22222, 0}, Case{nullptr, 6, -1, 22222, 0}}) {
    PowerOnWith({nullptr, c.blaster});
    devices::DetectDevice(0);
    devices::ConfigureDevice(c.argument);
    EXPECT_EQ(deviceConfig.outputKind, c.outputKind) << c.argument;
    EXPECT_EQ(deviceConfig.maxMixRate, c.maxMixRate) << c.argument;
    // The starting rate is 22222 throughout, even where the limit is 45454.
    EXPECT_EQ(deviceConfig.mixRate, 22222) << c.argument;
    EXPECT_EQ(devices::dmaSlotBytes, c.slotBytes) << c.argument;
  }
  // The UltraSound path leaves the DMA slot size at the 0 set by PowerOnWith.
  PowerOnWith({"240,3,3,11,5", nullptr});
  devices::ConfigureDevice(devices::DetectDevice(0));
  EXPECT_EQ(deviceConfig.outputKind, devices::OutputUltraSound);
  EXPECT_EQ(devices::dmaSlotBytes, 0);
}

}  // namespace
