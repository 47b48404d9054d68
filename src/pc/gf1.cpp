#include "pc/gf1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/audio.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/time.h"
#include "pc/zeroed.h"

namespace pc {
namespace {

constexpr std::uint32_t kDramBytes = 1u << 20;
constexpr std::uint32_t kDramMask = kDramBytes - 1;
// After the last byte: a copy of the first, so that a pair reads without wrapping, and
// room for the four-byte reads of the renderer.
constexpr std::uint32_t kDramSlack = 4;
constexpr int kVoiceCount = 32;
constexpr int kMinActiveVoices = 14;
// One voice slot of the output frame: 1.619695497 us, in femtoseconds.
constexpr std::uint64_t kVoiceSlotFs = 1'619'695'497;
constexpr std::uint64_t kFsPerNs = 1'000'000;
constexpr Nanos kFlushInterval = 5 * kMillisecond;
constexpr std::size_t kBlockFrames = 1024;  // frames handed out (at most) per audio block
constexpr Nanos kTimer1Unit = 80 * kMicrosecond;
constexpr Nanos kTimer2Unit = 320 * kMicrosecond;

// Positions in 1/1024 sample units: 20 address bits and a 10-bit fraction.
constexpr int kFractionBits = 10;
constexpr std::uint32_t kFractionMask = (1u << kFractionBits) - 1;

// Voice control (00h) and ramp control (0Dh) bits.
constexpr std::uint8_t kStopped = 0x01;
constexpr std::uint8_t kStop = 0x02;
constexpr std::uint8_t kWide = 0x04;  // voice control: 16-bit data
constexpr std::uint8_t kLoop = 0x08;
constexpr std::uint8_t kBidirectional = 0x10;
constexpr std::uint8_t kBackward = 0x40;

// Interrupt status (+6) bits.
constexpr std::uint8_t kStatusTimer1 = 0x04;
constexpr std::uint8_t kStatusTimer2 = 0x08;

// Reset register (4Ch) bits.
constexpr std::uint8_t kResetRun = 0x01;
constexpr std::uint8_t kResetOutput = 0x02;
constexpr std::uint8_t kResetIrq = 0x04;

constexpr std::uint8_t kMixLineOutOff = 0x02;
constexpr std::uint8_t kMixIrqLatch = 0x40;

constexpr std::array<std::uint16_t, 4> kRampEvery = {1, 8, 64, 512};
constexpr std::array<int, 8> kLatchLine = {0, 2, 5, 3, 7, 11, 12, 15};

struct Voice {
  std::uint8_t control = kStopped | kStop;
  std::uint16_t fc = 0;
  std::uint32_t start = 0;  // 1/1024 sample units
  std::uint32_t end = 0;
  std::uint32_t pos = 0;
  std::uint8_t rampRate = 0;
  std::uint8_t rampStart = 0;
  std::uint8_t rampEnd = 0;
  std::uint8_t rampControl = kStopped | kStop;
  std::uint16_t volume = 0;  // 12-bit logarithmic
  std::uint8_t pan = 7;
  std::uint16_t rampCounter = 0;
};

struct Card {
  bool present = false;
  std::uint16_t port = 0x240;
  ZeroedBytes dram;  // kDramBytes and kDramSlack
  std::array<Voice, kVoiceCount> voices{};

  std::uint8_t voiceSelect = 0;
  std::uint8_t registerSelect = 0;
  std::uint8_t dataLow = 0;
  std::uint32_t dramAddress = 0;  // 24 bits as written; the DRAM uses 20
  std::uint8_t dmaControl = 0;
  std::uint8_t timerControl = 0;  // 45h
  std::uint8_t timer1Count = 0;
  std::uint8_t timer2Count = 0;
  std::uint8_t sampling = 0;
  std::uint8_t reset = 0;
  int activeVoices = kMinActiveVoices;
  std::uint8_t mixControl = 0x03;  // line in and line out off at power-on
  std::uint8_t irqLatch = 0;
  std::uint8_t dmaLatch = 0;
  std::uint8_t registerControl = 0;
  std::uint8_t adlibSelect = 0;
  std::uint8_t status = 0;
  bool timer1Running = false;
  bool timer2Running = false;
  // Whether every active voice is stopped, its ramp too, at volume 0 (Quiet): worked out
  // when a DRAM write asks, after the voices changed.
  bool silent = true;
  bool silentKnown = true;
  EventId timer1Event = 0;
  EventId timer2Event = 0;

