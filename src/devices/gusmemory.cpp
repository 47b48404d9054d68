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

constexpr std::uint32_t kBankBytes = 0x40000;  // 16-bit data stays inside one 256 KB bank

// Bytes the instrument takes in card memory up to the last one the store writes, for
// points of `width` bytes.
std::uint32_t Footprint(const hooks::Sample& in, std::uint32_t width = 1) {
  const auto length = static_cast<std::uint32_t>(in.length);
  std::uint32_t last = length + 3;  // the sample and its three trailing zero points
  if (in.looped != 0) last = std::max(last, static_cast<std::uint32_t>(in.loopEnd) + 2);
  return last * width;
}

// Where a 16-bit sample of `bytes` bytes goes from `cursor`: an even address, moved on to
// the next bank when the sample would cross into it.
std::uint32_t WidePlace(std::uint32_t cursor, std::uint32_t bytes) {
  cursor = (cursor + 1) & ~1u;
  if (cursor / kBankBytes != (cursor + bytes - 1) / kBankBytes) cursor = (cursor / kBankBytes + 1) * kBankBytes;
  return cursor;
}

// The point after a loop's end, which the card interpolates towards at the seam: the
// loop's first point, or for a loop played back and forth its last one.
std::uint32_t SeamSource(const hooks::Sample& in) {
  const auto end = static_cast<std::uint32_t>(in.loopEnd);
  return in.looped == hooks::kPingPongLoop ? end - 1 : static_cast<std::uint32_t>(in.loopStart);
}

// The channels the store keeps: two of a stereo sample kept whole.
std::uint32_t Channels(const hooks::Sample& in) { return in.whole && (in.flags & kSampleStereo) != 0 ? 2 : 1; }

// Uploads one channel's `length` points from the file at `cursor`, with the two points
// after it that the card interpolates towards, and moves the cursor on.
void UploadChannel(pc::rt::File& file, std::uint32_t& cursor, const hooks::Sample& in, SampleFormatInfo& format,
                   std::uint32_t width, std::uint8_t sign);

// Reads the sample's data past without storing it, so the file ends up where a store
// would have left it (and a short file still ends the program as the store's read would).
void SkipSample(pc::rt::File& file, std::uint32_t length, SampleFormatInfo& format) {
  std::uint8_t* buffer = hooks::loadBuffer;
  std::uint8_t local[kUploadBlock];
  if (buffer == nullptr) buffer = local;
  while (length > 0) {
    const std::uint32_t n = std::min(length, kUploadBlock / StoredBytes(format));
    ReadSampleBytes(file, buffer, n, format);
    length -= n;
  }
}

void Store(pc::rt::File& file, std::uint32_t& cursor, int instrument, hooks::Sample& in, std::uint8_t sign) {
  // Each load begins at the start of sample memory.
  if (cursor <= kFirstSampleByte) overflowed = false;
  in.dataOffset = 0;
  // 16-bit points whole need a bank of their own; a sample longer than a bank is kept at
  // 8 bits, where the card addresses all of its memory.
  if (in.wide && ((in.flags & kSample16Bit) == 0 || Footprint(in, 2) * Channels(in) > kBankBytes)) in.wide = false;
  SampleFormatInfo format = SampleFormatOf(in);
  const std::uint32_t width = StoredBytes(format);
  if (width == 2 && in.length >= 1) cursor = WidePlace(cursor, Footprint(in, 2) * Channels(in));
  hooks::SampleAddress[instrument] = cursor;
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
  if (!overflowed && (cursor > kGusMemoryBytes || Footprint(in, width) * Channels(in) > kGusMemoryBytes - cursor)) {
    overflowed = true;
    pc::con::WriteLn("Not enough UltraSound memory: some instruments stay silent");
  }
  if (overflowed) {
    // Silent from now on: an empty one-shot sample at the zero bytes of address 0.
    SkipSample(file, length, format);
    if (Channels(in) == 2) {
      StartRightChannel(format);
      SkipSample(file, length, format);
    }
    hooks::SampleAddress[instrument] = 0;
    in.length = 0;
    in.loopStart = 0;
    in.loopEnd = 0;
    in.looped = 0;
    in.sustainLooped = 0;
    return;
  }
  const std::uint32_t a = hooks::SampleAddress[instrument];
  UploadChannel(file, cursor, in, format, width, sign);
  in.rightAt = 0;
  if (Channels(in) == 2) {
    // The right channel's copy follows, with its own tail, for a voice of its own.
    in.rightAt = cursor - a;
    StartRightChannel(format);
    UploadChannel(file, cursor, in, format, width, sign);
  }
}

void UploadChannel(pc::rt::File& file, std::uint32_t& cursor, const hooks::Sample& in, SampleFormatInfo& format,
                   std::uint32_t width, std::uint8_t sign) {
  const std::uint32_t a = cursor;
  std::uint8_t* buffer = hooks::loadBuffer;
  std::uint8_t local[kUploadBlock];
  if (buffer == nullptr) buffer = local;
  std::uint32_t left = static_cast<std::uint32_t>(in.length);
  while (left > 0) {
    const std::uint32_t n = std::min(left, kUploadBlock / width);
    ReadSampleBytes(file, buffer, n, format);
    DramUpload(buffer, cursor, static_cast<std::uint16_t>(n * width), sign);
    cursor += n * width;
    left -= n;
  }
  if (in.looped != 0 && in.sustainLooped == 0) {
    // The two points after the loop are the seam's, so the interpolation runs across it.
    const std::uint32_t from = a + SeamSource(in) * width;
    const std::uint32_t after = a + static_cast<std::uint32_t>(in.loopEnd) * width;
    for (std::uint32_t k = 0; k < width; ++k) {
      const std::uint8_t b = DramPeek(from + k);
      DramPoke(after + width + k, b);
      DramPoke(after + k, b);
    }
  } else {
    for (std::uint32_t k = 0; k < 3 * width; ++k) DramPoke(cursor + k, 0);
  }
  cursor += 2 * width;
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
  // Each byte: its address (register select, the low word in two) and the byte.
  constexpr int kAccessesPerByte = 4;
  std::uint8_t bytes[kUploadBlock];
  std::uint32_t i = 0;
  while (i < count) {
    // A block of the bytes, signed as the card plays them, that the port bus may take as
    // one run of the same accesses: inside one 64 KB step, after its first byte.
    const std::uint32_t n = std::min<std::uint32_t>({count - i, kUploadBlock, 0x10000u - LowWord(address)});
    const std::uint8_t* from = source + i;
    for (std::uint32_t k = 0; k < n; ++k) bytes[k] = static_cast<std::uint8_t>(from[k] - sign);
    std::uint32_t k = 0;
    while (k < n) {
      if (LowWord(address) != 0) {
        const auto run = static_cast<std::uint32_t>(pc::OutRun(gusPorts.dramData, address, bytes + k, n - k, kAccessesPerByte));
        k += run;
        address += run;
        if (run > 0) continue;
      }
      {
        InterruptsOff off;
        GusWrite16(kAddressLow, LowWord(address));
        // At the start of each 64 KB step the high part moves on too.
        if (LowWord(address) == 0) GusWrite8(kAddressHigh, HighByte(address));
      }
      pc::Out8(gusPorts.dramData, bytes[k]);
      ++k;
      ++address;
    }
    i += n;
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
