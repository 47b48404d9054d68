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

// Frames reach the encoder as 640x400: mode 13h doubled, text mode as drawn.
constexpr int kVideoSourceWidth = 640;
constexpr int kVideoSourceHeight = 400;

class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();

  // Starts ffmpeg writing the picture alone to `silentPath`; `firstFrame` is the emulated
  // time of the first frame, so that the picture lines up with the sound.
  bool Start(const std::string& silentPath, pc::Nanos firstFrame, std::string& error);
  // One presented frame as RenderFrame drew it (320x200 or 640x400).
  void Frame(const std::vector<std::uint32_t>& pixels, int width, int height);
  // Ends the picture stream and muxes it with `wavPath` into `outPath`.
  bool Finish(const std::string& wavPath, const std::string& outPath, std::string& error);
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  bool broken_ = false;
  std::string silentPath_;
  pc::Nanos firstFrame_ = 0;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace host
