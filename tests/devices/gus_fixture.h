// A machine with a GF1 card and a DOS drive in a temp directory, the UltraSound path
// configured by hand (no detection), a host that records the card's audio, and helpers
// that read the card's registers back as a driver would.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/config.h"
#include "devices/detect.h"
#include "devices/gusmemory.h"
#include "devices/ultrasound.h"
#include "hooks/patternstore.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/cpu.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/load/loaders.h"
#include "player/song.h"
#include "scratch_dir.h"

namespace gustest {

namespace fs = std::filesystem;

using devicetest::FreshDirectory;

struct AudioFrame {
  pc::Nanos time;
  std::int16_t left;
  std::int16_t right;
};

class AudioHost : public pc::Host {
 public:
  std::vector<pc::AudioBlock> blocks;  // data not kept
  std::vector<AudioFrame> frames;
  std::string console;
  void OnAudio(const pc::AudioBlock& block) override {
    blocks.push_back(block);
    blocks.back().data = nullptr;
    // The card's float frames as 16-bit output, as a host at unity gain makes them.
    const auto* s = static_cast<const float*>(block.data);
    auto pcm = [](float x) {
      return static_cast<std::int16_t>(std::clamp<long>(std::lround(x * 32768.0f), -32768, 32767));
    };
    for (std::size_t i = 0; i < block.frames; ++i) {
      const auto offset = static_cast<pc::Nanos>(static_cast<double>(i) * 1e9 / block.rate);
      frames.push_back({block.start + offset, pcm(s[2 * i]), pcm(s[2 * i + 1])});
    }
  }
  void OnConsole(std::string_view text) override { console += text; }
};

// The system's records as at program start, then the UltraSound path set up the way
// ConfigureDevice leaves it for a card at `port` on line `irq` (0: no line).
class GusTest : public ::testing::Test {
 protected:
  void PowerOn(std::uint16_t irq, bool card = true) {
    dir = FreshDirectory("gus");
    pc::MachineConfig cfg;
    cfg.directory = dir.string();
    cfg.ultrasound.present = card;
    cfg.ultrasound.port = 0x240;
    cfg.ultrasound.irq = static_cast<std::uint8_t>(irq);
    player::playerState = player::PlayerState{};
    hooks::pacing = {};
    hooks::lastVoice = 0;
    std::memset(player::channelStates, 0, sizeof player::channelStates);
    std::memset(hooks::voiceStates, 0, sizeof hooks::voiceStates);
    player::song = player::Song{};
    std::memset(hooks::SampleAddress, 0, sizeof hooks::SampleAddress);
    hooks::patternStore = hooks::PatternStore{};
    player::ResetPlayerControl();
    player::tickObserver = nullptr;
    devices::ResetUltraSoundDriver();
    devices::deviceConfig = devices::DeviceConfig{};
    hooks::sampleCursor = 16;
    pc::PowerOn(cfg, &host);
    devices::deviceConfig.deviceId = devices::DevUltraSound;
    devices::deviceConfig.outputKind = devices::OutputUltraSound;
    devices::deviceConfig.port = 0x240;
    devices::deviceConfig.irq = irq;
    devices::ProbeUltraSound();
    devices::ResetUltraSound();
    devices::ResetUltraSound();
    devices::InstallOutputPath();
    player::RegisterTicks();
    for (int c = 0; c < hooks::kVoiceCount; ++c) player::ResetChannel(c);
  }

  void TearDown() override { player::tickObserver = nullptr; }

  // Voice registers read back (read forms).
  std::uint8_t Reg8(int voice, std::uint8_t reg) {
    devices::GusSelectVoice(voice);
    return devices::GusRead8(reg);
  }
  std::uint16_t Reg16(int voice, std::uint8_t reg) {
    devices::GusSelectVoice(voice);
    pc::Out8(devices::gusPorts.registerSelect, reg);
    return pc::In16(devices::gusPorts.dataLow);
  }
  // A high/low address pair back as a byte address.
  std::uint32_t Address(int voice, std::uint8_t highRead) {
    const std::uint32_t high = Reg16(voice, highRead) & 0x1FFF;
    const std::uint32_t low = Reg16(voice, static_cast<std::uint8_t>(highRead + 1));
    return (high << 7) | (low >> 9);
  }

  // Writes `data` to a file on the DOS drive and stores it as instrument n.
  void Store(int n, const std::vector<std::uint8_t>& data, std::uint8_t sign, std::int32_t loopStart = 0,
             std::int32_t loopEnd = 0, std::uint8_t flags = 0, std::int32_t length = -1) {
    {
      std::ofstream out(dir / "sample.bin", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    player::Instrument& in = player::song.instruments[n];
    in.kind = 1;
    in.length = length >= 0 ? length : static_cast<std::int32_t>(data.size());
    in.loopStart = loopStart;
    in.loopEnd = loopEnd;
    in.looped = loopEnd > loopStart ? 1 : 0;
    in.flags = flags;
    pc::rt::File file;
    pc::rt::Reset(file, "SAMPLE.BIN");
    hooks::Sample sample = player::load::SampleOf(in);
    devices::StoreSampleGus(file, hooks::sampleCursor, n, sample, sign);
    player::load::TakeBack(in, sample);
    lastFilePos = pc::rt::FilePos(file);
    pc::rt::Close(file);
  }

  // Stores 16-bit points as slot n as an XM song's sample: kept whole, at full depth.
  hooks::Sample StoreWide(int n, const std::vector<std::int16_t>& points, std::uint8_t looped = 0,
                          std::int32_t loopStart = 0, std::int32_t loopEnd = 0) {
    return StoreWide(n, points, hooks::Sample{1, static_cast<std::int32_t>(points.size()), loopStart, loopEnd, looped,
                                              0x04, 0, 0});
  }
  // The same with the sample's loops (and anything else) as `sample` gives them.
  hooks::Sample StoreWide(int n, const std::vector<std::int16_t>& points, hooks::Sample sample) {
    {
      std::ofstream out(dir / "sample.bin", std::ios::binary | std::ios::trunc);
      for (std::int16_t p : points) {
        const char b[2] = {static_cast<char>(p & 0xFF), static_cast<char>((p >> 8) & 0xFF)};
        out.write(b, 2);
      }
    }
    sample.length = static_cast<std::int32_t>(points.size());
    sample.flags = 0x04;
    sample.wide = true;
    sample.whole = true;
    pc::rt::File file;
    pc::rt::Reset(file, "SAMPLE.BIN");
    devices::StoreSampleGus(file, hooks::sampleCursor, n, sample, 0);
    lastFilePos = pc::rt::FilePos(file);
    pc::rt::Close(file);
    return sample;
  }

  fs::path dir;
  AudioHost host;
  std::uint32_t lastFilePos = 0;
};

}  // namespace gustest
