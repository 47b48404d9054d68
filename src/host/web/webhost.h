// The web host: every presented frame drawn into the page's canvas, the cards' sound
// handed to the page's audio worklet, the keys typed on the page delivered at the frame
// that follows them, and the run paced by the page's clock. The trace is written like
// the native hosts' trace file.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>
#include "host/tracefile.h"
#include "pc/machine.h"

namespace host::web {

// Exit code of a run that the page stopped (another card or song was chosen).
constexpr int kExitStopped = 130;

class WebHost final : public pc::Host {
 public:
  explicit WebHost(TraceFile* trace) : trace_(trace) {}
  void OnFrame(const pc::FrameView& frame) override;
  void OnAudio(const pc::AudioBlock& block) override;
  void OnTrace(pc::Nanos time, std::string_view event) override;
  // The program has ended: frames are still drawn (the screen it left behind), but the
  // host no longer waits, takes keys or stops the machine.
  void ProgramEnded() { ended_ = true; }

 private:
  TraceFile* trace_;
  bool ended_ = false;
  std::vector<std::uint32_t> pixels_;  // 0xRRGGBB, as the display shows the frame
  std::vector<std::uint8_t> rgba_;
  std::vector<float> samples_;
};

}  // namespace host::web
