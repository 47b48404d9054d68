// The window host: an SDL2 window showing each presented frame (the DAC applied, 4:3,
// sharp pixels), the keyboard as set-1 scan codes, the sound through AudioDevice (the
// frames a recording's audio.wav would hold), and emulated time paced to the audio
// device's clock or, without sound, the wall clock. With sound, each frame is shown when
// the sound of its moment is heard, so that picture and sound stay together whatever
// the sound's latency.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "host/keyscript.h"
#include "host/live.h"
#include "host/session.h"
#include "host/live/audiodevice.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

namespace host {

// A frame the window showed while it followed the sound, with the moment heard then.
struct ShownFrame {
  std::uint64_t number = 0;
  pc::Nanos time = 0;
  pc::Nanos heard = 0;
};

// The window's contents after a presented frame, for tests.
struct WindowCapture {
  std::uint64_t frame = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, width x height
  int width = 0, height = 0;
  int pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;  // where the frame lies
};

class Window final : public LiveOutput {
 public:
  // Opens the window and, when possible, the audio device (saying once on stderr when
  // the run stays silent). Returns null with the reason when no window can be opened.
  static std::unique_ptr<Window> Open(const WindowSettings& settings, std::string& whyNot);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws the frame, takes the window's events (keys go to the machine at this emulated
  // moment; closing the window powers the machine off with 130) and paces the run.
  void Present(const pc::FrameView& frame) override;
  void Play(const pc::AudioBlock& block) override;
  // Plays out the sound and shows the frames still held.
  void Finish(pc::Nanos end) override;

  // Test hooks: keep the window's pixels after every frame; run unpaced.
  void SetCapture(bool on) { capture_ = on; }
  const WindowCapture& LastCapture() const { return lastCapture_; }
  // With capture on: the frames shown while following the sound.
  const std::vector<ShownFrame>& Shown() const { return shown_; }
  void SetPacing(bool on) { pacing_ = on; }
  // The key events the window handed to the machine.
  const std::vector<TimedKey>& DeliveredKeys() const { return delivered_; }
  AudioDevice* Audio() { return audio_.get(); }
  bool Fullscreen() const { return fullscreen_; }

 private:
  using Clock = std::chrono::steady_clock;
  // A presented frame kept until its moment is heard.
  struct HeldFrame {
    pc::FrameView view;
    std::vector<std::uint8_t> memory, dac;
  };
  Window() = default;
  void Draw(const pc::FrameView& frame);
  void DrawWithRenderer(std::uint64_t number, int width, int height);
  void DrawOnSurface(std::uint64_t number, int width, int height);
  void Captured(std::uint64_t number, int width, int height, const SDL_Rect& picture);
  void PumpEvents();
  void Hold(const pc::FrameView& frame);
  // Shows the newest held frame whose moment has been heard; returns the seconds until
  // the next one is due (or a long time when none is held).
  double ShowHeardFrames();
  // Waits while more sound than the lead is queued, showing frames as they are heard.
  void PaceBySound();
  void PaceByWallClock(pc::Nanos now);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // none: the window draws on its surface itself
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  std::vector<std::uint32_t> pixels_;
  std::vector<int> columns_;       // the source column of each picture column
  std::unique_ptr<AudioDevice> audio_;
  bool fullscreen_ = false;
  bool capture_ = false;
  bool pacing_ = true;
  WindowCapture lastCapture_;
  std::vector<ShownFrame> shown_;
  std::vector<TimedKey> delivered_;
  std::vector<std::uint8_t> down_;  // make codes sent whose break is still due
  std::deque<HeldFrame> held_;
  bool anchored_ = false;
  Clock::time_point anchorWall_;
  pc::Nanos anchorEmulated_ = 0;
};

// The set-1 make code of an SDL scancode, 0 for keys the machine does not get.
std::uint8_t ScanCodeForSdl(int sdlScancode);

}  // namespace host
