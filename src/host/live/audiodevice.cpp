#include "host/live/audiodevice.h"

#include <SDL.h>
#include <alsa/error.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "host/pcm.h"

namespace host {
namespace {

constexpr int kDeviceChannels = 2;
// The device's buffers handed on after the last frame of a run before it is closed: the
// server's own buffer then holds nothing of the run.
constexpr std::uint64_t kBuffersAfterTheEnd = 2;
// Waiting at the end goes on at most this much longer than the queue lasts.
constexpr double kEndSlack = 0.5;
// A device that has taken nothing for this long (since it opened or since its last take)
// does not pace the run (the run then follows the wall clock); a shorter pause, such as
// a sound server starting the stream, is waited for, so that it does not turn into
// latency.
constexpr std::int64_t kStalledAfter = 2'000'000'000;

// ALSA prints its own lines for every device it tries and cannot open; SDL's error names
// the reason once, so ALSA stays quiet while the device is opened.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct AlsaQuiet {
  AlsaQuiet() { snd_lib_error_set_handler(QuietAlsa); }
  ~AlsaQuiet() { snd_lib_error_set_handler(nullptr); }
};

void SDLCALL Callback(void* audio, Uint8* stream, int bytes) {
  const std::size_t frames = static_cast<std::size_t>(bytes) / (kDeviceChannels * sizeof(std::int16_t));
  static_cast<AudioDevice*>(audio)->TakeFrames(reinterpret_cast<std::int16_t*>(stream), frames);
}

std::int64_t ClockNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(std::string& whyNot, double gainDb) {
  AlsaQuiet quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    whyNot = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<AudioDevice> audio(new AudioDevice());
  SDL_AudioSpec want{}, have{};
  want.freq = 44'100;
  want.format = AUDIO_S16SYS;
  want.channels = kDeviceChannels;
  want.samples = kDeviceFrames;
  want.callback = Callback;
  want.userdata = audio.get();
  SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device == 0) {
    whyNot = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  audio->device_ = device;
  audio->deviceRate_ = static_cast<std::uint32_t>(have.freq);
  audio->deviceFrames_ = have.samples;
  audio->gainDb_ = gainDb;
  // The device paces the run from the start; its first take comes at once.
  audio->lastCallback_.store(ClockNanos());
  SDL_PauseAudioDevice(device, 0);
  return audio;
}

AudioDevice::~AudioDevice() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void AudioDevice::TakeFrames(std::int16_t* out, std::size_t frames) {
  const std::size_t have = (queue_.size() - head_) / kDeviceChannels;
  const std::size_t n = std::min(have, frames);
  if (n > 0) std::memcpy(out, queue_.data() + head_, n * kDeviceChannels * sizeof(std::int16_t));
  head_ += n * kDeviceChannels;
  if (n < frames) {
    std::memset(out + n * kDeviceChannels, 0, (frames - n) * kDeviceChannels * sizeof(std::int16_t));
    // One stall counts once: the queue has to reach the lead again first.
    if (primed_.load() && !ending_.load()) {
      primed_.store(false);
      underruns_.fetch_add(1);
    }
  }
  taken_.fetch_add(n);
  lastCallback_.store(ClockNanos());
  callbacks_.fetch_add(1);
}

void AudioDevice::Enqueue(const std::int16_t* samples, std::size_t frames) {
  if (frames == 0) return;
  SDL_LockAudioDevice(device_);
  if (head_ > 0 && head_ * 2 >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  queue_.insert(queue_.end(), samples, samples + frames * kDeviceChannels);
  SDL_UnlockAudioDevice(device_);
  queuedTotal_ += frames;
}

void AudioDevice::Enqueue(const std::vector<float>& frames) {
  pcm_.resize(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) pcm_[i] = ToPcm16(frames[i], 1.0f);
  Enqueue(pcm_.data(), frames.size() / kDeviceChannels);
}

void AudioDevice::FromTimeline(const std::int16_t* samples, std::size_t frames) {
  if (toDevice_->OneForOne()) {
    Enqueue(samples, frames);
    return;
  }
  in_.resize(frames * kDeviceChannels);
  for (std::size_t i = 0; i < in_.size(); ++i) in_[i] = static_cast<float>(samples[i]) / 32768.0f;
  out_.clear();
  toDevice_->Put(in_.data(), frames, out_);
  Enqueue(out_);
}

void AudioDevice::Begin() {
  // The gain is the timeline's, as in a render; the conversion to the device's rate
  // takes the render's 16-bit frames as they are.
  timeline_.emplace(
      timelineRate_, [this](const std::int16_t* samples, std::size_t frames) { FromTimeline(samples, frames); },
      gainDb_);
  toDevice_ = std::make_unique<Resampler>(timelineRate_, deviceRate_);
}

void AudioDevice::Play(const pc::AudioBlock& block) {
  if (finished_) return;
  if (!timeline_) Begin();
  timeline_->Add(block);
}

void AudioDevice::Update(pc::Nanos now) {
  if (finished_) return;
  if (!timeline_) Begin();
  timeline_->FlushLive(now);
}

void AudioDevice::SetGain(double gainDb) {
  gainDb_ = gainDb;
  if (timeline_) timeline_->SetGain(gainDb);
}

void AudioDevice::Cut(pc::Nanos end) {
  if (finished_ || !timeline_) return;
  timeline_->Finish(end);
  primed_.store(false);
}

double AudioDevice::QueuedSeconds() const {
  return static_cast<double>(queuedTotal_ - taken_.load()) / deviceRate_;
}

void AudioDevice::CountUnderruns() {
  const int seen = underruns_.load();
  if (seen == underrunsSeen_) return;
  lead_ = std::min(kMaxLead, lead_ + kLeadStep * (seen - underrunsSeen_));
  underrunsSeen_ = seen;
}

double AudioDevice::SecondsAhead() {
  if (!Flowing()) return 0;
  CountUnderruns();
  // The lead is what stays queued when the device has taken its next buffer.
  const double queued = QueuedSeconds() - static_cast<double>(deviceFrames_) / deviceRate_;
  if (queued >= lead_) primed_.store(true);
  return queued - lead_;
}

pc::Nanos AudioDevice::HeardTime() const {
  // The callback's frames play after the device's buffer and the one before them.
  const auto buffer = static_cast<double>(deviceFrames_);
  const double since = static_cast<double>(ClockNanos() - lastCallback_.load()) / 1e9 * deviceRate_;
  const double heard = static_cast<double>(taken_.load()) - 2 * buffer + std::min(since, buffer);
  if (heard <= 0) return 0;
  const double rate = toDevice_ != nullptr && toDevice_->OneForOne() ? timelineRate_ : deviceRate_;
  return static_cast<pc::Nanos>(heard / rate * 1e9);
}

std::string AudioDevice::UnderrunReport() const {
  const int n = underruns_.load();
  if (n == 0) return "";
  return "the sound ran short " + std::to_string(n) + (n == 1 ? " time" : " times") +
         " (the computer was too busy): its latency grew to " +
         std::to_string(static_cast<int>(std::lround(LatencySeconds() * 1000))) + " ms";
}

std::string AudioDevice::Lost() const {
  // SDL stops a device that its driver has lost for good; a paused one is still there.
  if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return "";
  return "the audio device went away (its sound server stopped, or it was removed)";
}

void AudioDevice::SetPaused(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

bool AudioDevice::Flowing() const {
  return timeline_.has_value() && !finished_ && ClockNanos() - lastCallback_.load() < kStalledAfter;
}

void AudioDevice::End(pc::Nanos end) {
  if (finished_) return;
  finished_ = true;
  if (!timeline_) return;
  timeline_->Finish(end);
  if (!toDevice_->OneForOne()) {
    out_.clear();
    toDevice_->Drain(out_);
    Enqueue(out_);
  }
  ending_.store(true);
  SDL_PauseAudioDevice(device_, 0);
  endBy_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(QueuedSeconds() + kEndSlack));
}

bool AudioDevice::PlayedOut() const {
  if (!timeline_ || Clock::now() >= endBy_) return true;
  if (taken_.load() < queuedTotal_) return false;
  // The last frame is taken: the device's buffers after it carry it to the listener.
  if (endCallbacks_ == 0) endCallbacks_ = callbacks_.load() + kBuffersAfterTheEnd;
  return callbacks_.load() >= endCallbacks_;
}

void AudioDevice::Finish(pc::Nanos end) {
  End(end);
  while (!PlayedOut()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace host
