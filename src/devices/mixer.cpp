#include "devices/mixer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "devices/config.h"
#include "devices/dmacontroller.h"
#include "devices/gusmemory.h"
#include "devices/samplereader.h"
#include "devices/wholesamples.h"
#include "hooks/output.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "memory/ems.h"
#include "pc/heap.h"
#include "pc/memory.h"

namespace devices {

std::uint16_t emsHandle = 0;
std::int16_t* VolumeTable = nullptr;
std::uint16_t* AccumBuffer = nullptr;
std::uint8_t* ClipTable = nullptr;
std::uint8_t* DmaBuffer = nullptr;
std::uint16_t halfOffset = 0;
std::uint32_t mixPosition[32] = {};
std::uint16_t chunkStart = 0;
std::uint16_t chunkEnd = 0;
std::uint16_t frameSegment = 0;
hooks::Sample emsSamples[hooks::kSampleSlots];
std::int64_t blockStartedAt = 0;

std::int64_t SamplePeriodNs() { return std::int64_t{1000000 / deviceConfig.mixRate} * 1000; }

namespace {

constexpr std::uint32_t kTableBlockBytes = 18448;  // alignment, VolumeTable, AccumBuffer
constexpr std::uint32_t kClipBlockBytes = 1040;    // alignment, ClipTable
constexpr std::uint32_t kPageBytes = 16384;
constexpr std::uint32_t kTailBytes = 128;
constexpr std::uint64_t kClockTimes65536 = 14317456ull * 65536;

void* tableBlock = nullptr;
void* clipBlock = nullptr;
std::uint32_t dmaBufferBytes = 0;

// The sum of the voices per output sample, kept wide so that it cannot wrap; it becomes
// AccumBuffer when the half is done. One slot past the half takes the second sample of a
// last pass of odd length, which is never output.
std::int32_t mixSum[kHalfSamples + 1];
// Whether the half's voices are whole samples' (a song's are all or none), which take the
// song's amplification in their volumes: the sums are then not scaled again.
bool amplifiedInVoices = false;

std::uint8_t* Align16(void* block) {
  auto* p = static_cast<std::uint8_t*>(block);
  return p + (16 - pc::PhysOf(p) % 16) % 16;
}

// The tables live in conventional memory, which is a byte array: words go through memcpy.
void StoreWord(void* base, std::size_t index, std::uint16_t value) {
  std::memcpy(static_cast<std::uint8_t*>(base) + index * 2, &value, 2);
}

std::uint16_t LoadWord(const void* base, std::size_t index) {
  std::uint16_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(base) + index * 2, 2);
  return v;
}

std::uint8_t* Frame() { return pc::PhysPtr(std::uint32_t{frameSegment} << 4); }

// After a tick: its requests sound from the next chunk's first sample, which the card
// plays right after the block it plays now.
void TellHeard() {
  if (hooks::heardObserver == nullptr) return;
  hooks::heardObserver(blockStartedAt + (std::int64_t{kHalfSamples} + chunkStart) * SamplePeriodNs());
}

// A loop the mixer can play: it lies inside the page frame and is not empty or
// inverted. Any other sample plays once and ends at the frame's end at the latest.
bool LoopPlayable(const hooks::Sample& inst) {
  return inst.looped != 0 && inst.loopStart >= 0 && inst.loopStart < inst.loopEnd &&
         static_cast<std::uint32_t>(inst.loopEnd) <= kWindowSampleBytes;
}

std::uint32_t StoredLength(const hooks::Sample& inst) {
  return std::min(static_cast<std::uint32_t>(inst.length), kWindowSampleBytes);
}

// What one voice's chunk works with.
struct Voice {
  std::uint64_t pos;      // 16.16; wide so that the end of the frame cannot wrap to 0
  std::uint32_t step;     // 16.16 source bytes per output sample
  std::uint32_t end;      // 16.16 end position
  std::uint16_t loopLen;  // bytes
  int volume;             // mix volume 0..32
};

// Adds `count` samples into sum[0..count) at a fixed step from `pos`; returns the position
// after them. The volume row is 256 table entries, indexed by the sample byte.
std::uint64_t MixRun(std::int32_t* sum, std::uint32_t count, const std::uint8_t* frame, const std::uint8_t* row,
                     std::uint64_t pos, std::uint64_t step) {
  auto add = [&](std::uint32_t s) {
    std::int16_t value;
    std::memcpy(&value, row + 2 * std::size_t{frame[(pos >> 16) & 0xFFFF]}, 2);
    sum[s] += value;
    pos += step;
  };
  std::uint32_t s = 0;
#if defined(__SSE2__)
  // Four samples at a time: their table values gathered into one register, sign-extended
  // and added to the four sums at once.
  auto value = [&](std::uint64_t at) -> int {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * std::size_t{frame[(at >> 16) & 0xFFFF]}, 2);
    return v;
  };
  for (; s + 4 <= count; s += 4) {
    __m128i w = _mm_cvtsi32_si128(value(pos));
    w = _mm_insert_epi16(w, value(pos + step), 1);
    w = _mm_insert_epi16(w, value(pos + 2 * step), 2);
    w = _mm_insert_epi16(w, value(pos + 3 * step), 3);
    const __m128i values = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
    auto* to = reinterpret_cast<__m128i*>(sum + s);
    _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), values));
    pos += 4 * step;
  }
