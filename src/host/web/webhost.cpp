/*
 * Turns the machine's callbacks into page calls: a frame is converted and drawn, then paces the
 * run, delivers keys and checks for a stop, while sound and trace events are passed on as they
 * come.
 */
#include "host/web/webhost.h"

#include "host/stereo.h"
#include "host/web/page.h"
#include "pc/keyboard.h"

namespace host::web {
namespace {

double Millis(pc::Nanos t) { return static_cast<double>(t) / pc::kMillisecond; }

}  // namespace

void WebHost::OnFrame(const pc::FrameView& frame) {
  int width = 0, height = 0;
  pc::RenderFrame(frame, pixels_, width, height);
  if (width > 0 && height > 0) {
    // Each 0xRRGGBB value becomes four bytes, so 0x112233 is stored as 11 22 33 FF, opaque.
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
  // Waiting comes before the key loop, so keys typed during the wait still arrive at this frame.
  if (page::MustWait(frame.number, Millis(frame.time))) page::Wait();
  for (int code = page::TakeKey(); code >= 0; code = page::TakeKey()) {
    pc::ScheduleKeyEvent(pc::Now(), static_cast<std::uint8_t>(code));
  }
  if (page::StopRequested()) pc::PowerOff(kExitStopped);
}

void WebHost::OnAudio(const pc::AudioBlock& block) {
  if (block.frames == 0 || block.rate == 0 || block.data == nullptr) return;
  BlockToStereo(block, samples_);
  page::Play(samples_.data(), block.frames, block.rate, Millis(block.start));
}

void WebHost::OnTrace(pc::Nanos time, std::string_view event) {
  if (trace_ != nullptr) trace_->Write(time, event);
}

}  // namespace host::web