  // Output frame k of the current rate is due at anchor + k x periodFs.
  Nanos anchor = 0;
  std::uint64_t periodFs = kMinActiveVoices * kVoiceSlotFs;
  std::uint64_t rendered = 0;  // frames since the anchor already computed
  Nanos nextDue = 0;  // when frame `rendered` falls due (0: to be worked out)
  std::vector<float> pending;  // stereo frames not yet handed out
  Nanos pendingStart = 0;
  EventId flushEvent = 0;
  std::vector<float> scratch;  // stereo frames rendered while the output is off
};

Card card;

// Linear gain of each 12-bit volume, with the scale from interpolated samples (x1024, 8-bit)
// to full scale 1.0 folded in; pan gains by pan position.
struct Tables {
  std::array<float, 4096> gain{};
  std::array<float, 16> left{};
  std::array<float, 16> right{};
  Tables() {
    for (int v = 1; v < 4096; ++v) {
      // (256 + mantissa) x 2^exponent / 2^24, exact in a double (and cheaper than ldexp,
      // at program start).
      const double amplitude = (256.0 + (v & 0xFF)) * static_cast<double>(1u << (v >> 8)) / 16777216.0;
      gain[v] = static_cast<float>(amplitude / (128.0 * 1024.0));
    }
    const double quarter = std::acos(0.0);
    for (int p = 0; p < 16; ++p) {
      left[p] = static_cast<float>(std::cos(quarter * p / 15.0));
      right[p] = static_cast<float>(std::sin(quarter * p / 15.0));
    }
  }
};
const Tables tables;

__extension__ typedef unsigned __int128 Wide;

Nanos FrameTime(std::uint64_t k) {
  return card.anchor + static_cast<Nanos>(static_cast<Wide>(k) * card.periodFs / kFsPerNs);
}

// Number of frames of the current rate due at or before `when`.
std::uint64_t FramesDueBy(Nanos when) {
  if (when < card.anchor) return 0;
  const Wide span = static_cast<Wide>(when - card.anchor + 1) * kFsPerNs - 1;
  return static_cast<std::uint64_t>(span / card.periodFs) + 1;
}

bool OutputOn() {
  return (card.reset & (kResetRun | kResetOutput)) == (kResetRun | kResetOutput) &&
         (card.mixControl & kMixLineOutOff) == 0;
}

// Whether no active voice can sound, whatever the DRAM holds: each one stopped, its ramp
// stopped, its volume 0.
bool Quiet() {
  for (int i = 0; i < card.activeVoices; ++i) {
    const Voice& v = card.voices[i];
    if ((v.control & (kStopped | kStop)) == 0 || (v.rampControl & (kStopped | kStop)) == 0 || v.volume != 0) {
      return false;
    }
  }
  return true;
}

void Flush() {
  if (card.pending.empty()) return;
  AudioBlock block;
  block.start = card.pendingStart;
  block.rate = static_cast<std::uint32_t>(std::lround(1e15 / static_cast<double>(card.periodFs)));
  block.rateNumerator = kFsPerNs * static_cast<std::uint64_t>(kSecond);
  block.rateDenominator = card.periodFs;
  block.format = SampleFormat::F32Stereo;
  block.data = card.pending.data();
  block.frames = card.pending.size() / 2;
  WriteAudio(block);
  card.pending.clear();
}

// The interpolated sample at a position, x1024. The DRAM holds a copy of its first byte
// after its last, so the pair at the last address reads without wrapping.
inline int SampleAt(const std::uint8_t* dram, std::uint32_t pos) {
  const std::uint32_t address = (pos >> kFractionBits) & kDramMask;
  const int s0 = static_cast<std::int8_t>(dram[address]);
  const int s1 = static_cast<std::int8_t>(dram[address + 1]);
  return s0 * 1024 + (s1 - s0) * static_cast<int>(pos & kFractionMask);
}

// The DRAM byte of point `point` of 16-bit data: its bank, then two bytes per word.
inline std::uint32_t WideAddress(std::uint32_t point) { return (point & 0xC0000) | ((point << 1) & 0x3FFFE); }

inline int WordAt(const std::uint8_t* dram, std::uint32_t address) {
  return static_cast<std::int16_t>(dram[address] | dram[address + 1] << 8);
}

// The interpolated 16-bit sample at a position, x1024; the next point is the next word in
// the bank.
inline int WideSampleAt(const std::uint8_t* dram, std::uint32_t pos) {
  const std::uint32_t point = (pos >> kFractionBits) & kDramMask;
  const int s0 = WordAt(dram, WideAddress(point));
  const int s1 = WordAt(dram, WideAddress(point + 1));
  return s0 * 1024 + (s1 - s0) * static_cast<int>(pos & kFractionMask);
}

// A voice's interpolated sample at a position, in the 8-bit range (x1024).
inline float VoiceSampleAt(const std::uint8_t* dram, std::uint32_t pos, bool wide) {
  return wide ? static_cast<float>(WideSampleAt(dram, pos)) * (1.0f / 256.0f) : static_cast<float>(SampleAt(dram, pos));
}

void PokeDram(std::uint32_t address, std::uint8_t value) {
  address &= kDramMask;
  card.dram[address] = value;
  if (address == 0) card.dram[kDramBytes] = value;
}

// One step of the volume ramp; stops at (or loops between) its bounds.
void StepRamp(Voice& v) {
  if (++v.rampCounter < kRampEvery[v.rampRate >> 6]) return;
  v.rampCounter = 0;
  const int step = v.rampRate & 0x3F;
  const int low = v.rampStart << 4;
  const int high = v.rampEnd << 4;
  int volume = v.volume;
  int bound = -1;
  if ((v.rampControl & kBackward) == 0) {
    volume += step;
    if (volume >= high) bound = high;
  } else {
    volume -= step;
    if (volume <= low) bound = low;
  }
  if (bound < 0) {
    v.volume = static_cast<std::uint16_t>(volume);
    return;
  }
  if ((v.rampControl & kLoop) == 0) {
    v.volume = static_cast<std::uint16_t>(bound);
    v.rampControl |= kStopped;
  } else if ((v.rampControl & kBidirectional) != 0) {
    v.volume = static_cast<std::uint16_t>(bound);
    v.rampControl ^= kBackward;
  } else {
    v.volume = static_cast<std::uint16_t>(bound == high ? low : high);
  }
}

// Moves a running voice by its step; at its end it loops or stops.
void StepVoice(Voice& v) {
  if ((v.control & kBackward) == 0) {
    v.pos += v.fc;
    if (v.pos < v.end) return;
    if ((v.control & kLoop) == 0) {
      v.pos = v.end;
      v.control |= kStopped;
    } else if (v.end <= v.start) {
      v.pos = v.start;
    } else if ((v.control & kBidirectional) != 0) {
      const std::uint32_t over = v.pos - v.end;
      v.pos = over < v.end - v.start ? v.end - over : v.start;
      v.control |= kBackward;
    } else {
      v.pos = v.start + (v.pos - v.end) % (v.end - v.start);
    }
    return;
  }
  if (v.pos > v.start + std::uint32_t{v.fc}) {
    v.pos -= v.fc;
    return;
  }
  const std::uint32_t under = v.start + v.fc - v.pos;  // how far below the start
  if ((v.control & kLoop) == 0) {
    v.pos = v.start;
    v.control |= kStopped;
  } else if (v.end <= v.start) {
    v.pos = v.start;
  } else if ((v.control & kBidirectional) != 0) {
    v.pos = under < v.end - v.start ? v.start + under : v.end;
    v.control = static_cast<std::uint8_t>(v.control & ~kBackward);
  } else {
    v.pos = v.end - under % (v.end - v.start);
  }
}

// Frames a voice plays from its position before one reaches its end (or its start, going
// backwards), the frames only moving it on by its step; at most `limit`.
std::size_t FramesBeforeEnd(const Voice& v, std::size_t limit) {
  if ((v.control & kBackward) == 0) {
    if (v.pos >= v.end) return 0;
    return v.fc == 0 ? limit : std::min<std::size_t>(limit, (v.end - v.pos - 1) / v.fc);
  }
  if (v.pos <= v.start + std::uint32_t{v.fc}) return 0;
  return v.fc == 0 ? limit : std::min<std::size_t>(limit, (v.pos - v.start - 1) / v.fc);
}

// Adds `n` frames of a voice at a fixed volume from `pos`, `step` apart (an unsigned
// step that wraps for a voice going backwards), as one frame at a time would, into
// interleaved stereo frames.
std::uint32_t MixRun(std::uint32_t pos, std::uint32_t step, bool wide, float g, float pl, float pr, float* out,
                     std::size_t n) {
  const std::uint8_t* dram = card.dram.data();
  std::size_t k = 0;
#if defined(__SSE2__)
  // Four frames at a time: s0 x (1024 - f) + s1 x f, the same integers as SampleAt's and
  // WideSampleAt's, as one multiply-add of the point pair and the weights in 16-bit lanes,
  // then the same float products and sums as one frame at a time.
  {
    const __m128i fractionMask = _mm_set1_epi32(static_cast<int>(kFractionMask));
    const __m128i pairMask = _mm_set1_epi32(0xFFFF);
    const __m128i one = _mm_set1_epi32(1 << kFractionBits);
    const __m128i step4 = _mm_set1_epi32(static_cast<int>(4 * step));
    const __m128 gain = _mm_set1_ps(g);
    const __m128 wideScale = _mm_set1_ps(1.0f / 256.0f);
    const __m128 panLeft = _mm_set1_ps(pl);
    const __m128 panRight = _mm_set1_ps(pr);
    __m128i p = _mm_setr_epi32(static_cast<int>(pos), static_cast<int>(pos + step), static_cast<int>(pos + 2 * step),
                               static_cast<int>(pos + 3 * step));
    std::uint32_t at = pos;  // the scalar position of the group's first frame
    // One loop for each depth, so that the depth costs nothing per frame.
    auto groups = [&]<bool kWide>() {
    for (; k + 4 <= n; k += 4) {
      __m128i sampleLanes;
      if constexpr (kWide) {
        // Each point's word and the next point's (the next word in its bank), as a pair.
        // (Put together in registers: four stores and a load of them would wait on the
        // stores.)
        // The next point's word follows in memory, but for a bank's last word, whose next
        // is the bank's first.
        int pair[4];
        for (int j = 0; j < 4; ++j) {
          const std::uint32_t point = ((at + static_cast<std::uint32_t>(j) * step) >> kFractionBits) & kDramMask;
          std::uint32_t both;
          if ((point & 0x1FFFF) != 0x1FFFF) {
            std::memcpy(&both, dram + WideAddress(point), 4);
          } else {
            std::uint16_t first, second;
            std::memcpy(&first, dram + WideAddress(point), 2);
            std::memcpy(&second, dram + WideAddress(point + 1), 2);
            both = first | static_cast<std::uint32_t>(second) << 16;
          }
          pair[j] = static_cast<int>(both);
        }
        sampleLanes = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(pair[0]), _mm_cvtsi32_si128(pair[1])),
                                         _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair[2]), _mm_cvtsi32_si128(pair[3])));
      } else {
        // Four bytes from each address (the DRAM has slack after its end), of which the
        // first two are the pair, low byte first.
        std::int32_t word[4];
        for (int j = 0; j < 4; ++j) {
          std::memcpy(&word[j], dram + (((at + static_cast<std::uint32_t>(j) * step) >> kFractionBits) & kDramMask), 4);
        }
        const __m128i w = _mm_and_si128(
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(word[0]), _mm_cvtsi32_si128(word[1])),
                               _mm_unpacklo_epi32(_mm_cvtsi32_si128(word[2]), _mm_cvtsi32_si128(word[3]))),
            pairMask);
        const __m128i s0 = _mm_srai_epi16(_mm_slli_epi16(w, 8), 8);
        const __m128i s1 = _mm_srai_epi16(w, 8);
        sampleLanes = _mm_or_si128(s0, _mm_slli_epi32(s1, 16));
      }
      at += 4 * step;
      const __m128i f = _mm_and_si128(p, fractionMask);
      const __m128i weights = _mm_or_si128(_mm_sub_epi32(one, f), _mm_slli_epi32(f, 16));
      __m128 level = _mm_cvtepi32_ps(_mm_madd_epi16(sampleLanes, weights));
      if constexpr (kWide) level = _mm_mul_ps(level, wideScale);
      const __m128 s = _mm_mul_ps(level, gain);
      const __m128 l = _mm_mul_ps(s, panLeft);
      const __m128 r = _mm_mul_ps(s, panRight);
      float* o = out + 2 * k;
      _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(l, r)));
      _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(l, r)));
      p = _mm_add_epi32(p, step4);
    }
    };
    if (wide) {
      groups.template operator()<true>();
    } else {
      groups.template operator()<false>();
    }
    pos += static_cast<std::uint32_t>(k) * step;
  }