#else
  for (; s + 4 <= count; s += 4) {
    add(s);
    add(s + 1);
    add(s + 2);
    add(s + 3);
  }
#endif
  for (; s < count; ++s) add(s);
  return pos;
}

// Adds samples first..last (and the second sample of a last pass that would go past
// last) of one voice, in passes of two samples; with `looped`, wraps at the loop's end
// after each pass. The passes between two wraps run as one run at the voice's step.
void MixPasses(Voice& v, std::uint16_t first, std::uint16_t last, bool looped) {
  const std::uint8_t* frame = Frame();
  const auto* row = reinterpret_cast<const std::uint8_t*>(VolumeTable) + std::size_t(v.volume - 1) * 512;
  const std::uint64_t limit = ((std::uint64_t{v.end} >> 16) + 1) << 16;  // past the loop's end
  // Constants of the loop, in locals: the sums' stores could otherwise alias the voice.
  const std::uint64_t step = v.step;
  const std::uint64_t loopLen = v.loopLen;
  // A pass at least, then as many as the chunk holds, up to the half's end (the spare
  // slot after it takes a last odd sample).
  const int span = static_cast<std::int16_t>(last - first);
  std::uint32_t passes = span < 0 ? 1u : static_cast<std::uint32_t>(span) / 2 + 1;
  passes = std::min<std::uint32_t>(passes, (kHalfSamples - first + 1) / 2);
  std::int32_t* sum = mixSum + first;
  std::uint64_t pos = v.pos;
  // Exact ticks add just the samples first..last, the last pass's second one left out.
  std::uint32_t samples = 2 * passes;
  if (hooks::pacing.exact != 0) samples = std::min<std::uint32_t>(samples, span < 0 ? 0u : static_cast<std::uint32_t>(span) + 1);
  while (passes > 0) {
    std::uint32_t run = passes;
    if (looped) {
      // The pass after which the position has reached the loop's end, at the latest.
      const std::uint64_t toEnd = pos < limit ? limit - pos : 0;
      run = static_cast<std::uint32_t>(std::min<std::uint64_t>(run, std::max<std::uint64_t>(1, (toEnd + 2 * step - 1) / (2 * step))));
    }
    const std::uint32_t count = std::min<std::uint32_t>(2 * run, samples);
    pos = MixRun(sum, count, frame, row, pos, step);
    sum += count;
    samples -= count;
    passes -= run;
    if (looped && pos >= limit) {
      const std::uint64_t k = pos >> 16;
      const std::uint64_t limitBytes = limit >> 16;
      pos -= (k - limitBytes + loopLen) / loopLen * loopLen << 16;
    }
  }
  v.pos = pos;
}

void MixLooped(Voice& v) {
  if (v.volume < 1 || v.volume > 32) {
    // Advanced by a whole tick, then brought back into the loop.
    v.pos += std::uint64_t{hooks::pacing.samplesPerTick} * v.step;
    if (v.pos > v.end) {
      const std::uint64_t loop = std::uint64_t{v.loopLen} << 16;
      v.pos -= (v.pos - v.end + loop - 1) / loop * loop;
    }
    return;
  }
  MixPasses(v, chunkStart, chunkEnd, true);
}

