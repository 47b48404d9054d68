// The live sound: the cards' blocks placed on the same timeline a render or recording
// writes (AudioTimeline: the same frames, by emulated time, the gain applied), converted
// to the audio device's rate (one for one where the rates agree, band-limited otherwise)
// and fed to an SDL2 audio device from a queue that the device's callback drains.
//
// Latency: the device takes the queue a buffer (kDeviceFrames) at a time and plays it
// after the buffer before; the run keeps kStartLead of sound queued beyond the buffer
// the device takes next, about 90 ms from the queue to the listener at 44,100 Hz. When
// the device finds the queue short (the machine was too busy to keep it filled), the
// lead grows by kLeadStep, up to kMaxLead (about 150 ms in all), so that a stall is heard
// once rather than again and again. The window shows each frame when its moment is heard
// (HeardTime), so that picture and sound stay together at any latency.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "host/audiotimeline.h"
#include "host/live.h"
#include "host/resampler.h"
#include "pc/audio.h"
#include "pc/time.h"

namespace host {

constexpr double kStartLead = 0.040;
constexpr double kLeadStep = 0.025;
constexpr double kMaxLead = 0.100;
// Frames of the device's own buffer asked for (23 ms at 44,100 Hz); the device may
// choose another size.
constexpr int kDeviceFrames = 1024;

class AudioDevice final : public LiveAudio {
 public:
  // Opens the default audio device (SDL_AUDIODRIVER chooses the driver). Returns null
  // with the reason when no device can be opened.
  static std::unique_ptr<AudioDevice> Open(std::string& whyNot, double gainDb = 0);
  ~AudioDevice() override;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // The rate of the timeline the blocks are placed on (that of the render or recording
  // the live sound should equal), before the first block or Update; by default 44,100 Hz.
  void SetTimelineRate(std::uint32_t rate) override { timelineRate_ = rate; }
  void Play(const pc::AudioBlock& block) override;
  // Called once per frame: hands the device the sound that no block still to come can
  // change (silence where the cards write nothing).
  void Update(pc::Nanos now) override;
  // The end of one piece (a player's file) at `end`: its sound up to there is queued and
  // nothing of it after; the next piece's blocks follow on the same timeline. The queue
  // running dry before the next piece's sound comes is no underrun.
  void Cut(pc::Nanos end) override;
  void SetGain(double gainDb) override;
  // The end of the run at emulated time `end`: the sound up to it is queued, and the
  // device plays it out.
  void End(pc::Nanos end);
  // After End: whether the device has played everything (or has stopped taking sound).
  bool PlayedOut() const;
  // End, then waits until the sound is played out (bounded by the queue's length).
  void Finish(pc::Nanos end) override;
  // Whether the device's clock paces the run: sound has begun, the run has not ended and
  // the device takes what is queued.
  bool Flowing() const override;
  // Seconds of sound queued beyond the lead: how long the run may wait before going on.
  double SecondsAhead() override;
  // The emulated time of the sound leaving the device now, its buffer counted.
  pc::Nanos HeardTime() const;
  // Why the device stopped for good ("" while it plays).
  std::string Lost() const override;
  // Stops or resumes the device (a paused player): the queue waits meanwhile.
  void SetPaused(bool paused) override;

  double QueuedSeconds() const;
  double Lead() const { return lead_; }
  // How long a sample takes from the queue's end to the listener: the lead, the buffer
  // the device takes next and the one it plays meanwhile.
  double LatencySeconds() const { return lead_ + 2.0 * deviceFrames_ / deviceRate_; }
  int Underruns() const { return underruns_.load(); }
  // What a listener heard of the underruns, for the end of a run ("" when none).
  std::string UnderrunReport() const override;
  std::uint32_t DeviceRate() const { return deviceRate_; }

  // The device's thread: takes `frames` stereo frames from the queue (silence where it
  // runs short).
  void TakeFrames(std::int16_t* out, std::size_t frames);

 private:
  using Clock = std::chrono::steady_clock;
  AudioDevice() = default;
  void Begin();
  // Takes the timeline's finished frames: converts them to the device's rate and queues them.
  void FromTimeline(const std::int16_t* samples, std::size_t frames);
  void Enqueue(const std::int16_t* samples, std::size_t frames);
  void Enqueue(const std::vector<float>& frames);
  void CountUnderruns();

  std::uint32_t device_ = 0;
  std::uint32_t deviceRate_ = 0;
  int deviceFrames_ = kDeviceFrames;
  double gainDb_ = 0;
  std::uint32_t timelineRate_ = 44'100;
  std::optional<AudioTimeline> timeline_;
  std::unique_ptr<Resampler> toDevice_;
  bool finished_ = false;
  Clock::time_point endBy_;              // after End: the longest the play-out may take
  mutable std::uint64_t endCallbacks_ = 0;  // after End: the callbacks that carry the last frame out
  double lead_ = kStartLead;
  int underrunsSeen_ = 0;
  std::uint64_t queuedTotal_ = 0;  // frames ever queued
  std::vector<float> in_, out_;
  std::vector<std::int16_t> pcm_;

  // Shared with the device's thread; the queue under the device's lock.
  std::vector<std::int16_t> queue_;
  std::size_t head_ = 0;  // samples of queue_ already taken
  std::atomic<std::uint64_t> taken_{0};      // frames taken from the queue
  std::atomic<std::uint64_t> callbacks_{0};
  std::atomic<std::int64_t> lastCallback_{0};  // Clock time of the last take (or the opening), ns
  std::atomic<bool> primed_{false};  // the queue has reached the lead since the last underrun
  std::atomic<bool> ending_{false};  // an empty queue is the end, not an underrun
  std::atomic<int> underruns_{0};
};

}  // namespace host
