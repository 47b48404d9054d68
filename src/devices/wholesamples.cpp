#include "devices/wholesamples.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "devices/config.h"
#include "devices/gusmemory.h"
#include "devices/mixer.h"
#include "devices/samplereader.h"
#include "devices/voicefilter.h"
#include "memory/ems.h"
#include "pc/console.h"
#include "pc/memory.h"

namespace devices {
namespace {

constexpr std::uint32_t kPageBytes = 16384;
constexpr std::uint32_t kFramePages = 4;
constexpr std::uint32_t kWindowBytes = kFramePages * kPageBytes;
constexpr std::uint32_t kTailPoints = 2;

// Set once a sample of the current load did not fit in expanded memory (and was said).
bool overflowSaid = false;

// Each voice's position in points (16.16) and its direction in a loop played back and forth.
std::int64_t position[hooks::kVoiceCount];
bool backward[hooks::kVoiceCount];
// Whether the key of the voice's note is up, which ends a sustain loop.
bool released[hooks::kVoiceCount];

std::uint32_t Width(const hooks::Sample& s) { return s.wide && (s.flags & kSample16Bit) != 0 ? 2 : 1; }

std::uint8_t* Frame() { return pc::PhysPtr(std::uint32_t{frameSegment} << 4); }

// Maps the sample's pages from `page` on (as many as the frame holds and the sample has)
// into the frame; its byte page x 16384 is then at the frame's start.
std::uint8_t* MapWindow(const hooks::Sample& s, std::uint32_t page) {
  for (std::uint32_t p = 0; p < kFramePages && page + p < s.emsPages; ++p) {
    memory::EmsMap(emsHandle, static_cast<std::uint16_t>(s.dataOffset + page + p), static_cast<std::uint8_t>(p));
  }
  return Frame();
}

// One point, as a 16-bit value (an 8-bit point as its high byte).
int PointAt(const std::uint8_t* bytes, std::uint32_t width) {
  return width == 2 ? static_cast<std::int16_t>(bytes[0] | bytes[1] << 8) : static_cast<std::int8_t>(bytes[0]) * 256;
}

// Adds `n` interpolated points of `width` bytes from `pos` (16.16, `delta` apart) at
// `volume` (the voice's 0..64 times the song's amplification 0..128, 64 the plain level,
// over 2^15) to the sums, the window holding point `first` at its start; returns the
// position after them. One loop per width, so that the point's read has no branch.
template <std::uint32_t width>
std::int64_t MixPoints(const std::uint8_t* window, std::int64_t first, std::int64_t pos, std::int64_t delta,
                       int volume, std::int32_t* sum, std::int64_t n) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  // Four points at a time, the same integers: with f the fraction's top 15 bits,
  // (s1 - s0) x f as one multiply-add of the pair (s1, s0) and (f, -f) in 16-bit lanes,
  // then value x volume as another (the value, between s0 and s1, fits 16 bits).
  {
    const __m128i volumes = _mm_set1_epi32(volume);
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    const __m128i delta4 = _mm_set1_epi32(static_cast<int>((4 * delta) & 0xFFFF));
    __m128i fraction = _mm_setr_epi32(static_cast<int>(pos & 0xFFFF), static_cast<int>((pos + delta) & 0xFFFF),
                                      static_cast<int>((pos + 2 * delta) & 0xFFFF),
                                      static_cast<int>((pos + 3 * delta) & 0xFFFF));
    auto pairAt = [&](std::int64_t at) {
      const std::uint8_t* p = window + static_cast<std::size_t>((at >> 16) - first) * width;
      const auto s0 = static_cast<std::uint32_t>(PointAt(p, width));
      const auto s1 = static_cast<std::uint32_t>(PointAt(p + width, width));
      return _mm_cvtsi32_si128(static_cast<int>((s1 & 0xFFFF) | s0 << 16));
    };
    for (; i + 4 <= n; i += 4) {
      // Put together in registers (a load of four stores would wait on them).
      const __m128i pair = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pairAt(pos), pairAt(pos + delta)),
                                              _mm_unpacklo_epi32(pairAt(pos + 2 * delta), pairAt(pos + 3 * delta)));
      const __m128i f = _mm_srli_epi32(fraction, 1);
      const __m128i weights = _mm_or_si128(f, _mm_slli_epi32(_mm_sub_epi32(_mm_setzero_si128(), f), 16));
      const __m128i value = _mm_add_epi32(_mm_srai_epi32(pair, 16), _mm_srai_epi32(_mm_madd_epi16(pair, weights), 15));
      const __m128i scaled = _mm_srai_epi32(_mm_madd_epi16(value, volumes), 15);
      auto* to = reinterpret_cast<__m128i*>(sum + i);
      _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), scaled));
      fraction = _mm_and_si128(_mm_add_epi32(fraction, delta4), lowWord);
      pos += 4 * delta;
    }
  }
