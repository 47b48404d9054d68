#include "music/music.h"

#include "pc/cpu.h"
#include "player/engine/control.h"

namespace music {
namespace {

player::FirstPass firstPass;

}  // namespace

const player::FirstPass& MeasureFirstPass(bool withTimeline) {
  // The engine alone measures the pass; no tick source may run meanwhile.
  const std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  firstPass = player::FirstPassDuration(withTimeline);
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
