// A run of a song that writes nothing: it measures the loudest sample of the sound a
// render holds before its gain, so that the default gain can stay below full scale.
#pragma once
#include <cstdint>
#include <optional>

#include "host/audiotimeline.h"
#include "pc/machine.h"

namespace modplay {

class PeakScan final : public pc::Host {
 public:
  // `sampleRate`: the rate the render is written at (0: the card's).
  explicit PeakScan(std::uint32_t sampleRate) : sampleRate_(sampleRate) {}
  // A stop signal ends the scan.
  void OnFrame(const pc::FrameView& frame) override;
  void OnAudio(const pc::AudioBlock& block) override;
  // The end of the run at emulated time `end`: the largest magnitude of its sound (1 is
  // full scale; 0 for a song that played nothing).
  float Finish(std::int64_t end);

 private:
  std::uint32_t sampleRate_;
  std::optional<host::AudioTimeline> timeline_;
  std::int64_t origin_ = -1;     // emulated time of the song's start
  std::int64_t flushedTo_ = 0;   // song time up to which the sound is measured
};

}  // namespace modplay
