#include "music/music.h"

#include "hooks/patternstore.h"
#include "memory/xmsstore.h"
#include "pc/cpu.h"
#include "player/engine/control.h"

namespace music {
namespace {

player::FirstPass firstPass;

}  // namespace

const player::FirstPass& MeasureFirstPass(bool withTimeline) {
  // The engine alone measures the pass; no tick source may run meanwhile. It reads the
  // patterns in place rather than through the driver's moves, so that the measure takes no
  // emulated time: a run plays alike whether it measured first or not.
  const std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  const hooks::PatternStore store = hooks::patternStore;
  if (memory::xmsInstalled == 1) hooks::patternStore = memory::XmsReadsInPlace();
  firstPass = player::FirstPassDuration(withTimeline);
  hooks::patternStore = store;
  pc::PopFlags(flags);
  return firstPass;
}

const player::FirstPass& FirstPass() { return firstPass; }

namespace {

void MoveTo(const player::RowStart& start) {
  player::SeekToRowStart(firstPass, static_cast<std::size_t>(&start - firstPass.rows.data()));
}

}  // namespace

const player::RowStart* SeekTime(double seconds) {
  const player::RowStart* start = player::RowAtSongTime(firstPass, seconds);
  if (start != nullptr) MoveTo(*start);
  return start;
}

const player::RowStart* SetPosition(std::uint8_t order, std::uint8_t row) {
  const player::RowStart* start = player::FirstStartOf(firstPass, order, row);
  if (start != nullptr) {
    MoveTo(*start);
  } else {
    player::JumpToRow(order, row);
  }
  return start;
}

void ResetPosition() { firstPass = player::FirstPass{}; }

}  // namespace music
