#include "modhost.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "playback.h"
#include "player/song.h"

namespace modplay {
namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(100);
// Sound blocks arrive in emulated-time order, a block at most ~100 ms behind the present.
constexpr pc::Nanos kTimelineMargin = 200 * pc::kMillisecond;
constexpr pc::Nanos kFlushEvery = 500 * pc::kMillisecond;
// The rate of the file of a song that plays nothing.
constexpr std::uint32_t kSilentRate = 22222;
// The pacing wakes at least this often to hand the device its sound.
constexpr auto kLongestSleep = std::chrono::milliseconds(4);

bool IsStereo(const pc::AudioBlock& block) {
  return block.format == pc::SampleFormat::S16Stereo || block.format == pc::SampleFormat::F32Stereo;
}

// The rate of the WAV file (and of what the live sound plays) for a card's first block.
std::uint32_t FileRate(const pc::AudioBlock& block) {
  return block.format == pc::SampleFormat::F32Stereo ? kUltraSoundWavRate : block.rate;
}

}  // namespace

ModHost::ModHost(const HostSettings& settings) : settings_(settings), terminal_(settings.wavPath.empty()) {
  progressBar_ = !settings_.wavPath.empty() && isatty(STDERR_FILENO) != 0;
}

bool ModHost::Open(std::string& error) {
  // The WAV takes the first block's rate and channels when it comes.
  if (!settings_.wavPath.empty()) return wav_.Open(settings_.wavPath, kSilentRate, 2, error);
  live_ = true;
  std::string whyNot;
  audio_ = host::WindowAudio::Open(whyNot, settings_.gainDb);
  if (audio_ == nullptr) {
    error = "no audio device (" + whyNot + ")";
    return false;
  }
  return true;
}

void ModHost::OnAudio(const pc::AudioBlock& block) {
  if (!job.loaded || job.infoOnly || !wav_.Error().empty()) return;
  if (origin_ < 0) {
    if (!job.started) return;  // set-up and loading: not part of the song
    origin_ = job.startTime;
  }
  // Only what was played from the start of the song on.
  pc::AudioBlock part = block;
  const std::size_t bytes = pc::BytesPerFrame(block.format);
  if (part.start < origin_) {
    auto skip = static_cast<std::size_t>((origin_ - part.start) * static_cast<std::int64_t>(part.rate) / pc::kSecond);
    if (skip >= part.frames) return;
    part.frames -= skip;
    part.data = static_cast<const std::uint8_t*>(part.data) + skip * bytes;
    part.start += static_cast<pc::Nanos>(skip) * pc::kSecond / part.rate;
  }
  part.start -= origin_;
  if (live_) {
    // The device plays what the file would hold, at the file's rate.
    if (!liveStarted_) audio_->SetTimelineRate(FileRate(part));
    liveStarted_ = true;
    audio_->Play(part);
    return;
  }
  if (!timeline_) {
    // A mono card's file is written mono from the start: the timeline's left channel.
    const bool stereo = IsStereo(part);
    const std::uint32_t rate = FileRate(part);
    timeline_.emplace(
        rate,
        [this, stereo](const std::int16_t* samples, std::size_t frames) {
          if (stereo) {
            wav_.Write(samples, frames);
            return;
          }
          mono_.resize(frames);
          for (std::size_t i = 0; i < frames; ++i) mono_[i] = samples[2 * i];
          wav_.Write(mono_.data(), frames);
        },
        settings_.gainDb);
    wav_.SetFormat(rate, stereo ? 2 : 1);
  }
  timeline_->Add(part);
  // Finished sound goes to the file every half second (each flush moves what is pending).
  if (part.start - flushedTo_ > kFlushEvery + kTimelineMargin) {
    flushedTo_ = part.start - kTimelineMargin;
    timeline_->Flush(flushedTo_);
    if (!wav_.Error().empty()) job.requests.quit = true;  // a full disk ends the rendering
  }
}

