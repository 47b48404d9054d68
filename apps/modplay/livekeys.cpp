/*
 * Drains the terminal's keys into Requests, where quit and fileStep end the current file and tell
 * main where to go next; a pause acts on the device at once.
 */
#include "livekeys.h"

namespace modplay {

void LiveKeys::Handle(Requests& requests) {
  constexpr double kSeekStep = 10;  // seconds of song time for f and b
  for (;;) {
    switch (terminal_.ReadKey()) {
      case Key::None: return;
      case Key::Space:
        paused_ = !paused_;
        if (audio_ != nullptr) audio_->SetPaused(paused_);
        break;
      case Key::Quit: NextFile(requests, 0); break;
      case Key::Next: NextFile(requests, +1); break;
      case Key::Previous: NextFile(requests, -1); break;
      case Key::Left: requests.jump = -1; break;
      case Key::Right: requests.jump = +1; break;
      // Seeks add up, so f, f, b from 0 leaves +10, while repeated jumps stay at one order.
      case Key::Forward: requests.seekBy += kSeekStep; break;
      case Key::Back: requests.seekBy -= kSeekStep; break;
    }
  }
}

void LiveKeys::StopOnSignal(Requests& requests) {
  if (StopSignal() == 0) return;
  requests.quit = true;
  requests.fileStep = 0;
  // ModHost::OnFrame loops while paused, so the pause must end before the quit can take effect.
  Resume();
}

void LiveKeys::NextFile(Requests& requests, int step) {
  requests.quit = true;
  requests.fileStep = step;
  Resume();
}

void LiveKeys::Resume() {
  if (paused_ && audio_ != nullptr) audio_->SetPaused(false);
  paused_ = false;
}

}  // namespace modplay