#endif
  for (; i < n; ++i) {
    const std::uint8_t* p = window + static_cast<std::size_t>((pos >> 16) - first) * width;
    const int s0 = PointAt(p, width);
    const int s1 = PointAt(p + width, width);
    const int value = s0 + ((s1 - s0) * static_cast<int>((pos & 0xFFFF) >> 1) >> 15);
    sum[i] += value * volume >> 15;
    pos += delta;
  }
  return pos;
}

// MixPoints for a voice whose filter is on: each interpolated point through the filter
// before its volume, one at a time (the filter's memory is the point before).
template <std::uint32_t width>
std::int64_t MixFilteredPoints(const std::uint8_t* window, std::int64_t first, std::int64_t pos, std::int64_t delta,
                               int volume, std::int32_t* sum, std::int64_t n, VoiceFilter& filter) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint8_t* p = window + static_cast<std::size_t>((pos >> 16) - first) * width;
    const int s0 = PointAt(p, width);
    const int s1 = PointAt(p + width, width);
    const int value = s0 + ((s1 - s0) * static_cast<int>((pos & 0xFFFF) >> 1) >> 15);
    sum[i] += static_cast<std::int32_t>(std::int64_t{FilterPoint(filter, value)} * volume >> 15);
    pos += delta;
  }
  return pos;
}

// The points after the last one a voice plays, for the interpolation.
void WriteTail(const hooks::Sample& s, std::uint32_t width) {
  const auto length = static_cast<std::uint32_t>(s.length);
  std::uint8_t tail[kTailPoints * 2] = {};
  std::uint32_t at = length;
  if (s.looped != hooks::kNoLoop && s.sustainLooped == hooks::kNoLoop) {
    const auto start = static_cast<std::uint32_t>(s.loopStart);
    const auto end = static_cast<std::uint32_t>(s.loopEnd);
    at = end;
    for (std::uint32_t k = 0; k < kTailPoints; ++k) {
      const std::uint32_t loop = end - start;
      const std::uint32_t from = s.looped == hooks::kPingPongLoop ? end - 1 - std::min(k, loop - 1) : start + k % loop;
      const std::uint8_t* window = MapWindow(s, from * width / kPageBytes);
      std::memcpy(tail + k * width, window + from * width % kPageBytes, width);
    }
  }
  for (std::uint32_t k = 0; k < kTailPoints; ++k) {
    const std::uint32_t byte = (at + k) * width;
    std::uint8_t* window = MapWindow(s, byte / kPageBytes);
    std::memcpy(window + byte % kPageBytes, tail + k * width, width);
  }
}

// A stereo sample's right channel, read after its left one, mixed into the points kept:
// each the mean of the two, as the mono sum would hear the two sides.
void MixInRightChannel(pc::rt::File& file, const hooks::Sample& s, SampleFormatInfo& format, std::uint32_t width,
                       std::uint8_t sign) {
  constexpr std::uint32_t kChunkPoints = 2048;
  std::uint8_t right[kChunkPoints * 2];
  StartRightChannel(format);
  const auto length = static_cast<std::uint32_t>(s.length);
  for (std::uint32_t done = 0; done < length;) {
    // Within one page, so that the chunk's points lie together in the frame.
    const std::uint32_t page = done * width / kPageBytes;
    const std::uint32_t count = std::min({kChunkPoints, length - done, (page + 1) * kPageBytes / width - done});
    ReadSampleBytes(file, right, count, format);
    std::uint8_t* left = MapWindow(s, page) + done * width % kPageBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (width == 2) {
        right[2 * i + 1] = static_cast<std::uint8_t>(right[2 * i + 1] - sign);
        const int mean = (PointAt(left + 2 * i, 2) + PointAt(right + 2 * i, 2)) >> 1;
        left[2 * i] = static_cast<std::uint8_t>(mean);
        left[2 * i + 1] = static_cast<std::uint8_t>(mean >> 8);
      } else {
        const auto other = static_cast<std::uint8_t>(right[i] - sign);
        left[i] = static_cast<std::uint8_t>((static_cast<std::int8_t>(left[i]) + static_cast<std::int8_t>(other)) >> 1);
      }
    }
    done += count;
  }
}

