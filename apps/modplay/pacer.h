// The pace of a live run: emulated time kept on the wall clock until the audio device
// plays, then on the device's clock, with its lead of queued sound.
#pragma once
#include <chrono>

#include "host/live.h"
#include "pc/time.h"

namespace modplay {

class Pacer {
 public:
  // Time goes on from the next Pace (a new file, the end of a pause).
  void Restart() { started_ = false; }
  // Waits until emulated time `now` is due. `device`: the device playing the run's sound
  // (null before its first block).
  void Pace(pc::Nanos now, host::LiveAudio* device);

 private:
  using Clock = std::chrono::steady_clock;
  bool started_ = false;
  Clock::time_point wallStart_;
  pc::Nanos emulatedStart_ = 0;
};

}  // namespace modplay
