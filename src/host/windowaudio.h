// The window host's sound: an SDL2 audio device fed with the cards' blocks, each
// converted to the device's rate (one for one where the rates agree, band-limited
// otherwise, as in recordings) and, after the gain, to its 16-bit stereo.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "host/resampler.h"
#include "pc/audio.h"
#include "pc/time.h"

namespace host {

// The window host keeps about this much sound queued ahead of the device.
constexpr double kAudioLead = 0.040;

class WindowAudio {
 public:
  // Opens the default audio device (SDL_AUDIODRIVER chooses the driver). Returns null
  // with the reason when no device can be opened.
  static std::unique_ptr<WindowAudio> Open(std::string& whyNot, double gainDb = 0);
  ~WindowAudio();
  WindowAudio(const WindowAudio&) = delete;
  WindowAudio& operator=(const WindowAudio&) = delete;

  void Play(const pc::AudioBlock& block);
  // Seconds of sound queued and not yet taken by the device.
  double QueuedSeconds() const;
  // Whether the cards wrote sound recently enough for the device's clock to pace the run.
  bool Flowing(pc::Nanos now) const;
  // Called once per frame: when the cards have gone quiet, the sound still held in the
  // converter is played out.
  void Settle(pc::Nanos now);
  // Hands the device all the sound still held in the converter (the end of a piece):
  // the resampler keeps its newest frames back until more input comes.
  void PlayOut() { EndStream(); }
  std::uint32_t DeviceRate() const { return deviceRate_; }

 private:
  WindowAudio() = default;
  void NewStream(const pc::AudioBlock& block);
  // Plays out the current stream to its last frame and drops it.
  void EndStream();
  // Converts float stereo frames to the device's format and queues them.
  void Queue(const std::vector<float>& frames);
  void QueueSilence(double seconds);

  std::uint32_t device_ = 0;
  std::uint32_t deviceRate_ = 0;
  float gain_ = 1.0f;
  std::unique_ptr<Resampler> stream_;
  pc::SampleFormat format_ = pc::SampleFormat::S16Stereo;
  std::uint32_t rate_ = 0;
  bool haveEnd_ = false;
  pc::Nanos lastEnd_ = 0;  // emulated end of the last block
  std::vector<float> in_, out_;
  std::vector<std::int16_t> buffer_;
};

}  // namespace host