bool ModHost::Finish(pc::Nanos end, std::string& error) {
  terminal_.EndStatus();
  if (live_) {
    // The device plays out the sound up to the end before it closes.
    if (audio_ != nullptr && liveStarted_) audio_->Finish(end - origin_);
    if (audio_ != nullptr && !audio_->UnderrunReport().empty()) {
      std::fprintf(stderr, "modplay: %s\n", audio_->UnderrunReport().c_str());
    }
    return true;
  }
  if (!timeline_) {
    // Nothing was played (a silent song): an empty file at the usual rate.
    timeline_.emplace(kSilentRate, [this](const std::int16_t* samples, std::size_t frames) { wav_.Write(samples, frames); });
  }
  if (wav_.Error().empty()) timeline_->Finish(origin_ >= 0 ? end - origin_ : 0);
  if (!wav_.Close(wav_.Error().empty() && !timeline_->SawStereo())) {
    error = wav_.Error();
    return false;
  }
  return true;
}

double ModHost::WavSeconds(pc::Nanos t) const {
  const pc::Nanos since = t - (origin_ >= 0 ? origin_ : job.startTime);
  return timeline_ ? timeline_->OutputSeconds(since) : static_cast<double>(since) / pc::kSecond;
}

void ModHost::StopOnSignal() {
  if (StopSignal() == 0) return;
  job.requests.quit = true;
  Resume();
}

void ModHost::Resume() {
  if (paused_ && audio_ != nullptr) audio_->SetPaused(false);
  paused_ = false;
}

void ModHost::HandleKeys() {
  for (;;) {
    switch (terminal_.ReadKey()) {
      case Key::None: return;
      case Key::Space:
        paused_ = !paused_;
        if (audio_ != nullptr) audio_->SetPaused(paused_);
        break;
      case Key::Quit:
        job.requests.quit = true;
        Resume();
        break;
      case Key::Left: job.requests.jump = -1; break;
      case Key::Right: job.requests.jump = +1; break;
    }
  }
}

void ModHost::ShowStatus(bool force) {
  auto now = Clock::now();
  if (!force && now - lastStatus_ < kStatusInterval) return;
  lastStatus_ = now;
  const double total = job.seconds > 0 ? job.seconds : job.firstPass.seconds * job.loops;
  const double elapsed = job.seconds > 0 ? static_cast<double>(job.playedTime) / 1e9 : job.songSeconds;
  char position[96];
  std::snprintf(position, sizeof position, "%s %dch %s  order %3d row %2d",
                player::song.format == player::kFormatS3m ? "S3M" : "MOD", player::song.channelCount,
                settings_.deviceName.c_str(), job.order, job.row);
  std::string line = settings_.fileName + "  " + position + "  " + ClockText(elapsed) + " / " + ClockText(total) + " " +
                     Bar(total > 0 ? elapsed / total : 0, 24) + (paused_ ? "  paused" : "");
  if (live_) {
    terminal_.Status(line);
  } else if (progressBar_) {
    terminal_.Progress(line);
  }
}

void ModHost::Pace(pc::Nanos now) {
  if (!pacingStarted_) {
    pacingStarted_ = true;
    wallStart_ = Clock::now();
    emulatedStart_ = now;
  }
  if (audio_ != nullptr && liveStarted_ && audio_->Flowing()) {
    // The device's clock paces the run: the lead of queued sound is kept.
    for (double ahead; (ahead = audio_->SecondsAhead()) > 0;) {
      std::this_thread::sleep_for(std::min<Clock::duration>(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ahead)), kLongestSleep));
    }
    wallStart_ = Clock::now() - std::chrono::nanoseconds(now - emulatedStart_);
    return;
  }
  auto due = wallStart_ + std::chrono::nanoseconds(now - emulatedStart_);
  if (due > Clock::now()) std::this_thread::sleep_until(due);
}

void ModHost::OnFrame(const pc::FrameView& frame) {
  StopOnSignal();
  if (!live_) {
    if (progressBar_ && job.started) ShowStatus(false);
    return;
  }
  HandleKeys();
  if (liveStarted_) audio_->Update(frame.time - origin_);
  while (paused_) {
    ShowStatus(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HandleKeys();
    StopOnSignal();
    pacingStarted_ = false;  // time resumes from here
  }
  if (job.started) ShowStatus(false);
  Pace(frame.time);
}

}  // namespace modplay
