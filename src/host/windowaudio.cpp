#include "host/windowaudio.h"

#include <SDL.h>

#include <algorithm>

namespace host {
namespace {

// A gap between blocks up to this long is a hiccup of the card's timing, not silence.
constexpr pc::Nanos kGapTolerance = 2 * pc::kMillisecond;
// Sound that ended this long ago no longer paces the run.
constexpr pc::Nanos kFlowWindow = 250 * pc::kMillisecond;
// Silence for a gap never fills the queue beyond this.
constexpr double kMaxQueuedSilence = kAudioLead + 0.020;

constexpr int kDeviceChannels = 2;
constexpr int kDeviceFrameBytes = 4;

SDL_AudioFormat SdlFormat(pc::SampleFormat f) { return f == pc::SampleFormat::U8Mono ? AUDIO_U8 : AUDIO_S16LSB; }
Uint8 SdlChannels(pc::SampleFormat f) { return f == pc::SampleFormat::S16Stereo ? 2 : 1; }

}  // namespace

std::unique_ptr<WindowAudio> WindowAudio::Open(std::string& whyNot) {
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
  SDL_PauseAudioDevice(device, 0);
  return audio;
}

WindowAudio::~WindowAudio() {
  if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void WindowAudio::NewStream(const pc::AudioBlock& block) {
  if (stream_ != nullptr) {
    SDL_AudioStreamFlush(stream_);
    Drain();
    SDL_FreeAudioStream(stream_);
  }
  stream_ = SDL_NewAudioStream(SdlFormat(block.format), SdlChannels(block.format), static_cast<int>(block.rate),
                               AUDIO_S16SYS, kDeviceChannels, static_cast<int>(deviceRate_));
  format_ = block.format;
  rate_ = block.rate;
}

void WindowAudio::Drain() {
  if (stream_ == nullptr) return;
  int available = SDL_AudioStreamAvailable(stream_);
  while (available > 0) {
    buffer_.resize(static_cast<std::size_t>(available));
    int got = SDL_AudioStreamGet(stream_, buffer_.data(), available);
    if (got <= 0) break;
    SDL_QueueAudio(device_, buffer_.data(), static_cast<Uint32>(got));
    available = SDL_AudioStreamAvailable(stream_);
  }
}

void WindowAudio::QueueSilence(double seconds) {
  std::size_t frames = static_cast<std::size_t>(seconds * deviceRate_);
  if (frames == 0) return;
  buffer_.assign(frames * kDeviceFrameBytes, 0);
  SDL_QueueAudio(device_, buffer_.data(), static_cast<Uint32>(buffer_.size()));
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
  SDL_AudioStreamPut(stream_, block.data, static_cast<int>(block.frames * pc::BytesPerFrame(block.format)));
  Drain();
  const pc::Nanos end = block.start + static_cast<pc::Nanos>(block.frames) * pc::kSecond / block.rate;
  lastEnd_ = haveEnd_ ? std::max(lastEnd_, end) : end;
  haveEnd_ = true;
}

double WindowAudio::QueuedSeconds() const {
  return static_cast<double>(SDL_GetQueuedAudioSize(device_)) / (deviceRate_ * kDeviceFrameBytes);
}

bool WindowAudio::Flowing(pc::Nanos now) const { return haveEnd_ && lastEnd_ + kFlowWindow >= now; }

}  // namespace host