#endif
  for (; k < n; ++k) {
    const float s = VoiceSampleAt(dram, pos, wide) * g;
    out[2 * k] += s * pl;
    out[2 * k + 1] += s * pr;
    pos += step;
  }
  return pos;
}

// Steps a ramp that moves at every frame can take before one reaches its bound; at most
// `limit`. (A step of 0 never leaves its volume, and goes one frame at a time.)
std::size_t StepsBeforeBound(const Voice& v, std::size_t limit) {
  if (kRampEvery[v.rampRate >> 6] != 1) return 0;
  const int step = v.rampRate & 0x3F;
  if (step == 0) return 0;
  const int volume = v.volume;
  const int bound = (v.rampControl & kBackward) == 0 ? (v.rampEnd << 4) - volume : volume - (v.rampStart << 4);
  if (bound <= step) return 0;
  return std::min<std::size_t>(limit, static_cast<std::size_t>((bound - 1) / step));
}

// Adds `n` frames of a voice whose volume moves by `volumeStep` after each frame, as one
// frame at a time would; returns the position after them and leaves the volume there.
std::uint32_t MixRamp(Voice& v, std::uint32_t step, int volumeStep, float pl, float pr, float* out, std::size_t n) {
  const std::uint8_t* dram = card.dram.data();
  const bool wide = (v.control & kWide) != 0;
  std::uint32_t pos = v.pos;
  int volume = v.volume;
  for (std::size_t k = 0; k < n; ++k) {
    const float s = VoiceSampleAt(dram, pos, wide) * tables.gain[volume];
    out[2 * k] += s * pl;
    out[2 * k + 1] += s * pr;
    pos += step;
    volume += volumeStep;
  }
  v.volume = static_cast<std::uint16_t>(volume);
  return pos;
}

