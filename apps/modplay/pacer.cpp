#include "pacer.h"

#include <algorithm>
#include <thread>

namespace modplay {
namespace {

// The pacing wakes at least this often to hand the device its sound.
constexpr auto kLongestSleep = std::chrono::milliseconds(4);

}  // namespace

void Pacer::Pace(pc::Nanos now, host::LiveAudio* device) {
  if (!started_) {
    started_ = true;
    wallStart_ = Clock::now();
    emulatedStart_ = now;
  }
  if (device != nullptr && device->Flowing()) {
    // The device's clock paces the run: the lead of queued sound is kept.
    for (double ahead; (ahead = device->SecondsAhead()) > 0;) {
      std::this_thread::sleep_for(std::min<Clock::duration>(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ahead)), kLongestSleep));
    }
    wallStart_ = Clock::now() - std::chrono::nanoseconds(now - emulatedStart_);
    return;
  }
  auto due = wallStart_ + std::chrono::nanoseconds(now - emulatedStart_);
  if (due > Clock::now()) std::this_thread::sleep_until(due);
}

}  // namespace modplay
