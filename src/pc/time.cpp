#include "pc/time.h"

#include <algorithm>
#include <vector>

#include "pc/cpu.h"

namespace pc {
namespace {

struct Event {
  Nanos when;
  EventId id;
  EventFn fn;
  void* ctx;
  std::uint64_t arg;
};

// Fires after `b`: later, or at the same time and scheduled later.
bool After(const Event& a, const Event& b) { return a.when != b.when ? a.when > b.when : a.id > b.id; }

using detail::now;
EventId nextId = 1;
// The pending events, the next to fire last. There are only ever a few (one or two per
// chip), so a sorted array beats any tree.
std::vector<Event> queue;

void QueueChanged() { detail::nextEvent = queue.empty() ? kNever : queue.back().when; }

}  // namespace

EventId Schedule(Nanos when, EventFn fn, void* ctx, std::uint64_t arg) {
  const Event event{std::max(when, now), nextId++, fn, ctx, arg};
  queue.insert(std::upper_bound(queue.begin(), queue.end(), event, After), event);
  QueueChanged();
  return event.id;
}

void Cancel(EventId id) {
  auto it = std::find_if(queue.begin(), queue.end(), [id](const Event& e) { return e.id == id; });
  if (it != queue.end()) queue.erase(it);
  QueueChanged();
}

void detail::FireDueEvents(Nanos when) {
  while (!queue.empty() && queue.back().when <= when) {
    const Event event = queue.back();
    queue.pop_back();
    QueueChanged();
    now = std::max(now, event.when);
    event.fn(event.ctx, event.arg);
    TakeInterrupts();
  }
}

void Idle() {
  Nanos next = NextEventTime();
  Nanos limit = now + kMillisecond;
  AdvanceTo(next < limit ? next : limit);
}

void ResetTime() {
  now = 0;
  nextId = 1;
  queue.clear();
  QueueChanged();
}

}  // namespace pc