// Renders a voice in runs of frames over which nothing changes but its position (up to
// its next ramp step and its end), or but its position and its volume (a ramp moving at
// every frame, up to its bound and the voice's end). The frames where the volume reaches
// its bound or the voice its end go one at a time.
void RenderVoice(Voice& v, float* out, std::size_t frames) {
  const std::uint8_t* dram = card.dram.data();
  const float pl = tables.left[v.pan];
  const float pr = tables.right[v.pan];
  std::size_t i = 0;
  while (i < frames) {
    const bool wide = (v.control & kWide) != 0;
    const bool running = (v.control & (kStopped | kStop)) == 0;
    const bool ramping = (v.rampControl & (kStopped | kStop)) == 0;
    const float g = tables.gain[v.volume];
    if (!running && !ramping) {
      // Held: a constant level, often none at all.
      if (v.volume == 0) return;
      const float s = VoiceSampleAt(dram, v.pos, wide) * g;
      if (s == 0.0f) return;
      const float sl = s * pl;
      const float sr = s * pr;
      for (; i < frames; ++i) {
        out[2 * i] += sl;
        out[2 * i + 1] += sr;
      }
      return;
    }
    std::size_t n = std::min(frames - i, kBlockFrames);
    if (ramping) {
      const std::size_t every = kRampEvery[v.rampRate >> 6];
      n = std::min<std::size_t>(n, v.rampCounter + 1u < every ? every - v.rampCounter - 1u : 0u);
    }
    if (running) n = FramesBeforeEnd(v, n);
    // The voice's step as an unsigned one that wraps when it goes backwards; 0 when held.
    const std::uint32_t step = !running ? 0u : (v.control & kBackward) == 0 ? v.fc : 0u - v.fc;
    if (n == 0 && ramping) {
      std::size_t m = StepsBeforeBound(v, std::min(frames - i, kBlockFrames));
      if (running) m = FramesBeforeEnd(v, m);
      if (m > 0) {
        const int volumeStep = (v.rampControl & kBackward) == 0 ? (v.rampRate & 0x3F) : -(v.rampRate & 0x3F);
        v.pos = MixRamp(v, step, volumeStep, pl, pr, out + 2 * i, m);
        v.rampCounter = 0;  // a ramp of this rate steps at every frame, whatever it counted
        i += m;
        continue;
      }
    }
    if (n > 0) {
      v.pos = MixRun(v.pos, step, wide, g, pl, pr, out + 2 * i, n);
      if (ramping) v.rampCounter = static_cast<std::uint16_t>(v.rampCounter + n);
      i += n;
      continue;
    }
    const float s = VoiceSampleAt(dram, v.pos, wide) * g;
    out[2 * i] += s * pl;
    out[2 * i + 1] += s * pr;
    if (ramping) StepRamp(v);
    if (running) StepVoice(v);
    ++i;
  }
}

