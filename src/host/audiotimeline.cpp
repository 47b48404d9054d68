#include "host/audiotimeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/pcm.h"
#include "host/stereo.h"

namespace host {
namespace {

// Index of the first output frame at or after `time`.
std::int64_t FirstFrameAt(pc::Nanos time, std::uint32_t rate) {
  // time * rate stays far inside 64 bits for any run shorter than a few years.
  std::int64_t scaled = time * static_cast<std::int64_t>(rate);
  return scaled >= 0 ? (scaled + pc::kSecond - 1) / pc::kSecond : -((-scaled) / pc::kSecond);
}

}  // namespace

AudioTimeline::AudioTimeline(std::uint32_t rate, Sink sink, double gainDb)
    : rate_(rate), sink_(std::move(sink)), gain_(GainFactor(gainDb)) {}

AudioTimeline::~AudioTimeline() = default;

AudioTimeline::Stream& AudioTimeline::StreamFor(const pc::AudioBlock& block) {
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    Stream& s = **it;
    if (s.format != block.format || s.rate != pc::ExactRate(block)) continue;
    if (block.start >= s.end - kHoldGap && block.start <= s.end + kHoldGap) return s;
    EndStream(s);
    break;
  }
  auto s = std::make_unique<Stream>();
  s->format = block.format;
  s->rate = pc::ExactRate(block);
  s->anchorTime = block.start;
  // It begins where its start falls on the output as placed so far.
  s->anchorFrame = static_cast<std::int64_t>(std::llround(FramePosition(block.start)));
  s->end = block.start;
  s->resampler = std::make_unique<Resampler>(s->rate, rate_);
  // A run's length in the card's frames, at its rate to a thousandth of a hertz: a clock a
  // hair off its rate (a period in whole femtoseconds) adds no frame.
  ownRate_ = s->resampler->OneForOne() ? std::round(s->rate * 1000) / 1000 : rate_;
  streams_.push_back(std::move(s));
  return *streams_.back();
}

template <typename MixFn>
void AudioTimeline::Pend(std::int64_t first, std::int64_t made, MixFn mix) {
  const std::int64_t skip = std::max<std::int64_t>(0, base_ - first);
  if (skip >= made) return;
  const auto at = static_cast<std::size_t>(first + skip - base_) * 2;
  const auto n = static_cast<std::size_t>(made - skip) * 2;
  const std::size_t had = pending_.size();
  if (had < at + n) pending_.resize(at + n);
  float* p = pending_.data();
  // Silence up to these frames; they are added where frames were pending, and written
  // (as if over silence) beyond.
  if (at > had) std::fill(p + had, p + at, 0.0f);
  const std::size_t added = at < had ? std::min(n, had - at) : 0;
  const auto from = static_cast<std::size_t>(skip);
  if (added > 0) mix(from, added / 2, p + at, false);
  if (added < n) mix(from + added / 2, (n - added) / 2, p + at + added, true);
}

void AudioTimeline::Place(Stream& s, const float* frames, std::size_t count) {
  // A stream at the timeline's rate is added as it comes; any other goes through the
  // resampler first.
  const float* placed = frames;
  auto made = static_cast<std::int64_t>(count);
  if (count > 0) {
    if (!s.resampler->OneForOne()) {
      out_.clear();
      s.resampler->Put(frames, count, out_);
      placed = out_.data();
      made = static_cast<std::int64_t>(out_.size() / 2);
    }
    s.inFrames += static_cast<std::int64_t>(count);
    s.last[0] = frames[2 * count - 2];
    s.last[1] = frames[2 * count - 1];
  } else {
    out_.clear();
    s.resampler->Drain(out_);
    placed = out_.data();
    made = static_cast<std::int64_t>(out_.size() / 2);
  }
  const std::int64_t first = s.anchorFrame + s.outFrames;
  s.outFrames += made;
  Pend(first, made, [placed](std::size_t from, std::size_t n, float* to, bool over) {
    const float* x = placed + from * 2;
    if (over) {
      for (std::size_t i = 0; i < n * 2; ++i) to[i] = 0.0f + x[i];
    } else {
      for (std::size_t i = 0; i < n * 2; ++i) to[i] += x[i];
    }
  });
}

void AudioTimeline::EndStream(Stream& s) {
  Place(s, nullptr, 0);
  streams_.erase(std::find_if(streams_.begin(), streams_.end(), [&](const auto& p) { return p.get() == &s; }));
}

