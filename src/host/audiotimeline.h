// Places the cards' audio blocks on one timeline at a fixed rate: each output frame at
// emulated time n / rate takes the block sample at that moment, linearly interpolated
// between the two nearest input samples. Blocks that overlap (two cards) are added;
// where nothing played the timeline is silent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include "pc/audio.h"
#include "pc/time.h"

namespace host {

class AudioTimeline {
 public:
  // Receives finished stereo frames, interleaved left/right.
  using Sink = std::function<void(const std::int16_t* samples, std::size_t frames)>;

  AudioTimeline(std::uint32_t rate, Sink sink);

  void Add(const pc::AudioBlock& block);
  // Hands on every frame before emulated time `until`. Parts of later blocks that fall
  // before it are lost, so callers keep a margin behind the blocks still to come.
  void Flush(pc::Nanos until);
  // Flushes everything added, and silence up to `until` if the blocks end before it.
  void Finish(pc::Nanos until);

  std::uint32_t Rate() const { return rate_; }
  bool SawStereo() const { return sawStereo_; }
  // Frames handed to the sink so far.
  std::int64_t FramesOut() const { return base_; }

 private:
  void Emit(std::int64_t end);

  std::uint32_t rate_;
  Sink sink_;
  std::int64_t base_ = 0;              // index of the first frame in pending_
  std::vector<std::int32_t> pending_;  // mixed, unclamped, interleaved
  bool sawStereo_ = false;
};

}  // namespace host