// Computes `frames` frames starting at frame index `first` of the current rate, at most
// as many as the pending block has room for: they are mixed in place at its end.
void Render(std::uint64_t first, std::size_t frames) {
  const bool output = OutputOn();
  float* out = card.scratch.data();
  if (output) {
    if (card.pending.empty()) card.pendingStart = FrameTime(first);
    const std::size_t have = card.pending.size();
    card.pending.resize(have + frames * 2);
    out = card.pending.data() + have;
  } else {
    std::fill(out, out + frames * 2, 0.0f);
  }
  if ((card.reset & kResetRun) != 0) {
    for (int v = 0; v < card.activeVoices; ++v) RenderVoice(card.voices[v], out, frames);
  }
  if (output && card.pending.size() >= kBlockFrames * 2) Flush();
}

// Brings the voices and the output up to the present.
void Sync() {
  // Most port accesses come between two frames: nothing to render then.
  if (Now() < card.nextDue) return;
  const std::uint64_t due = FramesDueBy(Now());
  while (card.rendered < due) {
    const std::size_t room = OutputOn() ? kBlockFrames - card.pending.size() / 2 : kBlockFrames;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(due - card.rendered, room));
    Render(card.rendered, n);
    card.rendered += n;
  }
  card.nextDue = FrameTime(card.rendered);
  card.silentKnown = false;  // voices end and ramps stop as they play
}

void FlushEvent(void*, std::uint64_t) {
  Sync();
  Flush();
  card.flushEvent = Schedule(Now() + kFlushInterval, FlushEvent, nullptr);
}

void SetActiveVoices(int n) {
  n = std::clamp(n, kMinActiveVoices, kVoiceCount);
  if (n == card.activeVoices) return;
  Flush();
  // The new rate's first frame takes the place of the old rate's next one.
  card.anchor = FrameTime(card.rendered);
  card.rendered = 0;
  card.nextDue = 0;
  card.activeVoices = n;
  card.periodFs = static_cast<std::uint64_t>(n) * kVoiceSlotFs;
}

int IrqLine() { return kLatchLine[card.irqLatch & 7]; }

void SetStatus(std::uint8_t bits) {
  const std::uint8_t before = card.status;
  card.status |= bits;
  if (before == 0 && card.status != 0 && (card.reset & kResetIrq) != 0 && IrqLine() != 0) {
    RaiseIrq(IrqLine());
  }
}

void ScheduleTimer(int which);

// The timers raise their flags without the voices: rendering waits for what needs it.
void TimerEvent(void*, std::uint64_t which) {
  if (which == 1) {
    if ((card.timerControl & 0x04) != 0) SetStatus(kStatusTimer1);
  } else {
    if ((card.timerControl & 0x08) != 0) SetStatus(kStatusTimer2);
  }
  ScheduleTimer(static_cast<int>(which));
}

void ScheduleTimer(int which) {
  if (which == 1) {
    const Nanos period = (256 - card.timer1Count) * kTimer1Unit;
    card.timer1Event = Schedule(Now() + period, TimerEvent, nullptr, 1);
  } else {
    const Nanos period = (256 - card.timer2Count) * kTimer2Unit;
    card.timer2Event = Schedule(Now() + period, TimerEvent, nullptr, 2);
  }
}

void StopTimers() {
  Cancel(card.timer1Event);
  Cancel(card.timer2Event);
  card.timer1Event = card.timer2Event = 0;
  card.timer1Running = card.timer2Running = false;
}

