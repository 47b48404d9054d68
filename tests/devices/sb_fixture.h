// A machine with expanded memory and a DOS drive in a temp directory, a Sound Blaster
// path configured by hand, and helpers to store samples and set voice requests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/config.h"
#include "devices/mixer.h"
#include "hooks/patternstore.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/load/loaders.h"
#include "player/song.h"
#include "scratch_dir.h"

namespace sbtest {

namespace fs = std::filesystem;

using devicetest::FreshDirectory;

inline std::uint16_t Word(const void* base, std::size_t index) {
  std::uint16_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(base) + 2 * index, 2);
  return v;
}

// Clears the engine's records so that hand-set voices are all that plays: `playing` with
// speed 0 makes every SequencerTick a tick that changes nothing but is still observed.
inline void QuietEngine() {
  player::playerState = player::PlayerState{};
  hooks::pacing = {};
  hooks::lastVoice = 0;
  for (auto& v : hooks::voiceStates) v = hooks::VoiceState{};
  player::ResetSongHeader();
  player::ResetInstruments();
  hooks::patternStore = hooks::PatternStore{};
  player::RegisterTicks();
  player::playerState.playing = 1;
  player::playerState.speed = 0;
  hooks::lastVoice = -1;
}

// Stores instrument n's sample as the loaders hand it over: from its record, and what the
// store kept back into the record.
inline void StoreInstrument(pc::rt::File& file, int n, std::uint8_t sign) {
  hooks::Sample sample = player::load::SampleOf(player::song.instruments[n]);
  devices::StoreSampleEms(file, hooks::sampleCursor, n, sample, sign);
  player::load::TakeBack(player::song.instruments[n], sample);
}

// Writes `data` to a file on the DOS drive and stores it as instrument n.
inline void StoreSample(const fs::path& dir, int n, const std::vector<std::uint8_t>& data, std::uint8_t sign,
                        std::int32_t length = -1) {
  {
    std::ofstream out(dir / "sample.bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  player::Instrument& inst = player::song.instruments[n];
  inst.kind = 1;
  inst.length = length >= 0 ? length : static_cast<std::int32_t>(data.size());
  pc::rt::File file;
  pc::rt::Reset(file, "SAMPLE.BIN");
  StoreInstrument(file, n, sign);
  pc::rt::Close(file);
}

// Voice v plays instrument from the start, as a note on the previous tick requested.
inline void StartVoice(int v, std::uint8_t instrument, std::uint32_t period, std::uint16_t volume,
                       std::uint16_t offset = 0) {
  hooks::VoiceState& voice = hooks::voiceStates[v];
  voice.instrument = instrument;
  voice.period = period;
  voice.volume = volume;
  voice.offset = offset;
  voice.flags = hooks::VF_START | hooks::VF_VOLUME;
  if (hooks::lastVoice < v) hooks::lastVoice = static_cast<std::int16_t>(v);
}

}  // namespace sbtest