void Silence(hooks::Sample& s) {
  s.kind = 0;
  s.length = 0;
  s.looped = hooks::kNoLoop;
  s.sustainLooped = hooks::kNoLoop;
}

// The loop a voice plays now: the sustain loop until the voice is released, then the
// sample's loop; none when the one in force is empty.
struct Loop {
  bool on, pingPong;
  std::int64_t start, end;  // 16.16
};

Loop LoopInForce(const hooks::Sample& s, bool keyUp) {
  const bool sustained = !keyUp && s.sustainLooped != hooks::kNoLoop && s.sustainStart < s.sustainEnd;
  const std::uint8_t kind = sustained ? s.sustainLooped : s.looped;
  const std::int32_t start = sustained ? s.sustainStart : s.loopStart;
  const std::int32_t end = sustained ? s.sustainEnd : s.loopEnd;
  const bool on = kind != hooks::kNoLoop && start < end;
  return Loop{on, on && kind == hooks::kPingPongLoop, std::int64_t{start} << 16, std::int64_t{end} << 16};
}

// The key released: the voice goes on from where it is in the sample's loop, forward
// unless that loop goes back and forth, brought into it when it is past its end (a
// sustain loop after the loop); with no loop it plays on to the sample's end.
void Release(int v, const hooks::Sample& s) {
  const Loop before = LoopInForce(s, false);
  released[v] = true;
  const Loop after = LoopInForce(s, true);
  if (!before.on || (before.start == after.start && before.end == after.end && before.pingPong == after.pingPong)) return;
  std::int64_t& pos = position[v];
  if (!after.pingPong || pos < after.start) backward[v] = false;
  if (after.on && pos >= after.end) pos = after.start + (pos - after.start) % (after.end - after.start);
}

}  // namespace

void StoreWholeSample(pc::rt::File& file, std::uint32_t& cursor, int n, hooks::Sample& s, std::uint8_t sign) {
  s.dataOffset = 0;
  s.emsPages = 0;
  hooks::SampleAddress[n] = 0;
  if (s.length < 1) {
    Silence(s);
    return;
  }
  SampleFormatInfo format = SampleFormatOf(s);
  const std::uint32_t width = StoredBytes(format);
  const auto length = static_cast<std::uint32_t>(s.length);
  const std::uint64_t bytes = (std::uint64_t{length} + kTailPoints) * width;
  const std::uint64_t pages = (bytes + kPageBytes - 1) / kPageBytes;
  const std::uint32_t first = cursor / kPageBytes;
  bool fits = first + pages + 1 <= 0xFFFF;
  if (fits) {
    memory::EmsReallocate(emsHandle, static_cast<std::uint16_t>(first + pages + 1));
    fits = memory::emsStatus == 0;
  }
  if (!fits) {
    if (!overflowSaid) pc::con::WriteLn("Not enough expanded memory: some samples stay silent");
    overflowSaid = true;
    Silence(s);
    return;
  }
  s.dataOffset = first;
  s.emsPages = static_cast<std::uint32_t>(pages);
  cursor += s.emsPages * kPageBytes;

  // A window of the frame at a time; the points are signed, 16-bit ones by their high byte.
  const std::uint32_t windowPoints = kWindowBytes / width;
  for (std::uint32_t done = 0; done < length; done += windowPoints) {
    std::uint8_t* window = MapWindow(s, done * width / kPageBytes);
    const std::uint32_t count = std::min(windowPoints, length - done);
    ReadSampleBytes(file, window, count, format);
    if (sign != 0) {
      for (std::uint32_t i = width - 1; i < count * width; i += width) window[i] = static_cast<std::uint8_t>(window[i] - sign);
    }
  }
  if ((s.flags & kSampleStereo) != 0) MixInRightChannel(file, s, format, width, sign);
  WriteTail(s, width);
}