void TimerData(std::uint8_t value) {
  if ((value & 0x80) != 0) {
    card.status = static_cast<std::uint8_t>(card.status & ~(kStatusTimer1 | kStatusTimer2));
    return;
  }
  const bool t1 = (value & 1) != 0;
  const bool t2 = (value & 2) != 0;
  if (t1 && !card.timer1Running) ScheduleTimer(1);
  if (!t1 && card.timer1Running) Cancel(card.timer1Event);
  if (t2 && !card.timer2Running) ScheduleTimer(2);
  if (!t2 && card.timer2Running) Cancel(card.timer2Event);
  card.timer1Running = t1;
  card.timer2Running = t2;
}

// Reset register 4Ch = 0: every voice stopped and silent, timers off.
void ResetChip() {
  for (Voice& v : card.voices) v = Voice{};
  StopTimers();
  card.timerControl = 0;
  card.status = 0;
  card.dmaControl = 0;
  card.sampling = 0;
  SetActiveVoices(kMinActiveVoices);
}

std::uint32_t WithHigh(std::uint32_t pos, std::uint16_t word) {
  return (static_cast<std::uint32_t>(word & 0x1FFF) << 17) | (pos & 0x1FFFF);
}
std::uint32_t WithLow(std::uint32_t pos, std::uint16_t word) {
  return (pos & ~0x1FFFFu) | (static_cast<std::uint32_t>(word) << 1);
}
std::uint16_t HighOf(std::uint32_t pos) { return static_cast<std::uint16_t>((pos >> 17) & 0x1FFF); }
std::uint16_t LowOf(std::uint32_t pos) { return static_cast<std::uint16_t>(pos >> 1); }

void WriteRegister(std::uint8_t high) {
  Voice& v = card.voices[card.voiceSelect];
  const auto word = static_cast<std::uint16_t>(card.dataLow | (high << 8));
  const bool outputWasOn = OutputOn();
  switch (card.registerSelect) {
    case 0x00:
      v.control = static_cast<std::uint8_t>(high & 0x7F);
      if ((high & kStop) != 0) v.control |= kStopped;
      break;
    case 0x01: v.fc = word; break;
    case 0x02: v.start = WithHigh(v.start, word); break;
    case 0x03: v.start = WithLow(v.start, word); break;
    case 0x04: v.end = WithHigh(v.end, word); break;
    case 0x05: v.end = WithLow(v.end, word); break;
    case 0x06: v.rampRate = high; break;
    case 0x07: v.rampStart = high; break;
    case 0x08: v.rampEnd = high; break;
    case 0x09: v.volume = static_cast<std::uint16_t>(word >> 4); break;
    case 0x0A: v.pos = WithHigh(v.pos, word); break;
    case 0x0B: v.pos = WithLow(v.pos, word); break;
    case 0x0C: v.pan = high & 0x0F; break;
    case 0x0D:
      v.rampControl = static_cast<std::uint8_t>(high & 0x7F);
      if ((high & kStop) != 0) v.rampControl |= kStopped;
      break;
    case 0x0E: SetActiveVoices((high & 0x1F) + 1); break;
    case 0x41: card.dmaControl = high; break;
    case 0x43: card.dramAddress = (card.dramAddress & 0xFF0000u) | word; break;
    case 0x44: card.dramAddress = (card.dramAddress & 0xFFFFu) | (std::uint32_t{high} << 16); break;
    case 0x45:
      card.timerControl = high;
      // Turning a timer's interrupt off acknowledges it.
      if ((high & 0x04) == 0) card.status = static_cast<std::uint8_t>(card.status & ~kStatusTimer1);
      if ((high & 0x08) == 0) card.status = static_cast<std::uint8_t>(card.status & ~kStatusTimer2);
      break;
    case 0x46: card.timer1Count = high; break;
    case 0x47: card.timer2Count = high; break;
    case 0x49: card.sampling = high; break;
    case 0x4C:
      card.reset = high & 0x07;
      if ((high & kResetRun) == 0) ResetChip();
      break;
    default: break;
  }
  if (OutputOn() != outputWasOn) Flush();
  if (card.registerSelect <= 0x0E || card.registerSelect == 0x4C) card.silentKnown = false;
}

std::uint16_t ReadRegister() {
  const Voice& v = card.voices[card.voiceSelect];
  auto byte = [](std::uint8_t b) { return static_cast<std::uint16_t>(b << 8); };
  switch (card.registerSelect) {
    case 0x80: return byte(v.control);
    case 0x81: return v.fc;
    case 0x82: return HighOf(v.start);
    case 0x83: return LowOf(v.start);
    case 0x84: return HighOf(v.end);
    case 0x85: return LowOf(v.end);
    case 0x86: return byte(v.rampRate);
    case 0x87: return byte(v.rampStart);
    case 0x88: return byte(v.rampEnd);
    case 0x89: return static_cast<std::uint16_t>(v.volume << 4);
    case 0x8A: return HighOf(v.pos);
    case 0x8B: return LowOf(v.pos);
    case 0x8C: return byte(v.pan);
    case 0x8D: return byte(v.rampControl);
    case 0x8E: return byte(static_cast<std::uint8_t>(0xC0 | (card.activeVoices - 1)));
    case 0x8F: return byte(0xE0);  // no voice interrupt pending
    case 0x41: return byte(card.dmaControl);
    case 0x43: return static_cast<std::uint16_t>(card.dramAddress);
    case 0x44: return byte(static_cast<std::uint8_t>(card.dramAddress >> 16));
    case 0x45: return byte(card.timerControl);
    case 0x46: return byte(card.timer1Count);
    case 0x47: return byte(card.timer2Count);
    case 0x49: return byte(card.sampling);
    case 0x4C: return byte(card.reset);
    default: return 0xFFFF;
  }
}