void MixOneShot(Voice& v) {
  if (v.pos >= v.end) return;  // ended: silent until started again
  const std::uint64_t tickSpan = std::uint64_t{hooks::pacing.samplesPerTick} * v.step;
  if (v.volume < 1 || v.volume > 32) {
    v.pos += tickSpan;
    return;
  }
  std::uint16_t last = chunkEnd;
  if (v.pos + tickSpan >= v.end) {
    // Output samples j >= 0 with pos + j * step < end.
    std::uint64_t n = (v.end - v.pos + v.step - 1) / v.step;
    last = static_cast<std::uint16_t>(std::min<std::uint64_t>(chunkEnd, chunkStart + n - 1));
  }
  MixPasses(v, chunkStart, last, false);
}

// Mixes the chunk of a voice whose sample has another queued (hooks::VoiceState::queued):
// the playing sample up to its loop's end (or its end), then the queued one's loop from
// its start. Returns false when the change does not fall in this chunk, which is then
// mixed as usual.
bool MixChangingOver(int n, hooks::VoiceState& voice, Voice& mix) {
  // The change-over point: the loop's end (the byte there is the copy of its start, which
  // begins the next round) or the sample's.
  const std::uint64_t limit = std::uint64_t{mix.end} >> 16 << 16;
  const std::uint32_t count = static_cast<std::uint32_t>(chunkEnd - chunkStart) + 1;
  const std::uint64_t ahead = mix.pos < limit ? (limit - mix.pos + mix.step - 1) / mix.step : 0;
  if (ahead >= count) return false;
  const auto before = static_cast<std::uint32_t>(ahead);
  if (before > 0) {
    if (mix.volume >= 1 && mix.volume <= 32) {
      MixPasses(mix, chunkStart, static_cast<std::uint16_t>(chunkStart + before - 1), false);
    } else {
      mix.pos += std::uint64_t{before} * mix.step;
    }
  }
  // A sample that has ended (a one-shot) goes on with the queued one at once.
  const std::uint64_t over = before > 0 ? mix.pos - limit : 0;
  voice.instrument = voice.queued;
  voice.queued = 0;
  const hooks::Sample* next = voice.instrument < hooks::kSampleSlots ? &emsSamples[voice.instrument] : nullptr;
  if (next == nullptr || next->kind != 1 || next->length < 1 || next->whole || !LoopPlayable(*next)) {
    // No loop to go on with: silence until the next start.
    mixPosition[n] = 0xFFFFFFFFu;
    return true;
  }
  mix.end = ((static_cast<std::uint32_t>(next->loopEnd) & 0xFFFF) << 16) + 0xFFFF;
  mix.loopLen = static_cast<std::uint16_t>(next->loopEnd - next->loopStart);
  mix.pos = (std::uint64_t{static_cast<std::uint32_t>(next->loopStart)} << 16) + over % (std::uint64_t{mix.loopLen} << 16);
  const auto first = static_cast<std::uint16_t>(chunkStart + before);
  if (mix.volume >= 1 && mix.volume <= 32) {
    for (std::uint32_t p = 0; p < next->emsPages && p < 4; ++p) {
      memory::EmsMap(emsHandle, static_cast<std::uint16_t>(next->dataOffset + p), static_cast<std::uint8_t>(p));
    }
    MixPasses(mix, first, chunkEnd, true);
  } else {
    mix.pos += std::uint64_t{static_cast<std::uint32_t>(chunkEnd - first) + 1} * mix.step;
    const std::uint64_t loop = std::uint64_t{mix.loopLen} << 16;
    if (mix.pos > mix.end) mix.pos -= (mix.pos - mix.end + loop - 1) / loop * loop;
  }
  mixPosition[n] = static_cast<std::uint32_t>(std::min<std::uint64_t>(mix.pos, 0xFFFFFFFFu));
  return true;
}

