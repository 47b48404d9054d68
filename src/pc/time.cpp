#include "pc/time.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "pc/cpu.h"

namespace pc {
namespace {

struct Event {
  EventFn fn;
  void* ctx;
  std::uint64_t arg;
};

Nanos now = 0;
EventId nextId = 1;
// Ordered by time, then by scheduling order (ids grow), so ties fire first-come first.
std::map<std::pair<Nanos, EventId>, Event> queue;
std::unordered_map<EventId, Nanos> pending;

}  // namespace

Nanos Now() { return now; }

EventId Schedule(Nanos when, EventFn fn, void* ctx, std::uint64_t arg) {
  when = std::max(when, now);
  EventId id = nextId++;
  queue.emplace(std::make_pair(when, id), Event{fn, ctx, arg});
  pending.emplace(id, when);
  return id;
}

void Cancel(EventId id) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  queue.erase(std::make_pair(it->second, id));
  pending.erase(it);
}

Nanos NextEventTime() { return queue.empty() ? kNever : queue.begin()->first.first; }

void AdvanceTo(Nanos when) {
  while (!queue.empty()) {
    auto it = queue.begin();
    Nanos due = it->first.first;
    if (due > when) break;
    EventId id = it->first.second;
    Event event = it->second;
    queue.erase(it);
    pending.erase(id);
    now = std::max(now, due);
    event.fn(event.ctx, event.arg);
    TakeInterrupts();
  }
  now = std::max(now, when);
  TakeInterrupts();  // a request raised outside an event is taken at the next step too
}

void Advance(Nanos duration) { AdvanceTo(now + duration); }

void Idle() {
  Nanos next = NextEventTime();
  Nanos limit = now + kMillisecond;
  AdvanceTo(next < limit ? next : limit);
}

void ResetTime() {
  now = 0;
  nextId = 1;
  queue.clear();
  pending.clear();
}

}  // namespace pc
