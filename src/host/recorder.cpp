/*
 * Turns the frames and sound blocks of a run into files in one directory. Open comes first and
 * ties the sound timeline to the WAV file; Audio then adds blocks to the timeline, while Frame
 * writes pictures and lets settled sound through. Finish completes the WAV before the video is
 * joined with it. The first write failure stays in error_ and stops further frames and sound,
 * whereas trouble with the video only drops the video.
 */
#include "host/recorder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/messages.h"

namespace host {
namespace {

// Blocks may reach the host a little after their first sample's time; sound this far
// behind the newest frame is final.
constexpr pc::Nanos kAudioSettle = 1 * pc::kSecond;

// Creates the parents in turn: "out/run" makes "out", then "out/run". Starting at 1 keeps a
// leading slash from giving an empty name.
bool MakeDirectories(const std::string& path, std::string& error) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  // mkdir reports EEXIST for a plain file too, so the type is checked here.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  return true;
}

}  // namespace

std::string FrameFileName(std::uint64_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(number));
  return name;
}

Recorder::Recorder() = default;

Recorder::~Recorder() = default;

bool Recorder::Open(const RecordSettings& settings, std::string& error) {
  settings_ = settings;
  if (settings_.frameStep < 1) settings_.frameStep = 1;
  if (!MakeDirectories(settings_.directory, error)) return false;
  // The callback holds `this`, so the recorder must stay where it is; nothing may be flushed
  // before wav_ is open.
  timeline_.emplace(
      kRecordRate, [this](const std::int16_t* samples, std::size_t frames) { wav_.Write(samples, frames); },
      settings_.gainDb);
  if (!wav_.Open(settings_.directory + "/audio.wav", kRecordRate, 2, error)) return false;
  wantVideo_ = settings_.video && OnPath("ffmpeg");
  if (settings_.video && !wantVideo_) Say("ffmpeg is not on PATH: no video.mp4");
  return true;
}

void Recorder::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

void Recorder::Frame(const pc::FrameView& frame) {
  if (!error_.empty()) return;
  // Counts the frames received, not frame.number: a step of 3 takes the 1st, 4th and 7th.
  const bool png = presented_ % static_cast<std::uint64_t>(settings_.frameStep) == 0;
  ++presented_;
  if (png || wantVideo_) {
    int width = 0, height = 0;
    pc::RenderFrameIndexed(frame, indices_, palette_, width, height);
    // 640x400 by whole pixels: mode 13h doubled both ways, text mode as drawn.
    const int across = width > 0 ? kVideoSourceWidth / width : 0;
    const int down = height > 0 ? kVideoSourceHeight / height : 0;
    // 320x200 gives 2 by 2; a size that does not fit exactly yields neither PNG nor video frame.
    if (across >= 1 && down >= 1 && width * across == kVideoSourceWidth && height * down == kVideoSourceHeight) {
      std::string error;
      if (png && !png_.Write(settings_.directory + "/" + FrameFileName(frame.number), indices_, width, height,
                             palette_, error, across, down)) {
        Fail(error);
        return;
      }
      if (wantVideo_ && !video_.Running() &&
          !video_.Start(settings_.directory + "/video-picture.mp4", frame.time, error)) {
        Say("no video.mp4: " + error);
        wantVideo_ = false;
      }
      // Asked again because a failed start has just cleared it.
      if (wantVideo_) {
        pixels_.resize(indices_.size());
        for (std::size_t i = 0; i < indices_.size(); ++i) pixels_[i] = palette_[indices_[i]];
        ScaleToRecordingSize(pixels_, width, height, scaled_);
        video_.Frame(scaled_);
      }
    }
  }
  // Done for skipped frames too: at 5 s, sound up to 4 s is passed on.
  if (timeline_) timeline_->Flush(frame.time - kAudioSettle);
  if (!wav_.Error().empty()) Fail(wav_.Error());
}

void Recorder::Audio(const pc::AudioBlock& block) {
  if (error_.empty() && timeline_) timeline_->Add(block);
}

bool Recorder::Finish(pc::Nanos endTime, std::string& error) {
  if (error_.empty() && timeline_) {
    timeline_->Finish(endTime);
    if (!wav_.Close(!timeline_->SawStereo())) Fail(wav_.Error());
  } else {
    wav_.Close();
  }
  if (!error_.empty()) {
    video_.Abandon();
  } else if (video_.Running()) {
    std::string why;
    // A failure here is only reported and does not change the result.
    if (!video_.Finish(settings_.directory + "/audio.wav", settings_.directory + "/video.mp4", why)) {
      Say("no video.mp4: " + why);
    }
  }
  error = error_;
  return error_.empty();
}

}  // namespace host