void MixWholeVoice(int v, hooks::VoiceState& voice, const hooks::Sample& s) {
  std::int64_t& pos = position[v];
  bool& back = backward[v];
  if ((voice.flags & (hooks::VF_START | hooks::VF_OFFSET)) != 0) {
    pos = std::int64_t{voice.offset} << 16;
    back = false;
  }
  if ((voice.flags & hooks::VF_START) != 0) released[v] = false;
  if ((voice.flags & hooks::VF_RELEASE) != 0 && !released[v]) Release(v, s);
  if ((voice.flags & hooks::VF_CUT) != 0) voice.volume = 0;
  VoiceFilter* filter = TakeFilter(v, voice, deviceConfig.mixRate);
  const auto step = static_cast<std::int64_t>(voice.frequency != 0 ? MixStepOfHz(voice.frequency, deviceConfig.mixRate)
                                                                   : MixStep(voice.period, deviceConfig.mixRate));
  const std::uint32_t width = Width(s);
  const std::int64_t length = std::int64_t{s.length} << 16;
  const Loop loop = LoopInForce(s, released[v]);
  const bool looped = loop.on;
  const bool pingPong = loop.pingPong;
  const std::int64_t loopStart = loop.start;
  const std::int64_t loopEnd = loop.end;
  const std::int64_t loopLength = loopEnd - loopStart;
  // The song's amplification is taken here, exactly, rather than on the sums after them.
  const int volume = std::min<int>(voice.volume, 64) * hooks::mixAmplification;
  std::int64_t count = std::int64_t{chunkEnd} - chunkStart + 1;
  if (count <= 0 || (!looped && pos >= length)) return;  // ended: silent until started again

  if (volume == 0 || step == 0) {
    // Not heard: the position moves on as if it were.
    const std::int64_t moved = step * count;
    if (!looped || (!back && pos + moved < loopEnd)) {
      pos += moved;
    } else if (!pingPong) {
      pos = loopStart + (pos + moved - loopStart) % loopLength;
    } else {
      // Back and forth unfolded: 0..L forward from the loop's start, L..2L back from its end.
      std::int64_t unfolded = back ? loopLength + (loopEnd - pos) + moved : pos + moved - loopStart;
      unfolded %= 2 * loopLength;
      back = unfolded >= loopLength;
      pos = back ? loopEnd - (unfolded - loopLength) : loopStart + unfolded;
    }
    return;
  }

  std::int32_t* sum = MixSums() + chunkStart;
  const std::int64_t pagePoints = kPageBytes / width;
  const std::int64_t windowPoints = kWindowBytes / width;
  std::int64_t mapped = -1;  // the first point of the window in the frame
  const std::uint8_t* window = nullptr;
  while (count > 0) {
    // Turn, wrap or end at the loop's or the sample's bounds.
    if (!back && pos >= (looped ? loopEnd : length)) {
      if (!looped) return;
      if (pingPong) {
        pos = std::max(loopStart, 2 * loopEnd - pos);
        back = true;
      } else {
        pos = loopStart + (pos - loopStart) % loopLength;
      }
      continue;
    }
    if (back && pos < loopStart) {
      pos = std::min(loopEnd - 1, 2 * loopStart - pos);
      back = false;
      continue;
    }
    // The samples up to the next bound, within a window of points that holds every point
    // they read: from the page of the position going forward; going back, the window
    // that ends as high as the position's next point allows.
    std::int64_t n;
    std::int64_t first;
    if (!back) {
      n = ((looped ? loopEnd : length) - pos + step - 1) / step;
      first = (pos >> 16) / pagePoints * pagePoints;
      n = std::min(n, ((first + windowPoints - 1) * 65536 - 1 - pos) / step + 1);
    } else {
      n = (pos - loopStart) / step + 1;
      const std::int64_t top = (pos >> 16) + 1;
      first = std::max<std::int64_t>(0, (top + 1 - windowPoints + pagePoints - 1) / pagePoints * pagePoints);
      n = std::min(n, (pos - first * 65536) / step + 1);
    }
    n = std::min(n, count);
    if (first != mapped) {
      window = MapWindow(s, static_cast<std::uint32_t>(first / pagePoints));
      mapped = first;
    }
    const std::int64_t delta = back ? -step : step;
    if (filter != nullptr) {
      pos = width == 2 ? MixFilteredPoints<2>(window, first, pos, delta, volume, sum, n, *filter)
                       : MixFilteredPoints<1>(window, first, pos, delta, volume, sum, n, *filter);
    } else {
      pos = width == 2 ? MixPoints<2>(window, first, pos, delta, volume, sum, n)
                       : MixPoints<1>(window, first, pos, delta, volume, sum, n);
    }
    sum += n;
    count -= n;
  }
}

void ForgetWholeSamples() { overflowSaid = false; }

void ResetWholeVoices() {
  ResetVoiceFilters();
  std::fill(std::begin(position), std::end(position), 0);
  std::fill(std::begin(backward), std::end(backward), false);
  std::fill(std::begin(released), std::end(released), false);
  overflowSaid = false;
}

}  // namespace devices
