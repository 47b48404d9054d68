// The tick: takes over the next position, advances rows and orders, runs the row passes
// on a row's first tick and the per-tick pass on every tick, and tells the pattern store
// which pattern comes next.
#include "player/engine/sequencer.h"

#include "hooks/patternstore.h"
#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/state.h"
#include "player/engine/itcommands.h"
#include "player/engine/xmcommands.h"
#include "player/rules.h"
#include "player/song.h"

namespace player {
namespace {

// Steps an order index past skip markers. At most 255 steps: a list made of nothing but
// skip markers ends where it began instead of looping for ever.
std::uint8_t SkipMarkers(std::uint8_t index) {
  for (int steps = 0; steps < 255 && song.OrderList[index] == kOrderSkip; ++steps) {
    index = static_cast<std::uint8_t>(index + 1);
  }
  return index;
}

// The order after index: skip markers passed over, an end marker leading back to the
// restart order.
std::uint8_t FollowingOrder(std::uint8_t index) {
  index = SkipMarkers(static_cast<std::uint8_t>(index + 1));
  return song.OrderList[index] == kOrderEnd ? RestartOrder() : index;
}

// Names the block of a pattern's row as the one the next row processing is expected to use.
void Announce(std::uint8_t pattern, int row) {
  if (hooks::patternStore.Announce != nullptr) hooks::patternStore.Announce(PatternBlockOf(pattern, row));
}

void ProcessRow(std::uint8_t pattern, int row) {
  const std::uint16_t block = PatternBlockOf(pattern, row);
  if (hooks::patternStore.BeginRow != nullptr) hooks::patternStore.BeginRow(block);
  if (rules.commands == Rules::Commands::FastTracker) {
    XmRowPass();
  } else if (rules.commands == Rules::Commands::ImpulseTracker) {
    ItRowPass();
  } else {
    ProcessNotes();
    ProcessRowEffects();
  }
  if (hooks::patternStore.EndRow != nullptr) hooks::patternStore.EndRow(block);
}

}  // namespace

void (*tickObserver)(bool rowProcessed) = nullptr;

std::uint8_t RestartOrder() { return song.restartOrder < song.songLength ? song.restartOrder : std::uint8_t{0}; }

void SequencerTick() {
  PlayerState& ps = playerState;
  if (!ps.playing) return;
  bool rowProcessed = false;
  // A tempo the rules hold back from a row's first tick.
  if (ps.pendingTempo != 0) {
    SetTempo(ps.pendingTempo);
    ps.pendingTempo = 0;
  }

  // Take over the position chosen by the previous tick.
  if (ps.order >= song.songLength) ps.nextOrder = 0;
  ps.nextOrder = SkipMarkers(ps.nextOrder);
  ps.order = ps.nextOrder;
  ps.row = ps.nextRow;

  // Row advance once the row's ticks are done.
  if (ps.tick >= ps.speed && ps.speed > 0) {
    ps.tick = 0;
    if (ps.patternDelay == 0) {
      int row = ps.row + (ps.jumpPending ? 0 : 1);
      // The rules may pass over the row a jump leads to.
      if (ps.jumpPending && ps.skipJumpTarget) ++row;
      ps.skipJumpTarget = 0;
      if (row < PatternRows(song.OrderList[ps.order])) {
        ps.row = static_cast<std::uint8_t>(row);
      } else if (ps.jumpPending && row == ps.row) {
        // A jump to a row past its pattern's end: the pattern has no such row, and its
        // order plays from its first.
        ps.row = 0;
      } else {
        ps.order = FollowingOrder(ps.order);
        ps.row = 0;
        if (ps.order > song.songLength - 1) ps.order = RestartOrder();
        if (ps.loopBreakRow < PatternRows(song.OrderList[ps.order])) ps.row = ps.loopBreakRow;
        ps.loopBreakRow = 0;
      }
    }
  }

  std::uint8_t pattern = song.OrderList[ps.order];
  if (pattern == kOrderEnd) {
    ps.order = 0;
    pattern = song.OrderList[0];
  }
  ps.nextOrder = ps.order;
  ps.nextRow = ps.row;

  if (ps.speed > 0) {
    ps.tick = static_cast<std::uint8_t>(ps.tick + 1);
    if (ps.tick == 1) {
      if (ps.patternDelay == 0) {
        ProcessRow(pattern, ps.row);
        rowProcessed = true;
      } else {
        --ps.patternDelay;
      }
    }
    if (rules.commands == Rules::Commands::FastTracker) {
      XmTickPass(rowProcessed);
    } else if (rules.commands == Rules::Commands::ImpulseTracker) {
      ItTickPass(rowProcessed);
    } else {
      ProcessTickEffects(rowProcessed);
    }
  }

  // Name the pattern the next row processing is expected to use.
  ps.nextOrder = SkipMarkers(ps.nextOrder);
  if (song.OrderList[ps.nextOrder] == kOrderEnd) ps.nextOrder = 0;
  if (ps.nextOrder != ps.order) {
    Announce(song.OrderList[ps.nextOrder], ps.nextRow);
  } else if (ps.row == PatternRows(pattern) - 1) {
    Announce(song.OrderList[FollowingOrder(ps.order)], 0);
  } else {
    Announce(song.OrderList[ps.nextOrder], ps.jumpPending ? ps.nextRow : ps.row + 1);
  }
  if (ps.jumpPending) Announce(song.OrderList[ps.nextOrder], ps.nextRow);
  ClockPeriods();
  if (tickObserver != nullptr) tickObserver(rowProcessed);
}

}  // namespace player
