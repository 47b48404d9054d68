// The recording's video: every presented frame piped to ffmpeg, then muxed with the
// recorded sound into one MP4 (70 frames a second, 4:3, sharp pixels).
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>
#include "pc/time.h"

namespace host {

// Whether an executable named `name` is on PATH.
bool OnPath(const std::string& name);

// Frames of a recording are 640x400: mode 13h doubled, text mode as drawn.
constexpr int kVideoSourceWidth = 640;
constexpr int kVideoSourceHeight = 400;

// Scales a frame as RenderFrame drew it (320x200 or 640x400) by whole pixels to 640x400.
// Returns false for a frame of any other size.
bool ScaleToRecordingSize(const std::vector<std::uint32_t>& pixels, int width, int height,
                          std::vector<std::uint32_t>& out);

class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();

  // Starts ffmpeg writing the picture alone to `silentPath`; `firstFrame` is the emulated
  // time of the first frame, so that the picture lines up with the sound.
  bool Start(const std::string& silentPath, pc::Nanos firstFrame, std::string& error);
  // One presented frame, 640x400 (ScaleToRecordingSize).
  void Frame(const std::vector<std::uint32_t>& pixels);
  // Ends the picture stream and muxes it with `wavPath` into `outPath`.
  bool Finish(const std::string& wavPath, const std::string& outPath, std::string& error);
  // Stops the encoder and removes what it wrote (the recording has failed).
  void Abandon();
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  bool broken_ = false;
  std::string silentPath_;
  std::string logPath_;  // ffmpeg's messages, kept when it fails
  pc::Nanos firstFrame_ = 0;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace host
