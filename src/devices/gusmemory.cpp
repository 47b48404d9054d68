#include "devices/gusmemory.h"

#include <algorithm>

#include "devices/config.h"
#include "devices/samplereader.h"
#include "devices/ultrasound.h"
#include "pc/console.h"
#include "pc/ports.h"

namespace devices {

hooks::Sample gusSamples[hooks::kSampleSlots];

namespace {

constexpr std::uint8_t kAddressLow = 0x43;
constexpr std::uint8_t kAddressHigh = 0x44;
constexpr std::uint32_t kUploadBlock = 4096;
constexpr std::uint32_t kFirstSampleByte = 16;  // bytes 0..15 stay zero
constexpr std::uint8_t kGusTimerUnits = 20;

// Set when a sample of the current load did not fit; the rest of the load is silent.
bool overflowed = false;

std::uint8_t HighByte(std::uint32_t a) { return static_cast<std::uint8_t>(a >> 16); }
std::uint16_t LowWord(std::uint32_t a) { return static_cast<std::uint16_t>(a); }

void SelectAddress(std::uint32_t a) {
  GusWrite16(kAddressLow, LowWord(a));
  GusWrite8(kAddressHigh, HighByte(a));
}

// Bytes the instrument takes in card memory up to the last one the store writes.
std::uint32_t Footprint(const hooks::Sample& in) {
  const auto length = static_cast<std::uint32_t>(in.length);
  std::uint32_t last = length + 3;  // the sample and its three trailing zero bytes
  if (in.looped != 0) last = std::max(last, static_cast<std::uint32_t>(in.loopEnd) + 2);
  return last;
}

// Reads the sample's data past without storing it, so the file ends up where a store
// would have left it (and a short file still ends the program as the store's read would).
void SkipSample(pc::rt::File& file, std::uint32_t length, SampleFormatInfo& format) {
  std::uint8_t* buffer = hooks::loadBuffer;
  std::uint8_t local[kUploadBlock];
  if (buffer == nullptr) buffer = local;
  while (length > 0) {
    const std::uint32_t n = std::min(length, kUploadBlock);
    ReadSampleBytes(file, buffer, n, format);
    length -= n;
  }
}

void Store(pc::rt::File& file, std::uint32_t& cursor, int instrument, hooks::Sample& in, std::uint8_t sign) {
  // Each load begins at the start of sample memory.
  if (cursor <= kFirstSampleByte) overflowed = false;
  in.dataOffset = 0;
  hooks::SampleAddress[instrument] = cursor;
  SampleFormatInfo format = SampleFormatOf(in);
  if (in.length < 1) {
    if (overflowed || cursor + 3 > kGusMemoryBytes) {
      hooks::SampleAddress[instrument] = 0;
      return;
    }
    DramPoke(cursor, 0);
    DramPoke(cursor + 1, 0);
    DramPoke(cursor + 2, 0);
    cursor += 2;
    return;
  }
  const auto length = static_cast<std::uint32_t>(in.length);
  if (!overflowed && (cursor > kGusMemoryBytes || Footprint(in) > kGusMemoryBytes - cursor)) {
    overflowed = true;
    pc::con::WriteLn("Not enough UltraSound memory: some instruments stay silent");
  }
  if (overflowed) {
    // Silent from now on: an empty one-shot sample at the zero bytes of address 0.
    SkipSample(file, length, format);
    hooks::SampleAddress[instrument] = 0;
    in.length = 0;
    in.loopStart = 0;
    in.loopEnd = 0;
    in.looped = 0;
    return;
  }
  std::uint8_t* buffer = hooks::loadBuffer;
  std::uint8_t local[kUploadBlock];
  if (buffer == nullptr) buffer = local;
  std::uint32_t left = length;
  while (left > 0) {
    const std::uint32_t n = std::min(left, kUploadBlock);
    ReadSampleBytes(file, buffer, n, format);
    DramUpload(buffer, cursor, static_cast<std::uint16_t>(n), sign);
    cursor += n;
    left -= n;
  }
  const std::uint32_t a = hooks::SampleAddress[instrument];
  if (in.looped != 0) {
    // The byte after the loop is its first one, so the interpolation runs across the seam.
    const std::uint8_t b = DramPeek(a + static_cast<std::uint32_t>(in.loopStart));
    DramPoke(a + static_cast<std::uint32_t>(in.loopEnd) + 1, b);
    DramPoke(a + static_cast<std::uint32_t>(in.loopEnd), b);
  } else {
    DramPoke(cursor, 0);
    DramPoke(cursor + 1, 0);
    DramPoke(cursor + 2, 0);
  }
  cursor += 2;
}

}  // namespace

void DramPoke(std::uint32_t address, std::uint8_t value) {
  InterruptsOff off;
  SelectAddress(address);
  pc::Out8(gusPorts.dramData, value);
}

std::uint8_t DramPeek(std::uint32_t address) {
  InterruptsOff off;
  SelectAddress(address);
  return pc::In8(gusPorts.dramData);
}

void DramUpload(const std::uint8_t* source, std::uint32_t address, std::uint16_t count,
                std::uint8_t sign) {
  // The card's interrupt stays away while the address registers are in use.
  if (deviceConfig.irq != 0) StopGusTimer();
  {
    InterruptsOff off;
    GusWrite8(kAddressHigh, HighByte(address));
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    {
      InterruptsOff off;
      GusWrite16(kAddressLow, LowWord(address));
      // At the start of each 64 KB step the high part moves on too.
      if (LowWord(address) == 0) GusWrite8(kAddressHigh, HighByte(address));
    }
    pc::Out8(gusPorts.dramData, static_cast<std::uint8_t>(source[i] - sign));
    ++address;
  }
  if (deviceConfig.irq != 0) StartGusTimer(kGusTimerUnits);
}

void StoreSampleGus(pc::rt::File& file, std::uint32_t& cursor, int instrument, hooks::Sample& in,
                    std::uint8_t sign) {
  if (instrument < 0 || instrument >= hooks::kSampleSlots) return;
  Store(file, cursor, instrument, in, sign);
  gusSamples[instrument] = in;
}

void ClearGusMemory() {
  for (std::uint32_t a = 0; a < 32; ++a) DramPoke(a, 0);
}

void ForgetGusSamples() {
  for (std::uint32_t& address : hooks::SampleAddress) address = 0;
  for (hooks::Sample& sample : gusSamples) sample = hooks::Sample{};
}

bool GusMemoryOverflowed() { return overflowed; }

void ResetGusMemory() {
  ForgetGusSamples();
  overflowed = false;
}

}  // namespace devices
