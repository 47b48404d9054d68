// modplay's side of the machine: sound to a WAV file or to the audio device, the status
// line, the keys and the pacing of a live run.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audiotimeline.h"
#include "host/wav.h"
#include "host/windowaudio.h"
#include "pc/machine.h"
#include "terminal.h"

namespace modplay {

struct HostSettings {
  std::string wavPath;      // render to this file (fast); empty = play live
  std::string fileName;     // for the status line
  std::string deviceName;
  double gainDb = 0;        // after the card, before the 16-bit output
};

// The WAV file's rate: the UltraSound's stereo is written at 44,100 Hz (its own rate up
// to 14 voices), a Sound Blaster's mono at the card's own rate.
constexpr std::uint32_t kUltraSoundWavRate = 44'100;

class ModHost final : public pc::Host {
 public:
  explicit ModHost(const HostSettings& settings);
  // Opens the WAV file or the audio device. Returns false with the reason.
  bool Open(std::string& error);
  void OnFrame(const pc::FrameView& frame) override;
  void OnAudio(const pc::AudioBlock& block) override;
  // Completes the WAV file at the end of playback: it ends at emulated time `end`.
  // Returns false on a write error; a write that fails while rendering ends the playback
  // at once.
  bool Finish(pc::Nanos end, std::string& error);
  // Where emulated time `t` lies in the WAV file, in seconds from its start.
  double WavSeconds(pc::Nanos t) const;
  // Ends the status or progress line (before any message).
  void EndStatus() { terminal_.EndStatus(); }

 private:
  using Clock = std::chrono::steady_clock;
  void ShowStatus(bool force);
  void Pace(pc::Nanos now);
  void HandleKeys();

  void StopOnSignal();
  void Resume();

  HostSettings settings_;
  Terminal terminal_;
  bool progressBar_ = false;
  // Rendering.
  host::WavWriter wav_;
  std::vector<std::int16_t> mono_;
  std::optional<host::AudioTimeline> timeline_;
  pc::Nanos origin_ = -1;  // emulated time of the start of playback
  pc::Nanos flushedTo_ = 0;  // sound before this time is in the file
  // Live.
  std::unique_ptr<host::WindowAudio> audio_;
  bool live_ = false;
  bool liveStarted_ = false;  // the first block has come: the device plays
  bool paused_ = false;
  bool pacingStarted_ = false;
  Clock::time_point wallStart_;
  pc::Nanos emulatedStart_ = 0;
  Clock::time_point lastStatus_;
};

}  // namespace modplay
