#include "host/live/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <thread>

#include "host/messages.h"
#include "host/exitcodes.h"
#include "host/recorder.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {
namespace {

// A wall-clock lag beyond this (the window was dragged, the computer slept) is not
// raced through: the pacing starts afresh from the present moment.
constexpr auto kMaxLag = std::chrono::milliseconds(500);
// Display memory copied for a held frame: the whole of mode 13h's, which covers the text
// screen too.
constexpr std::size_t kHeldBytes = 64'000;
constexpr std::size_t kDacBytes = 768;
// Frames are held for at most this many (half a second); older ones are passed over.
constexpr std::size_t kMostHeld = 35;
// The pacing wakes at least this often to show frames and take sound.
constexpr double kLongestSleep = 0.004;

// The largest 4:3 rectangle centred in the output.
SDL_Rect PictureRect(int width, int height) {
  SDL_Rect r;
  if (width * 3 > height * 4) {
    r.h = height;
    r.w = height * 4 / 3;
  } else {
    r.w = width;
    r.h = width * 3 / 4;
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

// Whether a surface's pixels are 32-bit 0xRRGGBB (the top byte unused or alpha).
bool HoldsRgb(const SDL_Surface& surface) {
  const Uint32 f = surface.format->format;
  return f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
}

// Scales `pixels` (width x height) to out (outWidth x outHeight, `pitch` bytes a row) by
// nearest pixels, each output pixel taking the source pixel under its centre: every source
// column and row repeats a whole number of times, and rows that repeat the one above are
// copied.
void ScaleNearest(const std::vector<std::uint32_t>& pixels, int width, int height, std::uint8_t* out, int pitch,
                  int outWidth, int outHeight, std::vector<int>& columns) {
  columns.resize(static_cast<std::size_t>(outWidth));
  for (int x = 0; x < outWidth; ++x) columns[static_cast<std::size_t>(x)] = (2 * x + 1) * width / (2 * outWidth);
  int sourceAbove = -1;
  for (int y = 0; y < outHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
    const int source = (2 * y + 1) * height / (2 * outHeight);
    if (source == sourceAbove) {
      std::memcpy(row, out + static_cast<std::ptrdiff_t>(y - 1) * pitch, static_cast<std::size_t>(outWidth) * 4);
      continue;
    }
    const std::uint32_t* from = &pixels[static_cast<std::size_t>(source) * width];
    if (outWidth % width == 0) {
      // Each source pixel the same number of times.
      const int repeat = outWidth / width;
      std::uint32_t* to = row;
      if (repeat == 3) {  // --scale 3, the default, in mode 13h
        for (int x = 0; x < width; ++x, to += 3) to[0] = to[1] = to[2] = from[x];
      } else {
        for (int x = 0; x < width; ++x) {
          for (int r = 0; r < repeat; ++r) *to++ = from[x];
        }
      }
    } else {
      for (int x = 0; x < outWidth; ++x) row[x] = from[columns[static_cast<std::size_t>(x)]];
    }
    sourceAbove = source;
  }
}

}  // namespace

std::uint8_t ScanCodeForSdl(int code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    static constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return kLetters[code - SDL_SCANCODE_A];
  }
  // SDL numbers the digit row 1..9, 0 like the set-1 codes 02h..0Bh.
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return static_cast<std::uint8_t>(0x02 + code - SDL_SCANCODE_1);
  switch (code) {
    case SDL_SCANCODE_ESCAPE: return pc::kScanEsc;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return pc::kScanEnter;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_SPACE: return pc::kScanSpace;
    case SDL_SCANCODE_UP: return pc::kScanUp;
    case SDL_SCANCODE_DOWN: return pc::kScanDown;
    case SDL_SCANCODE_LEFT: return pc::kScanLeft;
    case SDL_SCANCODE_RIGHT: return pc::kScanRight;
    default: return 0;
  }
}

std::unique_ptr<Window> Window::Open(const WindowSettings& settings, std::string& whyNot) {
  // When the display named cannot be opened, SDL falls back to its off-screen driver and
  // the run would show nothing: unless the user chose a driver, only the drivers of the
  // displays named are tried.
  std::string named;
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    std::string drivers;
    for (const auto& [variable, driver] : {std::pair{"DISPLAY", "x11"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      drivers += std::string(drivers.empty() ? "" : ",") + driver;
      named += std::string(named.empty() ? "" : " or ") + variable + "=" + value;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    whyNot = named.empty() ? SDL_GetError() : "the display " + named + " cannot be opened: " + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window());
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int scale = std::clamp(settings.scale, 1, 16);
  Uint32 flags = SDL_WINDOW_RESIZABLE | (settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  w->window_ = SDL_CreateWindow("ZQ intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                                flags);
  if (w->window_ == nullptr) {
    whyNot = SDL_GetError();
    return nullptr;  // the destructor leaves the video subsystem
  }
  w->fullscreen_ = settings.fullscreen;
  // No vsync: the host paces itself, and a 60 Hz display must not slow 70 Hz frames.
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED);
  if (w->renderer_ == nullptr) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (w->renderer_ == nullptr) {
    whyNot = SDL_GetError();
    return nullptr;
  }
  // SDL's software renderer would scale the frame pixel by pixel and then copy it into
  // the window: the window draws there itself instead, the frame scaled by whole pixels
  // straight into the window's surface, when that holds 0xRRGGBB pixels as they are.
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(w->renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0) {
    SDL_DestroyRenderer(w->renderer_);
    w->renderer_ = nullptr;
    SDL_Surface* surface = SDL_GetWindowSurface(w->window_);
    if (surface != nullptr && HoldsRgb(*surface)) {
      SDL_FillRect(surface, nullptr, 0);
      SDL_UpdateWindowSurface(w->window_);
    } else {
      w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
      if (w->renderer_ == nullptr) {
        whyNot = SDL_GetError();
        return nullptr;
      }
    }
  }
  if (w->renderer_ != nullptr) {
    SDL_SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer_);
    SDL_RenderPresent(w->renderer_);
  }

  std::string noAudio;
  w->audio_ = AudioDevice::Open(noAudio, settings.gainDb);
  if (!w->audio_) Say("no usable audio device (" + noAudio + "): running silent");
  if (w->audio_) w->audio_->SetTimelineRate(kRecordRate);
  return w;
}

Window::~Window() {
  audio_.reset();
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::Draw(const pc::FrameView& frame) {
  int width = 0, height = 0;
  pc::RenderFrame(frame, pixels_, width, height);
  if (width <= 0 || height <= 0) return;
  if (renderer_ != nullptr) {
    DrawWithRenderer(frame.number, width, height);
  } else {
    DrawOnSurface(frame.number, width, height);
  }
}

// A renderer (on the GPU) gets the frame as drawn and scales it itself.
void Window::DrawWithRenderer(std::uint64_t number, int width, int height) {
  if (texture_ == nullptr || width != textureWidth_ || height != textureHeight_) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture_ == nullptr) return;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    textureWidth_ = width;
    textureHeight_ = height;
  }
  SDL_UpdateTexture(texture_, nullptr, pixels_.data(), width * 4);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  SDL_Rect picture = PictureRect(outW, outH);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
  if (capture_) {
    WindowCapture& c = lastCapture_;
    c.pixels.assign(static_cast<std::size_t>(outW) * outH, 0);
    SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, c.pixels.data(), outW * 4);
    Captured(number, outW, outH, picture);
  }
  SDL_RenderPresent(renderer_);
}

// The window's surface (SDL's software drawing) gets the picture scaled here, and black
// only where the picture leaves bars.
void Window::DrawOnSurface(std::uint64_t number, int width, int height) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (surface == nullptr || !HoldsRgb(*surface)) return;
  const SDL_Rect picture = PictureRect(surface->w, surface->h);
  if (picture.w <= 0 || picture.h <= 0) return;
  if (picture.w != surface->w || picture.h != surface->h) {
    const int right = picture.x + picture.w, bottom = picture.y + picture.h;
    const SDL_Rect sides[2] = {{0, 0, picture.x, surface->h}, {right, 0, surface->w - right, surface->h}};
    const SDL_Rect ends[2] = {{0, 0, surface->w, picture.y}, {0, bottom, surface->w, surface->h - bottom}};
    SDL_FillRects(surface, picture.x > 0 ? sides : ends, 2, 0);
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  ScaleNearest(pixels_, width, height,
               pixels + static_cast<std::ptrdiff_t>(picture.y) * surface->pitch + static_cast<std::ptrdiff_t>(picture.x) * 4,
               surface->pitch, picture.w, picture.h, columns_);
  if (capture_) {
    WindowCapture& c = lastCapture_;
    c.pixels.resize(static_cast<std::size_t>(surface->w) * surface->h);
    for (int y = 0; y < surface->h; ++y) {
      std::memcpy(&c.pixels[static_cast<std::size_t>(y) * surface->w], pixels + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                  static_cast<std::size_t>(surface->w) * 4);
    }
    Captured(number, surface->w, surface->h, picture);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
}

void Window::Captured(std::uint64_t number, int width, int height, const SDL_Rect& picture) {
  WindowCapture& c = lastCapture_;
  for (std::uint32_t& p : c.pixels) p &= 0xFFFFFF;
  c.frame = number;
  c.width = width;
  c.height = height;
  c.pictureX = picture.x;
  c.pictureY = picture.y;
  c.pictureWidth = picture.w;
  c.pictureHeight = picture.h;
}

void Window::PumpEvents() {
  SDL_Event e;
  bool quit = false;
  while (SDL_PollEvent(&e) != 0) {
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
      quit = true;
    } else if (e.type == SDL_KEYDOWN) {
      if (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0) {
        if (e.key.repeat == 0) {
          fullscreen_ = !fullscreen_;
          SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        }
        continue;
      }
      std::uint8_t code = ScanCodeForSdl(e.key.keysym.scancode);
      if (code == 0 || e.key.repeat != 0) continue;
      pc::ScheduleKeyEvent(pc::Now(), code);
      delivered_.push_back({pc::Now(), code});
      down_.push_back(code);
    } else if (e.type == SDL_KEYUP) {
      std::uint8_t code = ScanCodeForSdl(e.key.keysym.scancode);
      auto it = std::find(down_.begin(), down_.end(), code);
      if (code == 0 || it == down_.end()) continue;  // its press was not the machine's
      down_.erase(it);
      const auto breakCode = static_cast<std::uint8_t>(code | pc::kBreak);
      pc::ScheduleKeyEvent(pc::Now(), breakCode);
      delivered_.push_back({pc::Now(), breakCode});
    }
  }
  if (quit) pc::PowerOff(kExitWindowClosed);
}

void Window::Hold(const pc::FrameView& frame) {
  if (held_.size() >= kMostHeld) held_.pop_front();
  HeldFrame h;
  h.view = frame;
  h.memory.assign(frame.memory, frame.memory + kHeldBytes);
  h.dac.assign(frame.dac, frame.dac + kDacBytes);
  held_.push_back(std::move(h));
}

double Window::ShowHeardFrames() {
  const pc::Nanos heard = audio_->HeardTime();
  std::size_t due = 0;
  while (due < held_.size() && held_[due].view.time <= heard) ++due;
  if (due > 0) {
    HeldFrame& shown = held_[due - 1];
    shown.view.memory = shown.memory.data();
    shown.view.dac = shown.dac.data();
    Draw(shown.view);
    if (capture_) shown_.push_back({shown.view.number, shown.view.time, heard});
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(due));
  }
  return held_.empty() ? 1.0 : static_cast<double>(held_.front().view.time - heard) / pc::kSecond;
}

