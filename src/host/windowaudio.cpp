#include "host/windowaudio.h"

#include <SDL.h>
#include <alsa/error.h>

#include <algorithm>

namespace host {
namespace {

// A gap between blocks up to this long is a hiccup of the card's timing, not silence.
constexpr pc::Nanos kGapTolerance = 2 * pc::kMillisecond;
// Sound that ended this long ago no longer paces the run.
constexpr pc::Nanos kFlowWindow = 250 * pc::kMillisecond;
// A card that wrote nothing for this long has gone quiet.
constexpr pc::Nanos kQuietAfter = 50 * pc::kMillisecond;
// Silence for a gap never fills the queue beyond this.
constexpr double kMaxQueuedSilence = kAudioLead + 0.020;

constexpr int kDeviceChannels = 2;
constexpr int kDeviceFrameBytes = 4;

// ALSA prints its own lines for every device it tries and cannot open; SDL's error names
// the reason once, so ALSA stays quiet while the device is opened.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct AlsaQuiet {
  AlsaQuiet() { snd_lib_error_set_handler(QuietAlsa); }
  ~AlsaQuiet() { snd_lib_error_set_handler(nullptr); }
};

}  // namespace

std::unique_ptr<WindowAudio> WindowAudio::Open(std::string& whyNot, double gainDb) {
  AlsaQuiet quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    whyNot = SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 44'100;
  want.format = AUDIO_S16SYS;
  want.channels = kDeviceChannels;
  want.samples = 512;  // about 12 ms per device buffer
  SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device == 0) {
    whyNot = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  std::unique_ptr<WindowAudio> audio(new WindowAudio());
  audio->device_ = device;
  audio->deviceRate_ = static_cast<std::uint32_t>(have.freq);
  audio->gain_ = GainFactor(gainDb);
  SDL_PauseAudioDevice(device, 0);
  return audio;
}

WindowAudio::~WindowAudio() {
  stream_.reset();
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void WindowAudio::NewStream(const pc::AudioBlock& block) {
  EndStream();
  stream_ = std::make_unique<Resampler>(block.rate, deviceRate_);
  format_ = block.format;
  rate_ = block.rate;
}

void WindowAudio::EndStream() {
  if (stream_ == nullptr) return;
  out_.clear();
  stream_->Drain(out_);
  Queue(out_);
  stream_.reset();
}

void WindowAudio::Queue(const std::vector<float>& frames) {
  if (frames.empty()) return;
  buffer_.resize(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) buffer_[i] = ToPcm16(frames[i], gain_);
  SDL_QueueAudio(device_, buffer_.data(), static_cast<Uint32>(buffer_.size() * sizeof(std::int16_t)));
}

void WindowAudio::QueueSilence(double seconds) {
  std::size_t frames = static_cast<std::size_t>(seconds * deviceRate_);
  if (frames == 0) return;
  buffer_.assign(frames * kDeviceChannels, 0);
  SDL_QueueAudio(device_, buffer_.data(), static_cast<Uint32>(buffer_.size() * sizeof(std::int16_t)));
}

void WindowAudio::Play(const pc::AudioBlock& block) {
  if (block.frames == 0 || block.rate == 0 || block.data == nullptr) return;
  if (stream_ == nullptr || block.format != format_ || block.rate != rate_) NewStream(block);
  if (stream_ == nullptr) return;
  if (haveEnd_ && block.start > lastEnd_ + kGapTolerance) {
    // The cards were silent for a while: the sound before the gap is played out, then
    // the gap as silence, but no more of it than keeps the latency small (during a long
    // gap the queue has run dry and the wall clock paced the run).
    NewStream(block);
    double gap = static_cast<double>(block.start - lastEnd_) / pc::kSecond;
    QueueSilence(std::min(gap, std::max(0.0, kMaxQueuedSilence - QueuedSeconds())));
  }
  BlockToStereo(block, in_);
  out_.clear();
  stream_->Put(in_.data(), block.frames, out_);
  Queue(out_);
  const pc::Nanos end = block.start + static_cast<pc::Nanos>(block.frames) * pc::kSecond / block.rate;
  lastEnd_ = haveEnd_ ? std::max(lastEnd_, end) : end;
  haveEnd_ = true;
}

double WindowAudio::QueuedSeconds() const {
  return static_cast<double>(SDL_GetQueuedAudioSize(device_)) / (deviceRate_ * kDeviceFrameBytes);
}

bool WindowAudio::Flowing(pc::Nanos now) const { return haveEnd_ && lastEnd_ + kFlowWindow >= now; }

void WindowAudio::Settle(pc::Nanos now) {
  if (stream_ != nullptr && haveEnd_ && lastEnd_ + kQuietAfter < now) EndStream();
}

}  // namespace host