void Store(pc::rt::File& file, std::uint32_t& cursor, int n, hooks::Sample& inst, std::uint8_t sign) {
  if (inst.whole) {
    StoreWholeSample(file, cursor, n, inst, sign);
    return;
  }
  inst.dataOffset = 0;
  inst.emsPages = 0;
  hooks::SampleAddress[n] = 0;
  // An empty sample takes no memory; it stays a sample, of no points, so that a note on
  // it silences its voice (as on the UltraSound) rather than restarting the one before.
  if (inst.length < 1) return;
  const std::uint32_t length = static_cast<std::uint32_t>(inst.length);
  inst.emsPages = static_cast<std::uint32_t>(std::min<std::uint64_t>(4, (std::uint64_t{length} + 256 + 16383) / kPageBytes));
  inst.dataOffset = cursor / kPageBytes;
  cursor += inst.emsPages * kPageBytes;
  memory::EmsReallocate(emsHandle, static_cast<std::uint16_t>(cursor / kPageBytes + 1));
  for (std::uint32_t p = 0; p < inst.emsPages; ++p) {
    memory::EmsMap(emsHandle, static_cast<std::uint16_t>(inst.dataOffset + p), static_cast<std::uint8_t>(p));
  }

  // The frame holds the sample and its tail; the part of a longer sample beyond that is
  // passed over in the file, so the next sample's data is read from the right place.
  std::uint8_t* frame = Frame();
  const std::uint32_t stored = StoredLength(inst);
  SampleFormatInfo format = SampleFormatOf(inst);
  ReadSampleBytes(file, frame, stored, format);
  if (stored < length) {
    pc::rt::Seek(file, pc::rt::FilePos(file) + (length - stored) * format.bytesPerPoint);
  }

  const bool loop = LoopPlayable(inst);
  if (loop) {
    // Upward, byte by byte: a loop shorter than the tail repeats in it.
    for (std::uint32_t i = 0; i < kTailBytes; ++i) {
      frame[static_cast<std::uint32_t>(inst.loopEnd) + i] = frame[static_cast<std::uint32_t>(inst.loopStart) + i];
    }
  }
  const std::uint32_t convert = stored + kTailBytes;  // at most the whole frame
  for (std::uint32_t i = 0; i < convert; ++i) frame[i] = static_cast<std::uint8_t>(frame[i] - sign);
  if (!loop) std::memset(frame + stored, 0, kTailBytes);
}

}  // namespace

std::uint32_t MixStep(std::uint32_t period, std::uint32_t mixRate) {
  std::uint64_t divisor = std::uint64_t{period} * mixRate;
  if (divisor == 0) return 0;
  std::uint64_t q = (kClockTimes65536 + divisor / 2) / divisor;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(q, 0xFFFFFFFFu));
}

std::uint32_t MixStepOfHz(std::uint32_t frequency, std::uint32_t mixRate) {
  if (mixRate == 0) return 0;
  const std::uint64_t q = (std::uint64_t{frequency} * 256 + mixRate / 2) / mixRate;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(q, 0xFFFFFFFFu));
}

void AllocateMixer() {
  frameSegment = memory::EmsPageFrame();
  if (memory::emsStatus != 0) pc::rt::Halt(1);
  emsHandle = memory::EmsAllocate(1);
  if (memory::emsStatus != 0) pc::rt::Halt(1);

  std::fill(std::begin(mixPosition), std::end(mixPosition), 0u);
  ResetWholeVoices();

  tableBlock = pc::GetMem(kTableBlockBytes);
  std::uint8_t* tables = Align16(tableBlock);
  VolumeTable = reinterpret_cast<std::int16_t*>(tables);
  AccumBuffer = reinterpret_cast<std::uint16_t*>(tables + 32 * 256 * 2);
  for (std::size_t i = 0; i < kHalfSamples; ++i) StoreWord(AccumBuffer, i, 0);
  for (int r = 0; r < 32; ++r) {
    for (int s = 0; s < 256; ++s) {
      auto value = static_cast<std::int16_t>((r + 1) * static_cast<std::int8_t>(s));
      StoreWord(VolumeTable, static_cast<std::size_t>(r * 256 + s), static_cast<std::uint16_t>(value));
    }
  }

  // The controller cannot cross a page within one run: a buffer that would is
  // replaced by a second block, taken while the first is still held.
  dmaBufferBytes = kHalfSamples * std::uint32_t{dmaSlotBytes};
  DmaBuffer = static_cast<std::uint8_t*>(pc::GetMem(dmaBufferBytes));
  SetDmaAddress(pc::FarOf(DmaBuffer), deviceConfig.dma);
  if (dmaOffset > 65536 - dmaBufferBytes) {
    auto* second = static_cast<std::uint8_t*>(pc::GetMem(dmaBufferBytes));
    pc::FreeMem(DmaBuffer, dmaBufferBytes);
    DmaBuffer = second;
    SetDmaAddress(pc::FarOf(DmaBuffer), deviceConfig.dma);
  }
  std::memset(DmaBuffer, 0x80, dmaBufferBytes);

  halfOffset = 0;
  chunkStart = 0;
  hooks::pacing.samplesPerTick = hooks::SamplesPerTick(deviceConfig.mixRate, hooks::kRestingTempo);
  chunkEnd = static_cast<std::uint16_t>(hooks::pacing.samplesPerTick - 1);

  clipBlock = pc::GetMem(kClipBlockBytes);
  ClipTable = Align16(clipBlock);
  for (int i = 0; i < 1024; ++i) {
    int v;
    if (i < 256) {
      v = 0;
    } else if (i < 768) {
      v = 128 + (i - 512) / 2;  // C++ division truncates toward zero
    } else {
      v = 255;
    }
    ClipTable[i] = static_cast<std::uint8_t>(v);
  }
}