void AudioTimeline::Add(const pc::AudioBlock& block) {
  if (block.frames == 0 || block.rate == 0 || block.data == nullptr) return;
  if (pc::IsStereo(block.format)) sawStereo_ = true;
  Stream& s = StreamFor(block);
  const double exact = s.rate;
  // Where the block's first frame falls in the stream by its time at the card's exact
  // rate, against where the frames so far have brought it: a whole frame apart is held,
  // or left out.
  const double due = static_cast<double>(block.start - s.anchorTime) * exact / static_cast<double>(pc::kSecond);
  const auto behind = static_cast<std::int64_t>(std::floor(due - static_cast<double>(s.inFrames)));
  std::size_t from = 0;
  if (behind >= 1) {
    std::vector<float> hold(static_cast<std::size_t>(behind) * 2);
    for (std::size_t i = 0; i < hold.size(); i += 2) {
      hold[i] = s.last[0];
      hold[i + 1] = s.last[1];
    }
    Place(s, hold.data(), static_cast<std::size_t>(behind));
  } else {
    const auto ahead = static_cast<std::int64_t>(std::floor(static_cast<double>(s.inFrames) - due));
    if (ahead >= 1) from = std::min(block.frames, static_cast<std::size_t>(ahead));
  }
  // A stream passed one for one gives one output frame per frame of the card; a
  // resampled one covers the card's time at the timeline's rate.
  const bool oneForOne = s.resampler->OneForOne();
  const double frame = static_cast<double>(s.anchorFrame) +
                       (oneForOne ? static_cast<double>(s.outFrames) : static_cast<double>(s.inFrames) * rate_ / exact);
  const auto at = block.start + static_cast<pc::Nanos>(std::llround(static_cast<double>(from) * pc::kSecond / exact));
  if (placements_.empty() || at >= placements_.back().time) placements_.push_back({at, frame});
  if (oneForOne) {
    // Straight from the block's own samples: one output frame for each.
    const std::size_t count = block.frames - from;
    if (count > 0) {
      const std::int64_t first = s.anchorFrame + s.outFrames;
      s.inFrames += static_cast<std::int64_t>(count);
      s.outFrames += static_cast<std::int64_t>(count);
      s.last[0] = s.last[1] = 0.0f;
      MixBlockFrames(block, block.frames - 1, 1, s.last, false);
      Pend(first, static_cast<std::int64_t>(count), [&block, from](std::size_t skip, std::size_t n, float* to, bool over) {
        MixBlockFrames(block, from + skip, n, to, over);
      });
    }
  } else {
    BlockToStereo(block, in_);
    Place(s, in_.data() + from * 2, block.frames - from);
  }
  const auto length = static_cast<pc::Nanos>(std::llround(static_cast<double>(block.frames) * pc::kSecond / exact));
  s.end = block.start + length;
  longestBlock_ = std::max(longestBlock_, length);
}

void AudioTimeline::SetGain(double gainDb) { gain_ = GainFactor(gainDb); }

void AudioTimeline::Emit(std::int64_t end) {
  if (end <= base_) return;
  const auto frames = static_cast<std::size_t>(end - base_);
  if (pending_.size() < frames * 2) pending_.resize(frames * 2, 0.0f);
  pcm_.resize(frames * 2);
  for (std::size_t i = 0; i < frames * 2; ++i) peak_ = std::max(peak_, std::fabs(pending_[i]));
  ToPcm16(pending_.data(), pcm_.data(), frames * 2, gain_);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * 2));
  base_ = end;
  if (sink_) sink_(pcm_.data(), frames);
}

const AudioTimeline::Placement* AudioTimeline::PlacementAt(pc::Nanos t) const {
  auto it = std::upper_bound(placements_.begin(), placements_.end(), t,
                             [](pc::Nanos v, const Placement& p) { return v < p.time; });
  return it == placements_.begin() ? nullptr : &*std::prev(it);
}

double AudioTimeline::FramePosition(pc::Nanos t) const {
  const Placement* p = PlacementAt(t);
  if (p == nullptr) return static_cast<double>(t) * rate_ / static_cast<double>(pc::kSecond);
  return p->frame + static_cast<double>(t - p->time) * rate_ / static_cast<double>(pc::kSecond);
}

std::int64_t AudioTimeline::FrameAt(pc::Nanos t) const {
  if (PlacementAt(t) == nullptr) return FirstFrameAt(t, rate_);
  // A frame a hair before `t` by rounding is still before it.
  return static_cast<std::int64_t>(std::ceil(FramePosition(t) - 1e-6));
}

void AudioTimeline::Flush(pc::Nanos until) {
  if (until <= 0) return;
  // Only frames already covered by blocks, or silence between them, are final.
  Emit(FrameAt(until));
}

void AudioTimeline::FlushLive(pc::Nanos now) {
  const pc::Nanos quiet = std::max(kLiveQuiet, longestBlock_ + kLiveQuietMargin);
  for (std::size_t i = 0; i < streams_.size();) {
    if (streams_[i]->end + quiet < now) {
      EndStream(*streams_[i]);
    } else {
      ++i;
    }
  }
  if (streams_.empty()) {
    if (now - quiet > 0) Emit(FrameAt(now - quiet));
    return;
  }
  std::int64_t end = FrameAt(now);
  for (const auto& s : streams_) end = std::min(end, s->anchorFrame + s->outFrames);
  Emit(end);
}

void AudioTimeline::Finish(pc::Nanos until, bool ownTime) {
  std::int64_t end = FrameAt(until);
  if (ownTime && ownRate_ > 0) {
    end = static_cast<std::int64_t>(std::ceil(static_cast<double>(until) * ownRate_ / static_cast<double>(pc::kSecond) - 1e-6));
  }
  while (!streams_.empty()) EndStream(*streams_.front());
  Emit(end);
  pending_.clear();
  // What comes after the cut is placed from it.
  if (placements_.empty() || until >= placements_.back().time) placements_.push_back({until, static_cast<double>(end)});
}

double AudioTimeline::OutputSeconds(pc::Nanos t) const { return FramePosition(t) / rate_; }

void AudioTimeline::ForgetBefore(pc::Nanos t) {
  // The last placement at or before `t` still places `t`; those before it go, many at a time.
  constexpr std::ptrdiff_t kAtOnce = 1024;
  auto it = std::upper_bound(placements_.begin(), placements_.end(), t,
                             [](pc::Nanos v, const Placement& p) { return v < p.time; });
  if (it - placements_.begin() <= kAtOnce) return;
  placements_.erase(placements_.begin(), std::prev(it));
}

}  // namespace host
