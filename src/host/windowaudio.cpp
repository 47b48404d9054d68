#include "host/windowaudio.h"

#include <SDL.h>
#include <alsa/error.h>

#include <algorithm>
#include <limits>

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

SDL_AudioFormat SdlFormat(pc::SampleFormat f) { return f == pc::SampleFormat::U8Mono ? AUDIO_U8 : AUDIO_S16LSB; }
Uint8 SdlChannels(pc::SampleFormat f) { return f == pc::SampleFormat::S16Stereo ? 2 : 1; }

// ALSA prints its own lines for every device it tries and cannot open; SDL's error names
// the reason once, so ALSA stays quiet while the device is opened.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct AlsaQuiet {
  AlsaQuiet() { snd_lib_error_set_handler(QuietAlsa); }
  ~AlsaQuiet() { snd_lib_error_set_handler(nullptr); }
};

}  // namespace

std::unique_ptr<WindowAudio> WindowAudio::Open(std::string& whyNot) {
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
  EndStream();
  stream_ = SDL_NewAudioStream(SdlFormat(block.format), SdlChannels(block.format), static_cast<int>(block.rate),
                               AUDIO_S16SYS, kDeviceChannels, static_cast<int>(deviceRate_));
  format_ = block.format;
  rate_ = block.rate;
  streamIn_ = 0;
  streamOut_ = 0;
}

void WindowAudio::EndStream() {
  if (stream_ == nullptr) return;
  // The resampler keeps its newest frames back and its flush drops them: silence pushes
  // them out until the stream has given as many frames as its input lasts.
  const std::int64_t expected = streamIn_ * deviceRate_ / rate_;
  const std::size_t frameBytes = pc::BytesPerFrame(format_);
  std::vector<std::uint8_t> silence(256 * frameBytes, format_ == pc::SampleFormat::U8Mono ? 0x80 : 0);
  for (int guard = 0; streamOut_ < expected && guard < 64; ++guard) {
    SDL_AudioStreamPut(stream_, silence.data(), static_cast<int>(silence.size()));
    Drain(expected);
  }
  SDL_FreeAudioStream(stream_);
  stream_ = nullptr;
}

void WindowAudio::Drain(std::int64_t limit) {
  if (stream_ == nullptr) return;
  int available = SDL_AudioStreamAvailable(stream_);
  while (available > 0 && streamOut_ < limit) {
    buffer_.resize(static_cast<std::size_t>(available));
    int got = SDL_AudioStreamGet(stream_, buffer_.data(), available);
    if (got <= 0) break;
    std::int64_t frames = std::min<std::int64_t>(got / kDeviceFrameBytes, limit - streamOut_);
    SDL_QueueAudio(device_, buffer_.data(), static_cast<Uint32>(frames * kDeviceFrameBytes));
    streamOut_ += frames;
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
  streamIn_ += static_cast<std::int64_t>(block.frames);
  Drain(std::numeric_limits<std::int64_t>::max());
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
