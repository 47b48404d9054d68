/*
 * Carries one run's output to the page and the page's keys back to the machine. OnFrame sets the
 * rhythm: it draws, hands over the sound, waits for the page's clock, then delivers keys and obeys
 * a stop. Sound blocks go through timeline_, which calls back into PlayFrames; at a sound rate of
 * 0 there is no timeline and blocks are dropped. After ProgramEnded a frame is only drawn.
 */
#include "host/web/webhost.h"

#include <algorithm>

#include "host/web/page.h"
#include "pc/keyboard.h"

namespace host::web {
namespace {

double Millis(pc::Nanos t) { return static_cast<double>(t) / pc::kMillisecond; }

// Rounds up, so that a key is not put before the present: 2.3 ms becomes 3 ms, while exactly 2 ms
// stays.
pc::Nanos NextWholeMillisecond(pc::Nanos t) { return (t + pc::kMillisecond - 1) / pc::kMillisecond * pc::kMillisecond; }

}  // namespace

WebHost::WebHost(TraceFile* trace, std::uint32_t soundRate) : trace_(trace) {
  if (soundRate != 0) {
    // The callback keeps this, so the host must not move while the timeline lives.
    timeline_.emplace(soundRate, [this](const std::int16_t* samples, std::size_t frames) { PlayFrames(samples, frames); });
  }
}

void WebHost::PlayFrames(const std::int16_t* samples, std::size_t frames) {
  sound_.resize(frames * 2);
  for (std::size_t i = 0; i < sound_.size(); ++i) sound_[i] = static_cast<float>(samples[i]) / 32768.0f;
  page::Play(sound_.data(), frames);
}

void WebHost::OnFrame(const pc::FrameView& frame) {
  int width = 0, height = 0;
  pc::RenderFrame(frame, pixels_, width, height);
  if (width > 0 && height > 0) {
    rgba_.resize(pixels_.size() * 4);
    std::uint8_t* out = rgba_.data();
    for (std::uint32_t p : pixels_) {
      *out++ = static_cast<std::uint8_t>(p >> 16);
      *out++ = static_cast<std::uint8_t>(p >> 8);
      *out++ = static_cast<std::uint8_t>(p);
      *out++ = 0xFF;
    }
    page::Draw(rgba_.data(), width, height, Millis(frame.time));
  }
  if (ended_) return;
  // Flushed before asking whether to wait, since the page's clock may be the sound's.
  if (timeline_) timeline_->FlushLive(frame.time);
  if (page::MustWait(frame.number, Millis(frame.time))) page::Wait();
  TakeKeys();
  if (page::StopRequested()) pc::PowerOff(kExitStopped);
}

void WebHost::TakeKeys() {
  for (int code = page::TakeKey(); code >= 0; code = page::TakeKey()) {
    const auto scanCode = static_cast<std::uint8_t>(code);
    const std::size_t key = scanCode & ~pc::kBreak;
    // Down and up found together at 10.2 ms: down goes to 11 ms, up to max(12, 61) = 61 ms, and
    // the next event to 62 ms at the earliest.
    pc::Nanos when = std::max(NextWholeMillisecond(pc::Now()), lastKey_ + kKeyGap);
    if ((scanCode & pc::kBreak) != 0) {
      when = std::max(when, downAt_[key] + kMinKeyHold);
    } else {
      downAt_[key] = when;
    }
    lastKey_ = when;
    pc::ScheduleKeyEvent(when, scanCode);
    page::KeyDelivered(code, Millis(when));
  }
}

void WebHost::OnAudio(const pc::AudioBlock& block) {
  if (timeline_ && block.frames > 0 && block.rate > 0 && block.data != nullptr) timeline_->Add(block);
}

void WebHost::OnTrace(pc::Nanos time, std::string_view event) {
  if (trace_ != nullptr) trace_->Write(time, event);
}

void WebHost::ProgramEnded(pc::Nanos end) {
  ended_ = true;
  if (timeline_) timeline_->Finish(end);
}

}  // namespace host::web
