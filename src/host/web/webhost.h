// The web host: every presented frame drawn into the page's canvas, the cards' sound
// placed on one timeline at the page's output rate (as the native window places it),
// the keys typed on the page delivered in order, and the run paced by the page's clock.
// The trace is written like the native hosts' trace file.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>
#include "host/audiotimeline.h"
#include "host/tracefile.h"
#include "pc/machine.h"

namespace host::web {

// Exit code of a run that the page stopped (another card or song was chosen).
constexpr int kExitStopped = 130;

// A key typed on the page reaches the machine at a whole emulated millisecond (so that
// the key script of a link replays it exactly), at least kKeyGap after the event before
// it, and comes up no sooner than kMinKeyHold after it went down: the intro looks at the
// keyboard once a frame, and a shorter press could pass between two looks.
constexpr pc::Nanos kKeyGap = pc::kMillisecond;
constexpr pc::Nanos kMinKeyHold = 50 * pc::kMillisecond;

class WebHost final : public pc::Host {
 public:
  // `soundRate` is the page's output rate, 0 when the page plays no sound.
  WebHost(TraceFile* trace, std::uint32_t soundRate);
  void OnFrame(const pc::FrameView& frame) override;
  void OnAudio(const pc::AudioBlock& block) override;
  void OnTrace(pc::Nanos time, std::string_view event) override;
  // The program has ended at emulated time `end`: its sound is handed on up to there;
  // frames are still drawn (the screen it left behind), but the host no longer waits,
  // takes keys or stops the machine.
  void ProgramEnded(pc::Nanos end);

 private:
  void TakeKeys();
  void PlayFrames(const std::int16_t* samples, std::size_t frames);

  TraceFile* trace_;
  bool ended_ = false;
  std::optional<AudioTimeline> timeline_;
  std::vector<std::uint32_t> pixels_;  // 0xRRGGBB, as the display shows the frame
  std::vector<std::uint8_t> rgba_;
  std::vector<float> sound_;
  pc::Nanos lastKey_ = -kKeyGap;       // when the last key event was delivered
  pc::Nanos downAt_[128] = {};         // when each key last went down
};

}  // namespace host::web