void FreeMixer() {
  pc::FreeMem(clipBlock, kClipBlockBytes);
  pc::FreeMem(DmaBuffer, dmaBufferBytes);
  pc::FreeMem(tableBlock, kTableBlockBytes);
  clipBlock = tableBlock = nullptr;
  DmaBuffer = nullptr;
  ClipTable = nullptr;
  VolumeTable = nullptr;
  AccumBuffer = nullptr;
  memory::EmsFree(emsHandle);
}

void StoreSampleEms(pc::rt::File& file, std::uint32_t& cursor, int n, hooks::Sample& sample, std::uint8_t sign) {
  if (n < 0 || n >= hooks::kSampleSlots) return;
  Store(file, cursor, n, sample, sign);
  emsSamples[n] = sample;
}

void ForgetEmsSamples() {
  for (hooks::Sample& sample : emsSamples) sample = hooks::Sample{};
  ForgetWholeSamples();
}

void FreeEmsSamples() {
  ForgetEmsSamples();
  memory::EmsReallocate(emsHandle, static_cast<std::uint16_t>(hooks::sampleCursor / kPageBytes + 1));
}

std::int32_t* MixSums() { return mixSum; }

void MixChunk() {
  mixSum[chunkStart] = 0;
  for (int v = 0; v <= hooks::lastVoice && v < hooks::kVoiceCount; ++v) {
    hooks::VoiceState& voice = hooks::voiceStates[v];
    if (voice.flags & (hooks::VF_START | hooks::VF_CUT)) voice.queued = 0;
    if (voice.instrument == 0) {
      voice.flags = 0;
      continue;
    }
    const hooks::Sample* inst = voice.instrument < hooks::kSampleSlots ? &emsSamples[voice.instrument] : nullptr;
    if (inst != nullptr && inst->kind == 1 && inst->whole) {
      MixWholeVoice(v, voice, *inst);
      amplifiedInVoices = true;
      voice.flags = 0;
      continue;
    }
    if (voice.flags & (hooks::VF_START | hooks::VF_OFFSET)) mixPosition[v] = std::uint32_t{voice.offset} << 16;
    if (voice.flags & hooks::VF_CUT) voice.volume = 0;
    Voice mix{};
    mix.pos = mixPosition[v];
    mix.volume = voice.volume / 2;
    if (inst != nullptr && inst->kind == 1 && inst->length > 0) {
      mix.step = voice.frequency != 0 ? MixStepOfHz(voice.frequency, deviceConfig.mixRate)
                                      : MixStep(voice.period, deviceConfig.mixRate);
      const bool looped = LoopPlayable(*inst);
      std::uint32_t e;
      if (looped) {
        e = static_cast<std::uint32_t>(inst->loopEnd);
        // The byte at loopEnd is the copy of the loop's first byte, so wrapping from past
        // it by the loop's length goes on at the loop's second byte: a period of exactly
        // loopEnd - loopStart bytes.
        mix.loopLen = static_cast<std::uint16_t>(inst->loopEnd - inst->loopStart);
      } else {
        e = StoredLength(*inst);
      }
      mix.end = ((e & 0xFFFF) << 16) + 0xFFFF;
      // All the pages stored for the sample, its tail included. A voice that reads no
      // sample byte in this chunk (silent, or a one-shot at its end) needs no mapping; the
      // fill restores the saved mapping at its end either way.
      const bool reads = mix.step != 0 && mix.volume >= 1 && mix.volume <= 32 && (looped || mix.pos < mix.end);
      for (std::uint32_t p = 0; reads && p < inst->emsPages && p < 4; ++p) {
        memory::EmsMap(emsHandle, static_cast<std::uint16_t>(inst->dataOffset + p), static_cast<std::uint8_t>(p));
      }
      if (mix.step != 0 && voice.queued != 0 && MixChangingOver(v, voice, mix)) {
        voice.flags = 0;
        continue;
      }
      if (mix.step != 0) {
        if (looped) {
          MixLooped(mix);
        } else {
          MixOneShot(mix);
        }
      }
      mixPosition[v] = static_cast<std::uint32_t>(std::min<std::uint64_t>(mix.pos, 0xFFFFFFFFu));
    }
    voice.flags = 0;
  }
}

