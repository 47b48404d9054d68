#include "peakscan.h"

#include "modhost.h"
#include "playback.h"
#include "terminal.h"

namespace modplay {
namespace {

// Blocks arrive at most ~100 ms behind the present: what lies further back is complete.
constexpr pc::Nanos kMargin = 200 * pc::kMillisecond;
constexpr pc::Nanos kFlushEvery = 500 * pc::kMillisecond;

}  // namespace

void PeakScan::OnFrame(const pc::FrameView& frame) {
  (void)frame;
  if (StopSignal() != 0) job.requests.quit = true;
}

void PeakScan::OnAudio(const pc::AudioBlock& block) {
  if (!job.loaded || job.infoOnly) return;
  if (origin_ < 0) {
    if (!job.started) return;  // set-up and loading: not part of the song
    origin_ = job.startTime;
  }
  pc::AudioBlock part;
  if (!FromOrigin(block, origin_, part)) return;
  if (!timeline_) timeline_.emplace(FileRate(part, sampleRate_), host::AudioTimeline::Sink{});
  timeline_->Add(part);
  if (part.start - flushedTo_ > kFlushEvery + kMargin) {
    flushedTo_ = part.start - kMargin;
    timeline_->Flush(flushedTo_);
  }
}

float PeakScan::Finish(std::int64_t end) {
  if (!timeline_) return 0;
  timeline_->Finish(origin_ >= 0 ? end - origin_ : 0, job.timeUp);
  return timeline_->Peak();
}

}  // namespace modplay
