// The entry points of the live module (host/live.h): the window and the audio device,
// opened for the program that loaded the module.
#include <memory>
#include <string>
#include <utility>

#include "host/live.h"
#include "host/window.h"
#include "host/windowaudio.h"

namespace host {
namespace {

// The audio device without a window, as modplay plays through it.
class DeviceAudio final : public LiveAudio {
 public:
  explicit DeviceAudio(std::unique_ptr<WindowAudio> audio) : audio_(std::move(audio)) {}
  void Play(const pc::AudioBlock& block) override { audio_->Play(block); }
  double QueuedSeconds() const override { return audio_->QueuedSeconds(); }
  bool Flowing(pc::Nanos now) const override { return audio_->Flowing(now); }
  void PlayOut() override { audio_->PlayOut(); }

 private:
  std::unique_ptr<WindowAudio> audio_;
};

}  // namespace
}  // namespace host

extern "C" {

host::LiveOutput* zq_live_open_window(const host::WindowSettings& settings, std::string& whyNot) {
  return host::Window::Open(settings, whyNot).release();
}

host::LiveAudio* zq_live_open_audio(double gainDb, std::string& whyNot) {
  std::unique_ptr<host::WindowAudio> audio = host::WindowAudio::Open(whyNot, gainDb);
  return audio != nullptr ? new host::DeviceAudio(std::move(audio)) : nullptr;
}

}  // extern "C"
