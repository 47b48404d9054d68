// The window host's sound: an SDL2 audio device fed with the cards' blocks, each
// format and rate converted by an SDL_AudioStream to the device's 16-bit stereo.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "pc/audio.h"
#include "pc/time.h"

struct _SDL_AudioStream;

namespace host {

// The window host keeps about this much sound queued ahead of the device.
constexpr double kAudioLead = 0.040;

class WindowAudio {
 public:
  // Opens the default audio device (SDL_AUDIODRIVER chooses the driver). Returns null
  // with the reason when no device can be opened.
  static std::unique_ptr<WindowAudio> Open(std::string& whyNot);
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
  // SDL's resampler keeps its newest frames back until more input comes.
  void PlayOut() { EndStream(); }
  std::uint32_t DeviceRate() const { return deviceRate_; }

 private:
  WindowAudio() = default;
  void NewStream(const pc::AudioBlock& block);
  // Plays out the current stream to its last frame and drops it.
  void EndStream();
  // Moves what the stream has converted into the device's queue, at most `limit` frames.
  void Drain(std::int64_t limit);
  void QueueSilence(double seconds);

  std::uint32_t device_ = 0;
  std::uint32_t deviceRate_ = 0;
  _SDL_AudioStream* stream_ = nullptr;
  pc::SampleFormat format_ = pc::SampleFormat::S16Stereo;
  std::uint32_t rate_ = 0;
  std::int64_t streamIn_ = 0;   // frames put into the stream
  std::int64_t streamOut_ = 0;  // frames it gave to the device
  bool haveEnd_ = false;
  pc::Nanos lastEnd_ = 0;  // emulated end of the last block
  std::vector<std::uint8_t> buffer_;
};

}  // namespace host