void Window::PaceBySound() {
  // Frames are drawn only with sound in hand: a slow display costs frames, not sound.
  while (audio_->SecondsAhead() > 0) {
    const double nextFrame = ShowHeardFrames();
    const double ahead = audio_->SecondsAhead();
    if (ahead <= 0) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min({ahead, nextFrame, kLongestSleep})));
  }
}

void Window::PaceByWallClock(pc::Nanos now) {
  const Clock::time_point wall = Clock::now();
  if (!anchored_) {
    anchored_ = true;
    anchorWall_ = wall;
    anchorEmulated_ = now;
    return;
  }
  const Clock::time_point due = anchorWall_ + std::chrono::nanoseconds(now - anchorEmulated_);
  if (wall < due) {
    std::this_thread::sleep_until(due);
  } else if (wall - due > kMaxLag) {
    anchorWall_ = wall;
    anchorEmulated_ = now;
  }
}

void Window::Present(const pc::FrameView& frame) {
  if (audio_ && !audio_->Lost().empty()) {
    // The run goes on without sound, paced by the wall clock from here.
    Say(audio_->Lost() + ": going on without sound");
    audio_.reset();
  }
  if (audio_) audio_->Update(frame.time);
  PumpEvents();
  if (pacing_ && audio_ && audio_->Flowing()) {
    // The device's clock leads: the run waits while more than the lead is queued, and
    // the picture follows the sound.
    Hold(frame);
    PaceBySound();
    anchored_ = true;
    anchorWall_ = Clock::now();
    anchorEmulated_ = frame.time;
    return;
  }
  // Without sound to follow, frames are shown as they come (this one is newer than any
  // still held) and the wall clock paces the run.
  held_.clear();
  Draw(frame);
  if (pacing_) PaceByWallClock(frame.time);
}

void Window::Play(const pc::AudioBlock& block) {
  if (audio_) audio_->Play(block);
}

void Window::Finish(pc::Nanos end) {
  if (!audio_) return;
  audio_->End(end);
  if (!pacing_) return;  // unpaced, the queue holds the whole run: nothing is waited for
  while (!audio_->PlayedOut()) {
    const double nextFrame = ShowHeardFrames();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(nextFrame, 0.0, kLongestSleep)));
  }
  if (!audio_->UnderrunReport().empty()) Say(audio_->UnderrunReport());
  // The sound has ended with the run: the last frame stays on the screen.
  if (!held_.empty()) {
    HeldFrame& last = held_.back();
    last.view.memory = last.memory.data();
    last.view.dac = last.dac.data();
    Draw(last.view);
    held_.clear();
  }
}

}  // namespace host
