#include "modhost.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "host/pcm.h"
#include "playback.h"
#include "status.h"

namespace modplay {
namespace {

constexpr auto kStatusInterval = std::chrono::milliseconds(100);
// Sound blocks arrive in emulated-time order, a block at most ~100 ms behind the present.
constexpr pc::Nanos kTimelineMargin = 200 * pc::kMillisecond;
constexpr pc::Nanos kFlushEvery = 500 * pc::kMillisecond;
// The rate of the file of a song that plays nothing.
constexpr std::uint32_t kSilentRate = 22222;

}  // namespace

std::uint32_t FileRate(const pc::AudioBlock& block, std::uint32_t asked) {
  if (asked != 0) return asked;
  return block.format == pc::SampleFormat::F32Stereo ? kUltraSoundWavRate : block.rate;
}

bool FromOrigin(const pc::AudioBlock& block, pc::Nanos origin, pc::AudioBlock& part) {
  part = block;
  if (part.start < origin) {
    auto skip = static_cast<std::size_t>((origin - part.start) * static_cast<std::int64_t>(part.rate) / pc::kSecond);
    if (skip >= part.frames) return false;
    part.frames -= skip;
    part.data = static_cast<const std::uint8_t*>(part.data) + skip * pc::BytesPerFrame(block.format);
    part.start += static_cast<pc::Nanos>(skip) * pc::kSecond / part.rate;
  }
  part.start -= origin;
  return true;
}

ModHost::ModHost(const HostSettings& settings) : settings_(settings), terminal_(settings.outputPath.empty()) {
  // Sound on stdout: nothing but messages goes to the terminal.
  progressBar_ = !settings_.quiet && !settings_.outputPath.empty() && settings_.outputPath != "-" &&
                 isatty(STDERR_FILENO) != 0;
}

bool ModHost::OpenTimeline(std::string& error) {
  if (settings_.timelinePath.empty()) return true;
  // Never over a song, nor over the sound file.
  host::OutputRules rules{settings_.inputs, true, ""};
  if (!settings_.outputPath.empty() && settings_.outputPath != "-" &&
      host::SameFile(settings_.timelinePath, settings_.outputPath)) {
    error = "cannot write " + settings_.timelinePath + ": it is the --output file too";
    return false;
  }
  return rows_.Open(settings_.timelinePath, rules, error);
}

void ModHost::WriteRows(pc::Nanos before) {
  if (!rows_.IsOpen()) return;
  heard_.clear();
  TakeHeardRows(before, heard_);
  for (const HeardRow& h : heard_) {
    rows_.Row(static_cast<long long>(std::floor(WavSeconds(h.heardAt) * 1000.0 + 0.5)), h.row.order, h.row.row);
  }
  // Rows still to come are heard from `before` on.
  if (timeline_ && origin_ >= 0) timeline_->ForgetBefore(before - origin_);
}

bool ModHost::FinishTimeline(std::string& error) { return rows_.Close(error); }

bool ModHost::Open(std::string& error) {
  // The file takes the first block's rate and channels when it comes (or those asked for).
  if (!settings_.outputPath.empty()) {
    // Never over a song it plays; over another file only when asked.
    const host::OutputRules rules{settings_.inputs, settings_.force, "--force"};
    return output_.Open(settings_.outputPath, settings_.sampleRate != 0 ? settings_.sampleRate : kSilentRate,
                        static_cast<std::uint16_t>(settings_.channels != 0 ? settings_.channels : 1), rules, error);
  }
  live_ = true;
  std::string whyNot;
  audio_ = host::OpenLiveAudio(0, whyNot);  // each file's gain is set as it starts
  if (audio_ == nullptr) {
    error = "no audio device (" + whyNot + ")";
    return false;
  }
  keys_.SetDevice(audio_.get());
  return true;
}

void ModHost::BeginFile(const std::string& name, int number, double gainDb) {
  fileName_ = name;
  fileNumber_ = number;
  gainDb_ = gainDb;
  fileHeard_ = false;
  origin_ = -1;
  flushedTo_ = 0;
  timeline_.reset();
  fileStart_ = liveEnd_;
  keys_.Resume();
  pacer_.Restart();
  lastStatus_ = {};
}

void ModHost::OnAudio(const pc::AudioBlock& block) {
  if (!job.loaded || job.infoOnly || !output_.Error().empty()) return;
  if (origin_ < 0) {
    if (!job.started) return;  // set-up and loading: not part of the song
    origin_ = job.startTime;
  }
  // Only what was played from the start of the song on.
  pc::AudioBlock part;
  if (!FromOrigin(block, origin_, part)) return;
  if (live_) {
    part.start += fileStart_;  // after the files played before
    // The device plays what the file would hold, at the file's rate and gain.
    if (!liveStarted_) audio_->SetTimelineRate(FileRate(part, settings_.sampleRate));
    if (!fileHeard_) audio_->SetGain(gainDb_);
    liveStarted_ = true;
    fileHeard_ = true;
    audio_->Play(part);
    return;
  }
  if (!timeline_) {
    if (!output_.HasFormat()) {
      // A mono card's file is mono, the UltraSound's stereo, unless asked otherwise.
      const bool stereo = pc::IsStereo(part.format);
      output_.SetFormat(FileRate(part, settings_.sampleRate),
                        static_cast<std::uint16_t>(settings_.channels != 0 ? settings_.channels : stereo ? 2 : 1));
    }
    timeline_.emplace(
        output_.Rate(), [this](const std::int16_t* samples, std::size_t frames) { WriteFrames(samples, frames); },
        gainDb_);
  }
  timeline_->Add(part);
  // Finished sound goes to the file every half second (each flush moves what is pending).
  if (part.start - flushedTo_ > kFlushEvery + kTimelineMargin) {
    flushedTo_ = part.start - kTimelineMargin;
    timeline_->Flush(flushedTo_);
    if (!output_.Error().empty()) job.requests.quit = true;  // a full disk ends the rendering
  }
}

void ModHost::WriteFrames(const std::int16_t* samples, std::size_t frames) {
  if (output_.Channels() == 2) {
    output_.Write(samples, frames);
    return;
  }
  // Mono: the mean of the two sides, halves away from zero (a mono card's two equal
  // sides give its own samples).
  mono_.resize(frames);
  host::MonoMean(samples, mono_.data(), frames);
  output_.Write(mono_.data(), frames);
}

void ModHost::EndFile(pc::Nanos end, bool discard) {
  if (live_) {
    if (origin_ >= 0) liveEnd_ = fileStart_ + (end - origin_);
    // Nothing after the file's end sounds; the next file follows from there.
    if (liveStarted_) audio_->Cut(liveEnd_);
  } else if (timeline_ && !discard && output_.Error().empty()) {
    // A run of a given length holds that many frames of the file, wherever the card's
    // frames fall against its start.
    timeline_->Finish(origin_ >= 0 ? end - origin_ : 0, job.timeUp);
  }
  // The rows heard before the sound's end; those heard only after it are left out.
  WriteRows(end);
  if (job.started && !job.seekPastEnd && (live_ ? terminal_.HasStatus() : progressBar_)) {
    // The file's last line stays: where it stopped, or the whole pass played.
    ShowStatus(true);
  }
  terminal_.EndStatus();
}

bool ModHost::Finish(std::string& error, bool played) {
  terminal_.EndStatus();
  if (live_) {
    // The device plays out the sound up to the end before it closes.
    if (audio_ != nullptr && liveStarted_ && lost_.empty()) audio_->Finish(liveEnd_);
    if (audio_ != nullptr && lost_.empty() && !audio_->UnderrunReport().empty()) {
      std::fprintf(stderr, "modplay: %s\n", audio_->UnderrunReport().c_str());
    }
    return true;
  }
  if (!played) {
    output_.Abandon();
    return true;
  }
  return output_.Close(error);
}

double ModHost::WavSeconds(pc::Nanos t) const {
  const pc::Nanos since = t - (origin_ >= 0 ? origin_ : job.startTime);
  if (live_) return static_cast<double>(fileStart_ + since) / pc::kSecond;
  return timeline_ ? timeline_->OutputSeconds(since) : static_cast<double>(since) / pc::kSecond;
}

void ModHost::ShowStatus(bool force) {
  if (settings_.quiet) return;
  auto now = Clock::now();
  const bool resized = terminal_.Resized();
  if (!force && !resized && now - lastStatus_ < kStatusInterval) return;
  lastStatus_ = now;
  StatusState state;
  state.file = fileName_;
  state.fileNumber = fileNumber_;
  state.fileCount = settings_.fileCount;
  state.format = job.format;
  state.channels = job.channels;
  state.backgroundNotes = job.backgroundNotes;
  state.device = settings_.deviceName;
  state.order = job.order;
  state.orders = job.orders;
  state.row = job.row;
  state.position = job.passSeconds;
  state.length = job.firstPass.seconds;
  state.passes = job.seconds > 0 ? 1 : job.loops;
  state.pass = job.loops > 0 ? std::min(job.passesDone + 1, job.loops) : job.passesDone + 1;
  if (job.seconds > 0) {
    state.played = static_cast<double>(job.playedTime) / pc::kSecond;
    state.playFor = job.seconds;
  }
  if (job.ended) {
    state.state = job.requests.quit ? StatusState::State::Stopped : StatusState::State::Ended;
  } else if (keys_.Paused()) {
    state.state = StatusState::State::Paused;
  }
  if (live_) {
    terminal_.Status(StatusLine(state, terminal_.Width(false)));
  } else if (progressBar_) {
    terminal_.Progress(StatusLine(state, terminal_.Width(true)));
  }
}

void ModHost::OnFrame(const pc::FrameView& frame) {
  keys_.StopOnSignal(job.requests);
  // Rows go to the timeline file once the sound around them is placed (as it is flushed),
  // and never those heard at or after the end, once that is known.
  if (job.started && !job.ended) {
    pc::Nanos before = frame.time - kTimelineMargin;
    if (job.endsAt > 0) before = std::min<pc::Nanos>(before, job.endsAt);
    WriteRows(before);
  }
  if (!live_) {
    if (progressBar_ && job.started) ShowStatus(false);
    return;
  }
  keys_.Handle(job.requests);
  if (lost_.empty() && audio_ != nullptr) {
    lost_ = audio_->Lost();
    if (!lost_.empty()) keys_.NextFile(job.requests, 0);  // nothing more can be heard
  }
  // The sound of the file playing, on the time of the sound so far. The machine runs on a
  // while after the file's end (the card's tail, the song's tear-down): none of that is
  // heard, and the file's end cuts its sound where the render does.
  if (liveStarted_ && origin_ >= 0) {
    const pc::Nanos now = job.endsAt > 0 ? std::min<pc::Nanos>(frame.time, job.endsAt) : frame.time;
    audio_->Update(fileStart_ + now - origin_);
  }
  while (keys_.Paused()) {
    ShowStatus(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    keys_.Handle(job.requests);
    keys_.StopOnSignal(job.requests);
    pacer_.Restart();  // time resumes from here
  }
  if (job.started) ShowStatus(false);
  pacer_.Pace(frame.time, liveStarted_ ? audio_.get() : nullptr);
}

}  // namespace modplay
