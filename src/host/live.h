// The live outputs: the SDL2 window with its sound, and the audio device alone (modplay).
// They are built into a module of their own, zq-live.so beside the executable, which is
// loaded when a run first asks for one of them: a run without them (headless, a render,
// --info) never loads SDL2 or the audio stack.
#pragma once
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

// The audio device as a player feeds and paces it (the window host's WindowAudio).
class LiveAudio {
 public:
  virtual ~LiveAudio() = default;
  virtual void Play(const pc::AudioBlock& block) = 0;
  // Seconds of sound queued and not yet taken by the device.
  virtual double QueuedSeconds() const = 0;
  // Whether the cards wrote sound recently enough for the device's clock to pace the run.
  virtual bool Flowing(pc::Nanos now) const = 0;
  // Hands the device all the sound still held in the converter (the end of a piece).
  virtual void PlayOut() = 0;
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