// Rendering moves a running voice's position and stop bits on, and a ramping voice's
// volume and ramp bits: reading one of those needs the voices brought up to the present
// first. Nothing else that can be read changes as frames are rendered.
bool ReadsRenderedState(std::uint16_t offset) {
  if (offset != 0x104 && offset != 0x105) return false;
  const Voice& v = card.voices[card.voiceSelect];
  const bool running = (v.control & (kStopped | kStop)) == 0;
  const bool ramping = (v.rampControl & (kStopped | kStop)) == 0;
  switch (card.registerSelect) {
    case 0x80: case 0x8A: case 0x8B: return running;
    case 0x89: case 0x8D: return ramping;
    default: return false;
  }
}

// Whether a held voice's sound reads the DRAM byte at `address` (the pair of points at its
// position).
bool HeldVoiceReads(const Voice& v, std::uint32_t address) {
  const std::uint32_t at = (v.pos >> kFractionBits) & kDramMask;
  if ((v.control & kWide) == 0) return address == at || address == ((at + 1) & kDramMask);
  const std::uint32_t first = WideAddress(at);
  const std::uint32_t second = WideAddress(at + 1);
  return address == first || address == first + 1 || address == second || address == second + 1;
}

// Whether a write can change what frames sound like: the frames due before it must then be
// rendered first. Selects, the data latch, the DRAM address and the timers change nothing
// of the sound; a DRAM byte only when a voice may read it (a moving voice, or a held one
// at that byte with a level).
bool ChangesSound(std::uint16_t offset) {
  switch (offset) {
    case 0x000: return true;
    case 0x105: return card.registerSelect <= 0x0E || card.registerSelect == 0x4C;
    case 0x107: {
      if (!card.silentKnown) {
        card.silent = Quiet();
        card.silentKnown = true;
      }
      if (card.silent) return false;
      const std::uint32_t address = card.dramAddress & kDramMask;
      for (int i = 0; i < card.activeVoices; ++i) {
        const Voice& v = card.voices[i];
        if ((v.control & (kStopped | kStop)) == 0 || (v.rampControl & (kStopped | kStop)) == 0) return true;
        if (v.volume != 0 && HeldVoiceReads(v, address)) return true;
      }
      return false;
    }
    default: return false;
  }
}

std::uint8_t ReadPort(void*, std::uint16_t port) {
  if (Now() >= card.nextDue && ReadsRenderedState(static_cast<std::uint16_t>(port - card.port))) Sync();
  switch (static_cast<std::uint16_t>(port - card.port)) {
    case 0x006: return card.status;
    case 0x008: {  // the AdLib-compatible timer status
      std::uint8_t s = 0;
      if ((card.status & kStatusTimer1) != 0) s |= 0x40;
      if ((card.status & kStatusTimer2) != 0) s |= 0x20;
      return s != 0 ? static_cast<std::uint8_t>(s | 0x80) : 0;
    }
    case 0x100: return 0;
    case 0x102: return card.voiceSelect;
    case 0x103: return card.registerSelect;
    case 0x104: return static_cast<std::uint8_t>(ReadRegister());
    case 0x105: return static_cast<std::uint8_t>(ReadRegister() >> 8);
    case 0x107: return card.dram[card.dramAddress & kDramMask];
    default: return 0xFF;
  }
}

void WritePort(void*, std::uint16_t port, std::uint8_t value) {
  // Between two frames there is nothing to render either way.
  if (Now() >= card.nextDue && ChangesSound(static_cast<std::uint16_t>(port - card.port))) Sync();
  switch (static_cast<std::uint16_t>(port - card.port)) {
    case 0x000: {
      const bool outputWasOn = OutputOn();
      card.mixControl = value;
      if (OutputOn() != outputWasOn) Flush();
      break;
    }
    case 0x008: card.adlibSelect = value; break;
    case 0x009:
      if (card.adlibSelect == 4) TimerData(value);
      break;
    case 0x00B:
      if ((card.mixControl & kMixIrqLatch) != 0) {
        card.irqLatch = value;
      } else {
        card.dmaLatch = value;
      }
      break;
    case 0x00F: card.registerControl = value; break;
    case 0x102: card.voiceSelect = value & 0x1F; break;
    case 0x103: card.registerSelect = value; break;
    case 0x104: card.dataLow = value; break;
    case 0x105: WriteRegister(value); break;
    case 0x107: PokeDram(card.dramAddress, value); break;
    default: break;
  }
}

