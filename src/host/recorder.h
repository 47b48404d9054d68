// Recording of a run into a directory: a PNG of every Nth presented frame (all 640x400:
// mode 13h doubled, text mode as drawn), audio.wav with everything the cards played, and
// video.mp4 when ffmpeg is on PATH.
//
// The sound is 44,100 Hz 16-bit, placed by emulated time from power-on so that it lines
// up with the frames (see AudioTimeline); it is stereo when any card played stereo,
// otherwise mono.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "host/audiotimeline.h"
#include "host/png.h"
#include "host/video.h"
#include "host/wav.h"
#include "pc/audio.h"
#include "pc/vga.h"

namespace host {

constexpr std::uint32_t kRecordRate = 44'100;

struct RecordSettings {
  std::string directory;
  int frameStep = 1;   // a PNG of every Nth presented frame
  bool video = true;   // video.mp4, when ffmpeg is on PATH
  double gainDb = 0;   // the sound's gain after the cards
};

// The file name of the PNG of frame `number`.
std::string FrameFileName(std::uint64_t number);

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates the directory if needed and opens audio.wav.
  bool Open(const RecordSettings& settings, std::string& error);
  void Frame(const pc::FrameView& frame);
  void Audio(const pc::AudioBlock& block);
  // The first frame or sound that could not be written ("cannot write PATH: REASON"): the
  // recording stops there. Empty while all is well.
  const std::string& Error() const { return error_; }
  // Completes audio.wav up to `endTime` and makes the video; after a failure it only
  // leaves audio.wav valid for the sound it holds. Returns false with the first write
  // failure of the whole recording. Problems of the video alone are said on stderr.
  bool Finish(pc::Nanos endTime, std::string& error);

 private:
  void Fail(const std::string& why);

  RecordSettings settings_;
  WavWriter wav_;
  std::optional<AudioTimeline> timeline_;  // from Open
  VideoEncoder video_;
  bool wantVideo_ = false;
  std::uint64_t presented_ = 0;
  PngWriter png_;
  std::vector<std::uint8_t> indices_;
  std::array<std::uint32_t, 256> palette_{};
  std::vector<std::uint32_t> pixels_;  // the video's frame, as drawn and scaled
  std::vector<std::uint32_t> scaled_;
  std::string error_;
};

}  // namespace host
