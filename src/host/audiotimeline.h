// Places the cards' audio blocks on one timeline at a fixed rate, by emulated time.
//
// A card's blocks form a stream: each block that follows the one before (same format
// and rate, starting where it ended) continues it. A stream at the timeline's rate
// (within 0.1%) passes its samples one for one, every frame of the card once, whatever
// small difference there is between the card's exact rate and the timeline's; any other
// goes through the band-limited resampler, from the card's exact rate. A stream begins
// at the output frame nearest to its first block's start. Pauses between blocks (a card
// restarted late by its interrupt handler) add up in the card's own time: when they
// reach a whole frame, the stream's last frame is held one frame longer (and a block
// that starts a whole frame early leaves out what overlaps), so the stream keeps the
// card's time within a frame. A gap longer than kHoldGap ends the stream; silence fills
// it. Times are turned into output frames by the placement of the block playing then,
// so a cut at a time falls on the stream's own frame.
//
// Streams that overlap (two cards) are added. The sum is kept in float; the gain and the
// clipping to 16 bits come last, as each frame is handed out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>
#include "host/resampler.h"
#include "pc/audio.h"
#include "pc/time.h"

namespace host {

// A pause between two blocks up to this long continues the stream.
constexpr pc::Nanos kHoldGap = 2 * pc::kMillisecond;
// Live output: a card writes each block once it has played it, so a block may start this
// long before the present (or, when the card has written longer blocks, the longest block
// and the margin after it).
constexpr pc::Nanos kLiveQuiet = 60 * pc::kMillisecond;
constexpr pc::Nanos kLiveQuietMargin = 10 * pc::kMillisecond;

class AudioTimeline {
 public:
  // Receives finished stereo frames, interleaved left/right.
  using Sink = std::function<void(const std::int16_t* samples, std::size_t frames)>;

  AudioTimeline(std::uint32_t rate, Sink sink, double gainDb = 0);
  ~AudioTimeline();

  void Add(const pc::AudioBlock& block);
  // Hands on every frame before emulated time `until` (by FrameAt). Parts of later
  // blocks that fall before it are lost, so callers keep a margin behind the blocks still
  // to come (and behind what the resampler holds back, a few milliseconds).
  void Flush(pc::Nanos until);
  // For a live output, where each card writes its blocks as it plays them: ends the
  // streams that have written nothing for the quiet time (see kLiveQuiet) after their
  // end, so that their resamplers give up what they hold, and hands on every frame that
  // no block still to come can change: up to where every stream's frames reach (and not
  // beyond `now`), or, with no stream running, silence up to the quiet time before `now`.
  void FlushLive(pc::Nanos now);
  // Ends the streams and hands on every frame before `until`: silence where the blocks
  // end before it; nothing from `until` on. Blocks that come later are placed from there.
  // With `ownTime`, the output ends after the frames of `until` counted from its start
  // (at the card's exact rate for a stream passed one for one) rather than on the frames
  // of the stream playing, which lie up to a frame off them: a run of a given length holds
  // the frames of that length, wherever the card's frames fell against its start.
  void Finish(pc::Nanos until, bool ownTime = false);

  // Where emulated time `t` lies in the output, in seconds from its first frame: by the
  // placement of the block that was playing then (later times follow the last block).
  double OutputSeconds(pc::Nanos t) const;
  // Tells that OutputSeconds will be asked only of times from `t` on: the placements
  // before it are let go (a long run's memory stays flat).
  void ForgetBefore(pc::Nanos t);

  // The gain of the frames handed on from now on (those before keep theirs).
  void SetGain(double gainDb);
  // The largest magnitude of the frames handed on so far, before the gain (1: full scale).
  float Peak() const { return peak_; }

  std::uint32_t Rate() const { return rate_; }
  bool SawStereo() const { return sawStereo_; }
  // Frames handed to the sink so far.
  std::int64_t FramesOut() const { return base_; }

 private:
  struct Stream {
    pc::SampleFormat format;
    double rate;                // exact frames per second
    pc::Nanos anchorTime;       // emulated time of its input frame 0
    std::int64_t anchorFrame;   // the output frame it lies on
    std::int64_t inFrames = 0;  // input frames taken, held frames included
    std::int64_t outFrames = 0; // output frames placed
    pc::Nanos end = 0;          // emulated end of its last block
    float last[2] = {0, 0};     // its last input frame, for holding
    std::unique_ptr<Resampler> resampler;
  };
  // Where a block's first frame is placed: its output frame (fractional).
  struct Placement {
    pc::Nanos time;
    double frame;
  };
  // The placement in force at emulated time `t` (a block's, or a cut's), null before
  // the first.
  const Placement* PlacementAt(pc::Nanos t) const;
  // Where `t` lies on the output, in frames (fractional), by that placement.
  double FramePosition(pc::Nanos t) const;
  // The first output frame at or after `t`.
  std::int64_t FrameAt(pc::Nanos t) const;

  // Float storage that a resize leaves as it is: what is pending is written before it is read.
  template <typename T>
  struct Uninitialised : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = Uninitialised<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };

  Stream& StreamFor(const pc::AudioBlock& block);
  void EndStream(Stream& s);
  void Place(Stream& s, const float* frames, std::size_t count);
  // Adds `made` output frames from output frame `first` on to what is pending (those before
  // the frames already handed on are lost): `mix(from, count, to, over)` adds frames
  // [from, from + count) of them to `to`, or with `over` writes them where nothing was yet.
  template <typename MixFn>
  void Pend(std::int64_t first, std::int64_t made, MixFn mix);
  void Emit(std::int64_t end);

  std::uint32_t rate_;
  Sink sink_;
  float gain_;
  float peak_ = 0;
  std::int64_t base_ = 0;            // index of the first frame in pending_
  double ownRate_ = 0;               // output frames a second of the last stream begun (0: none)
  std::vector<float, Uninitialised<float>> pending_;  // mixed, unclamped, interleaved
  std::vector<std::unique_ptr<Stream>> streams_;
  std::vector<Placement> placements_;
  std::vector<float> in_, out_;      // scratch
  std::vector<std::int16_t> pcm_;
  bool sawStereo_ = false;
  pc::Nanos longestBlock_ = 0;
};

}  // namespace host