// The ports a driver touches at every voice update, each with a handler of its own: the
// same as ReadPort's and WritePort's cases, without the dispatch on the port.
void WriteVoiceSelect(void*, std::uint16_t, std::uint8_t value) { card.voiceSelect = value & 0x1F; }
void WriteRegisterSelect(void*, std::uint16_t, std::uint8_t value) { card.registerSelect = value; }
void WriteDataLow(void*, std::uint16_t, std::uint8_t value) { card.dataLow = value; }
void WriteDataHigh(void*, std::uint16_t, std::uint8_t value) {
  if (Now() >= card.nextDue && (card.registerSelect <= 0x0E || card.registerSelect == 0x4C)) Sync();
  WriteRegister(value);
}
std::uint8_t ReadVoiceSelect(void*, std::uint16_t) { return card.voiceSelect; }
std::uint8_t ReadRegisterSelect(void*, std::uint16_t) { return card.registerSelect; }
std::uint8_t ReadDataLow(void*, std::uint16_t) {
  if (Now() >= card.nextDue && ReadsRenderedState(0x104)) Sync();
  return static_cast<std::uint8_t>(ReadRegister());
}
std::uint8_t ReadDataHigh(void*, std::uint16_t) {
  if (Now() >= card.nextDue && ReadsRenderedState(0x105)) Sync();
  return static_cast<std::uint8_t>(ReadRegister() >> 8);
}

// A run of DRAM loads as the driver's accesses for each byte make them: the address's low
// word through register 43h (the high byte as the card holds it), then the byte to the
// DRAM port. Taken only while no voice can sound, so that no frame reads the bytes
// before their time.
bool WriteRun(void*, std::uint16_t port, std::uint32_t address, const std::uint8_t* data, std::size_t count) {
  if (static_cast<std::uint16_t>(port - card.port) != 0x107 || count == 0) return false;
  if (!card.silentKnown) {
    card.silent = Quiet();
    card.silentKnown = true;
  }
  if (!card.silent) return false;
  const std::uint32_t high = card.dramAddress & 0xFF0000u;
  std::size_t done = 0;
  while (done < count) {
    // Up to where the low word wraps: the bytes of one 64 KB step lie together.
    const std::uint32_t low = (address + static_cast<std::uint32_t>(done)) & 0xFFFFu;
    const std::size_t n = std::min<std::size_t>(count - done, 0x10000u - low);
    const std::uint32_t at = (high | low) & kDramMask;
    std::memcpy(card.dram.data() + at, data + done, n);
    if (at == 0) card.dram[kDramBytes] = card.dram[0];
    done += n;
  }
  const auto last = static_cast<std::uint16_t>(address + static_cast<std::uint32_t>(count) - 1);
  card.registerSelect = 0x43;
  card.dataLow = static_cast<std::uint8_t>(last);
  card.dramAddress = high | last;
  return true;
}

}  // namespace

UltraSoundCard UltraSoundCardFromEnv(std::string_view value) {
  UltraSoundCard settings;
  std::string s(value);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    fields.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  char* end = nullptr;
  unsigned long port = std::strtoul(fields[0].c_str(), &end, 16);
  if (fields[0].empty() || *end != '\0' || port < 0x210 || port > 0x270 || (port & 0xF) != 0) return settings;
  settings.present = true;
  settings.port = static_cast<std::uint16_t>(port);
  settings.irq = 0;
  if (fields.size() >= 4) {
    unsigned long irq = std::strtoul(fields[3].c_str(), &end, 10);
    if (!fields[3].empty() && *end == '\0' && irq <= 15) settings.irq = static_cast<std::uint8_t>(irq);
  }
  return settings;
}

void ResetUltraSoundCard(const UltraSoundCard& config) {
  std::vector<float> scratch = std::move(card.scratch);
  std::vector<float> pending = std::move(card.pending);
  card = Card{};
  if (!config.present) return;
  card.present = true;
  card.port = config.port;
  card.dram = ZeroedBytes(kDramBytes + kDramSlack);
  card.scratch = std::move(scratch);
  card.scratch.resize(kBlockFrames * 2);
  card.pending = std::move(pending);
  card.pending.clear();
  card.pending.reserve(kBlockFrames * 2);
  card.anchor = Now();
  RegisterPorts(card.port, 0x10, ReadPort, WritePort, nullptr);
  RegisterPorts(static_cast<std::uint16_t>(card.port + 0x100), 8, ReadPort, WritePort, nullptr);
  RegisterPorts(static_cast<std::uint16_t>(card.port + 0x102), 1, ReadVoiceSelect, WriteVoiceSelect, nullptr);
  RegisterPorts(static_cast<std::uint16_t>(card.port + 0x103), 1, ReadRegisterSelect, WriteRegisterSelect, nullptr);
  RegisterPorts(static_cast<std::uint16_t>(card.port + 0x104), 1, ReadDataLow, WriteDataLow, nullptr);
  RegisterPorts(static_cast<std::uint16_t>(card.port + 0x105), 1, ReadDataHigh, WriteDataHigh, nullptr);
  RegisterPortRun(static_cast<std::uint16_t>(card.port + 0x107), WriteRun);
  card.flushEvent = Schedule(Now() + kFlushInterval, FlushEvent, nullptr);
}

void FlushUltraSound() {
  if (!card.present) return;
  Sync();
  Flush();
}

double UltraSoundOutputRate() {
  return card.present ? 1e15 / static_cast<double>(card.periodFs) : 0.0;
}

int UltraSoundActiveVoices() { return card.present ? card.activeVoices : 0; }

}  // namespace pc
