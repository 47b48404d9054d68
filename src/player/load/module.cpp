#include "player/load/module.h"

#include <cstring>

#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "player/engine/control.h"
#include "player/engine/state.h"
#include "player/load/loaders.h"
#include "player/rules.h"
#include "player/song.h"

namespace player {
namespace load {

HeapBuffer::HeapBuffer(std::uint32_t size)
    : data_(static_cast<std::uint8_t*>(pc::GetMem(size))), size_(size) {}

HeapBuffer::~HeapBuffer() { pc::FreeMem(data_, size_); }

LoadSession::LoadSession() : readBuffer(hooks::kLoadBufferBytes), convertBuffer(kConvertBufferBytes) {
  hooks::loadBuffer = readBuffer.data();
}

LoadSession::~LoadSession() {
  // On the way out of a run-time error the file is closed too; DOS's own close cannot
  // raise a second error while the first unwinds.
  if (file.open) {
    file.open = false;
    pc::dos::Close(file.handle);
  }
  hooks::loadBuffer = nullptr;
}

bool LoadSession::Open(std::string_view name) {
  file.name = std::string(name);
  if (pc::dos::Open(name, file.handle) != 0) return false;
  file.open = true;
  return true;
}

bool LoadSession::ReadHeaderBlock(std::uint16_t count) {
  std::uint16_t done = 0;
  return pc::dos::Read(file.handle, readBuffer.data(), count, done) == 0 && done == count;
}

bool LoadSession::ReadAt(std::uint32_t position, void* destination, std::uint16_t count) {
  std::uint32_t reached = 0;
  std::uint16_t done = 0;
  return pc::dos::Seek(file.handle, static_cast<std::int32_t>(position), pc::dos::kSeekSet,
                       reached) == 0 &&
         pc::dos::Read(file.handle, destination, count, done) == 0 && done == count;
}

void LoadSession::Close() {
  if (file.open) pc::rt::Close(file);
}

static_assert(kMaxInstruments == hooks::kSampleSlots, "an instrument number names a sample slot");

bool StoresSamples() { return hooks::outputPath.StoreSample != nullptr; }

hooks::Sample SampleOf(const Instrument& in) {
  return hooks::Sample{in.kind, in.length, in.loopStart, in.loopEnd, in.looped, in.flags, in.dataOffset, in.emsPages};
}

void TakeBack(Instrument& in, const hooks::Sample& sample) {
  in.kind = sample.kind;
  in.length = sample.length;
  in.loopStart = sample.loopStart;
  in.loopEnd = sample.loopEnd;
  in.looped = sample.looped;
  in.dataOffset = sample.dataOffset;
  in.emsPages = sample.emsPages;
}

void StoreSample(pc::rt::File& file, int instrument, std::uint8_t sign) {
  if (!StoresSamples() || instrument < 0 || instrument >= kMaxInstruments) return;
  Instrument& in = song.instruments[instrument];
  hooks::Sample sample = SampleOf(in);
  hooks::outputPath.StoreSample(file, hooks::sampleCursor, instrument, sample, sign);
  TakeBack(in, sample);
}

}  // namespace load

void LoadModule(std::string_view fileName) {
  // The name is a short string: at most 255 characters.
  std::string_view name = fileName.substr(0, 255);
  std::uint16_t handle = 0;
  if (pc::dos::Open(name, handle) != 0) {
    song.loadStatus = 2;
    return;
  }
  char tag[4] = {};
  std::uint32_t position = 0;
  std::uint16_t done = 0;
  bool read = pc::dos::Seek(handle, 44, pc::dos::kSeekSet, position) == 0 &&
              pc::dos::Read(handle, tag, sizeof tag, done) == 0 && done == sizeof tag;
  pc::dos::Close(handle);
  if (!read) {
    song.loadStatus = 2;
    return;
  }
  // The song is played, and loaded, by the chosen rule set's preset for its format.
  if (std::memcmp(tag, "SCRM", 4) == 0) {
    ApplyRules(kFormatS3m);
    load::LoadS3m(name);
  } else {
    ApplyRules(kFormatMod);
    load::LoadMod(name);
  }
}

void FreeSong() {
  if (playerState.playing != 0) PlayerStop();
  if (song.loaded == 0) return;
  song.loaded = 0;
  hooks::patternStore.ReleaseAll();
  hooks::sampleCursor = 16;
  if (hooks::outputPath.FreeSamples != nullptr) hooks::outputPath.FreeSamples();
  ResetInstruments();
}

}  // namespace player
