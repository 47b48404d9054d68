// modplay's side of the machine: sound to a file or to the audio device, the timeline
// file, the status line, and a live run's keys and pace. One host serves the whole
// playlist: each file is played on a machine powered on afresh, between BeginFile and
// EndFile, and its sound follows the previous file's.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audiotimeline.h"
#include "host/live.h"
#include "livekeys.h"
#include "pacer.h"
#include "pc/machine.h"
#include "playback.h"
#include "soundfile.h"
#include "terminal.h"
#include "timelinefile.h"

namespace modplay {

struct HostSettings {
  std::string outputPath;   // render to this file (fast; "-": stdout); empty = play live
  std::string timelinePath; // write each row as it is heard (one file); empty = none
  std::string deviceName;
  std::uint32_t sampleRate = 0;  // of the file (0: the card's)
  int channels = 0;              // of the file (0: the card's)
  int fileCount = 1;        // for the status line
  bool quiet = false;       // no status or progress line
  bool force = false;       // the output may replace an existing file
  std::vector<std::string> inputs;  // the songs, which the output never replaces
};

// The file's rate for a card: the UltraSound's stereo is written at 44,100 Hz (its own
// rate up to 14 voices), a Sound Blaster's mono at the card's own rate.
constexpr std::uint32_t kUltraSoundWavRate = 44'100;
// The file's rate for a card's first block: `asked` unless it is 0, else the card's.
std::uint32_t FileRate(const pc::AudioBlock& block, std::uint32_t asked);
// The part of a card's block from emulated time `origin` (the song's start) on, its start
// counted from there. Returns false when none of the block is.
bool FromOrigin(const pc::AudioBlock& block, pc::Nanos origin, pc::AudioBlock& part);

class ModHost final : public pc::Host {
 public:
  explicit ModHost(const HostSettings& settings);
  // Opens the timeline file. Returns false with the reason.
  bool OpenTimeline(std::string& error);
  // Opens the output file or the audio device. Returns false with the reason.
  bool Open(std::string& error);
  bool Live() const { return live_; }
  // A status line is shown (live or as a render's progress), or keys may move playback.
  bool ShowsPosition() const { return live_ || progressBar_; }
  // The file about to be played (its name and place in the playlist) and the gain after
  // the card for its sound.
  void BeginFile(const std::string& name, int number, double gainDb);
  // The end of the file's sound: what was heard up to emulated time `end` goes to the
  // output (nothing with `discard`). A write that fails while rendering ends the
  // file's playback at once and shows in Error().
  void EndFile(pc::Nanos end, bool discard = false);
  void OnFrame(const pc::FrameView& frame) override;
  void OnAudio(const pc::AudioBlock& block) override;
  // Completes the output at the end of the playlist. Returns false on a write error.
  // Without anything played, a file is given up rather than left empty.
  bool Finish(std::string& error, bool played = true);
  // Completes the timeline file. Returns false on a write error.
  bool FinishTimeline(std::string& error);
  // The first write error of the output file, empty while there is none.
  const std::string& Error() const { return output_.Error(); }
  // Where emulated time `t` of the file playing lies in its sound, in seconds from its start.
  double WavSeconds(pc::Nanos t) const;
  // Why the audio device stopped playing for good ("" while it plays, or rendering):
  // the playlist ends there.
  const std::string& DeviceLost() const { return lost_; }
  // Ends the status or progress line (before any message).
  void EndStatus() { terminal_.EndStatus(); }

 private:
  using Clock = std::chrono::steady_clock;
  void ShowStatus(bool force);
  // Frames of the timeline in the output's channels.
  void WriteFrames(const std::int16_t* samples, std::size_t frames);
  // The rows heard before emulated time `before` to the timeline file.
  void WriteRows(pc::Nanos before);

  HostSettings settings_;
  Terminal terminal_;
  LiveKeys keys_{terminal_};
  bool progressBar_ = false;
  std::string fileName_;
  int fileNumber_ = 1;
  double gainDb_ = 0;  // the file's
  // Rendering.
  SoundFile output_;
  std::vector<std::int16_t> mono_;
  std::optional<host::AudioTimeline> timeline_;  // the file's
  pc::Nanos origin_ = -1;  // emulated time of the start of the file's playback
  pc::Nanos flushedTo_ = 0;  // sound before this time is in the file
  TimelineFile rows_;
  std::vector<HeardRow> heard_;
  // Live.
  std::unique_ptr<host::LiveAudio> audio_;
  pc::Nanos fileStart_ = 0;  // where the file's sound starts, after the files before it
  pc::Nanos liveEnd_ = 0;    // where the sound of the files played so far ends
  bool live_ = false;
  bool liveStarted_ = false;  // the first block has come: the device plays
  bool fileHeard_ = false;    // the file's first block has gone to the device
  Pacer pacer_;
  std::string lost_;  // why the device went away
  Clock::time_point lastStatus_;
};

}  // namespace modplay
