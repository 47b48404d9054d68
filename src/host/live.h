// The live outputs: the SDL2 window with its sound, and the audio device alone (modplay).
// They are built into a module of their own, zq-live.so beside the executable, which is
// loaded when a run first asks for one of them: a run without them (headless, a render,
// --info) never loads SDL2 or the audio stack.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "host/session.h"
#include "pc/audio.h"
#include "pc/time.h"

namespace host {

struct WindowSettings {
  int scale = 3;  // the window is 320N x 240N
  bool fullscreen = false;
  double gainDb = 0;  // the sound's gain after the cards
};

// The audio device as a player feeds and paces it (AudioDevice, host/live/audiodevice.h,
// says more): the cards' blocks placed on the timeline a render writes, at its rate.
class LiveAudio {
 public:
  virtual ~LiveAudio() = default;
  // The timeline's rate (that of the file a render writes), before the first block.
  virtual void SetTimelineRate(std::uint32_t rate) = 0;
  virtual void Play(const pc::AudioBlock& block) = 0;
  // Once per frame: hands the device the sound that no block still to come can change.
  virtual void Update(pc::Nanos now) = 0;
  // The end of one piece at `end`: its sound up to there goes to the device, nothing of
  // it after; the next piece's blocks follow from `end` on.
  virtual void Cut(pc::Nanos end) = 0;
  // The gain after the cards of the pieces from the next one on: set between a Cut (or
  // the start) and the next piece's first Play.
  virtual void SetGain(double gainDb) = 0;
  // The end of the run at `end`: returns when the device has played the sound up to it.
  virtual void Finish(pc::Nanos end) = 0;
  // Whether the device's clock paces the run.
  virtual bool Flowing() const = 0;
  // Seconds of sound queued beyond the lead: how long the run may wait before going on.
  virtual double SecondsAhead() = 0;
  // Stops or resumes the device (a paused player).
  virtual void SetPaused(bool paused) = 0;
  // What a listener heard of underruns, for the end of a run ("" when none).
  virtual std::string UnderrunReport() const = 0;
  // Why the device no longer plays (the sound server went away, the device was
  // unplugged); "" while it plays.
  virtual std::string Lost() const = 0;
};

// Open the window (and its sound) or the audio device, loading the module first. Return
// null with the reason when the module or the device cannot be had.
std::unique_ptr<LiveOutput> OpenWindow(const WindowSettings& settings, std::string& whyNot);
std::unique_ptr<LiveAudio> OpenLiveAudio(double gainDb, std::string& whyNot);

// The module's entry points, looked up by these names.
using OpenWindowEntry = LiveOutput* (*)(const WindowSettings& settings, std::string& whyNot);
using OpenLiveAudioEntry = LiveAudio* (*)(double gainDb, std::string& whyNot);
constexpr const char* kOpenWindowEntry = "zq_live_open_window";
constexpr const char* kOpenLiveAudioEntry = "zq_live_open_audio";
constexpr const char* kLiveModuleName = "zq-live.so";

}  // namespace host
