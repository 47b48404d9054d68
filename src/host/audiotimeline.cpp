#include "host/audiotimeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace host {
namespace {

// Index of the first output frame at or after `time`.
std::int64_t FirstFrameAt(pc::Nanos time, std::uint32_t rate) {
  // time * rate stays far inside 64 bits for any run shorter than a few years.
  std::int64_t scaled = time * static_cast<std::int64_t>(rate);
  return (scaled + pc::kSecond - 1) / pc::kSecond;
}

// Left and right of input frame i as 16-bit values.
void Sample(const pc::AudioBlock& b, std::size_t i, std::int32_t& left, std::int32_t& right) {
  switch (b.format) {
    case pc::SampleFormat::U8Mono: {
      const auto* p = static_cast<const std::uint8_t*>(b.data);
      left = right = (static_cast<std::int32_t>(p[i]) - 128) * 256;
      return;
    }
    case pc::SampleFormat::S16Mono: {
      const auto* p = static_cast<const std::int16_t*>(b.data);
      left = right = p[i];
      return;
    }
    case pc::SampleFormat::S16Stereo: {
      const auto* p = static_cast<const std::int16_t*>(b.data);
      left = p[i * 2];
      right = p[i * 2 + 1];
      return;
    }
  }
  left = right = 0;
}

// The same-rate case for one sample format: `count` output frames from input frame i on,
// all at the fraction f16 (16.16) between an input frame and the next.
template <typename SampleFn>
void AddSameRate(std::int32_t* out, std::size_t count, std::size_t i, std::size_t frames, std::int32_t f16, bool exact,
                 SampleFn sample) {
  for (std::size_t k = 0; k < count; ++k, ++i, out += 2) {
    std::int32_t l0, r0;
    sample(i, l0, r0);
    if (exact) {
      out[0] += l0;
      out[1] += r0;
      continue;
    }
    std::int32_t l1 = l0, r1 = r0;  // the last sample holds to the block's end
    if (i + 1 < frames) sample(i + 1, l1, r1);
    // A full swing (65535) times the fraction needs more than 32 bits.
    out[0] += l0 + static_cast<std::int32_t>((std::int64_t{l1 - l0} * f16 + 32768) >> 16);
    out[1] += r0 + static_cast<std::int32_t>((std::int64_t{r1 - r0} * f16 + 32768) >> 16);
  }
}

}  // namespace

AudioTimeline::AudioTimeline(std::uint32_t rate, Sink sink) : rate_(rate), sink_(std::move(sink)) {}

void AudioTimeline::Add(const pc::AudioBlock& block) {
  if (block.frames == 0 || block.rate == 0 || block.data == nullptr) return;
  if (block.format == pc::SampleFormat::S16Stereo) sawStereo_ = true;
  // The block covers [start, start + frames / rate); output frame n lies at n / rate_.
  const pc::Nanos start = block.start;
  const pc::Nanos end = start + static_cast<pc::Nanos>(
                                    std::ceil(static_cast<double>(block.frames) * pc::kSecond / block.rate));
  std::int64_t first = std::max(FirstFrameAt(start, rate_), base_);
  std::int64_t last = FirstFrameAt(end, rate_);  // exclusive, or one more
  const double inPerScaled = static_cast<double>(block.rate) / (static_cast<double>(rate_) * pc::kSecond);
  const std::int64_t startScaled = start * static_cast<std::int64_t>(rate_);
  if (block.rate == rate_ && last > first) {
    // Same rate: every output frame is one input frame on, so the fraction is the same
    // for the whole block; at a fraction of 0 the samples are taken as they are.
    double pos0 = static_cast<double>(first * pc::kSecond - startScaled) * inPerScaled;
    if (pos0 < 0) pos0 = 0;
    std::size_t i = static_cast<std::size_t>(pos0);
    const double frac = pos0 - static_cast<double>(i);
    // The fraction in 16.16 fixed point: the same for every frame of the block.
    const auto f16 = static_cast<std::int32_t>(std::lround(frac * 65536.0));
    const bool exact = f16 == 0;
    if (i >= block.frames) return;
    last = std::min<std::int64_t>(last, first + static_cast<std::int64_t>(block.frames - i));
    std::size_t need = static_cast<std::size_t>(last - base_) * 2;
    if (pending_.size() < need) pending_.resize(need, 0);
    std::int32_t* out = pending_.data() + static_cast<std::size_t>(first - base_) * 2;
    const auto count = static_cast<std::size_t>(last - first);
    switch (block.format) {
      case pc::SampleFormat::U8Mono: {
        const auto* p = static_cast<const std::uint8_t*>(block.data);
        AddSameRate(out, count, i, block.frames, f16, exact, [p](std::size_t k, std::int32_t& l, std::int32_t& r) {
          l = r = (static_cast<std::int32_t>(p[k]) - 128) * 256;
        });
        break;
      }
      case pc::SampleFormat::S16Mono: {
        const auto* p = static_cast<const std::int16_t*>(block.data);
        AddSameRate(out, count, i, block.frames, f16, exact,
                    [p](std::size_t k, std::int32_t& l, std::int32_t& r) { l = r = p[k]; });
        break;
      }
      case pc::SampleFormat::S16Stereo: {
        const auto* p = static_cast<const std::int16_t*>(block.data);
        AddSameRate(out, count, i, block.frames, f16, exact, [p](std::size_t k, std::int32_t& l, std::int32_t& r) {
          l = p[k * 2];
          r = p[k * 2 + 1];
        });
        break;
      }
    }
    return;
  }
  for (std::int64_t n = first; n < last; ++n) {
    // Position of output frame n in input frames from the block's start.
    double pos = static_cast<double>(n * pc::kSecond - startScaled) * inPerScaled;
    if (pos < 0) pos = 0;
    std::size_t i = static_cast<std::size_t>(pos);
    if (i >= block.frames) break;
    double frac = pos - static_cast<double>(i);
    std::int32_t l0, r0, l1, r1;
    Sample(block, i, l0, r0);
    if (i + 1 < block.frames) {
      Sample(block, i + 1, l1, r1);
    } else {
      l1 = l0;  // the last sample holds to the block's end
      r1 = r0;
    }
    std::size_t at = static_cast<std::size_t>(n - base_) * 2;
    if (pending_.size() < at + 2) pending_.resize(at + 2, 0);
    pending_[at] += static_cast<std::int32_t>(std::lround(l0 + (l1 - l0) * frac));
    pending_[at + 1] += static_cast<std::int32_t>(std::lround(r0 + (r1 - r0) * frac));
  }
}

void AudioTimeline::Emit(std::int64_t end) {
  if (end <= base_) return;
  std::size_t frames = static_cast<std::size_t>(end - base_);
  if (pending_.size() < frames * 2) pending_.resize(frames * 2, 0);
  std::vector<std::int16_t> out(frames * 2);
  for (std::size_t i = 0; i < frames * 2; ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp(pending_[i], -32768, 32767));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * 2));
  base_ = end;
  if (sink_) sink_(out.data(), frames);
}

void AudioTimeline::Flush(pc::Nanos until) {
  if (until <= 0) return;
  // Only frames already covered by blocks, or silence between them, are final.
  std::int64_t end = FirstFrameAt(until, rate_);
  Emit(end);
}

void AudioTimeline::Finish(pc::Nanos until) {
  std::int64_t end = std::max(base_ + static_cast<std::int64_t>(pending_.size() / 2), FirstFrameAt(until, rate_));
  Emit(end);
}

}  // namespace host