void FillHalf() {
  memory::EmsSaveMap(emsHandle);
  std::fill(std::begin(mixSum), std::end(mixSum), 0);
  amplifiedInVoices = false;

  auto spt = [] { return std::uint32_t{hooks::pacing.samplesPerTick}; };
  bool carried = false;
  if (chunkStart < spt()) {
    if (chunkEnd >= kHalfSamples) {
      // A tick longer than the rest of this half: it fills the whole half and goes on.
      const std::uint16_t rest = static_cast<std::uint16_t>(chunkEnd - kHalfSamples);
      chunkEnd = kHalfSamples - 1;
      MixChunk();
      chunkStart = 0;
      chunkEnd = rest;
      carried = true;
    } else {
      // The tick begun in the previous half, or a whole one.
      MixChunk();
      chunkStart = static_cast<std::uint16_t>(chunkEnd + 1);
      hooks::playerTicks.Tick();
      TellHeard();
    }
  }
  if (!carried) {
    while (std::uint32_t{chunkStart} + spt() <= kHalfSamples) {
      chunkEnd = static_cast<std::uint16_t>(chunkStart + spt() - 1);
      MixChunk();
      chunkStart = static_cast<std::uint16_t>(chunkEnd + 1);
      hooks::playerTicks.Tick();
      TellHeard();
    }
    if (chunkStart < kHalfSamples) {
      // A tick only partly in this half: it completes in the next fill (or later ones).
      const std::uint32_t t = chunkStart + spt() - 1;
      chunkEnd = kHalfSamples - 1;
      MixChunk();
      chunkStart = 0;
      chunkEnd = static_cast<std::uint16_t>(t - kHalfSamples);
    } else {
      chunkStart = 0;
      chunkEnd = static_cast<std::uint16_t>(spt() - 1);
    }
  }

  memory::EmsRestoreMap(emsHandle);

  // The song's amplification (unless the voices took it), then the sums saturate at the
  // 16-bit range around silence (8000h).
  if (hooks::mixAmplification != hooks::kPlainAmplification && !amplifiedInVoices) {
    for (std::int32_t& sum : mixSum) {
      sum = static_cast<std::int32_t>(std::int64_t{sum} * hooks::mixAmplification / hooks::kPlainAmplification);
    }
  }
  // The buffers' pointers are taken once: byte stores through them could alias the globals.
  std::uint16_t* const accum = AccumBuffer;
  std::uint8_t* const dma = DmaBuffer;
  const std::uint8_t* const clip = ClipTable;
  const std::size_t half = halfOffset;
  for (std::size_t i = 0; i < kHalfSamples; ++i) {
    std::int32_t v = std::clamp<std::int32_t>(0x8000 + mixSum[i], 0, 0xFFFF);
    StoreWord(accum, i, static_cast<std::uint16_t>(v));
  }
  if (deviceConfig.deviceId == DevSb16) {
    std::memcpy(dma + half * 2, accum, kHalfSamples * 2);
  } else {
    for (std::size_t i = 0; i < kHalfSamples; ++i) dma[half + i] = clip[LoadWord(accum, i) >> 6];
  }
}

void ResetMixer() {
  amplifiedInVoices = false;
  emsHandle = 0;
  VolumeTable = nullptr;
  AccumBuffer = nullptr;
  ClipTable = nullptr;
  DmaBuffer = nullptr;
  tableBlock = clipBlock = nullptr;
  dmaBufferBytes = 0;
  halfOffset = 0;
  std::fill(std::begin(mixPosition), std::end(mixPosition), 0u);
  chunkStart = chunkEnd = 0;
  frameSegment = 0;
  blockStartedAt = 0;
  ForgetEmsSamples();
  ResetWholeVoices();
}

}  // namespace devices
