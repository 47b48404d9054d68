#include "playback.h"

#include <algorithm>
#include <cstdio>

#include "info.h"

#include "music/music.h"
#include "pc/cpu.h"
#include "pc/sbdsp.h"
#include "pc/time.h"
#include "player/load/module.h"
#include "player/song.h"

namespace modplay {

Job job;

namespace {

player::PassTracker tracker;
bool passEnded = false;
int heardToEnd = 0;   // heard ticks after the end of the pass until the song's sound ends
bool endHeard = false;
pc::Nanos endAt = 0;  // when the sound of the last pass ends
std::size_t unheard = 0;  // the first row of the timeline not heard yet
constexpr pc::Nanos kLongest = 4 * 3600 * pc::kSecond;
// The card plays on this long past the end, so that every sample before it (placed within
// a frame of its time) has reached the host; the file itself ends at the end.
constexpr pc::Nanos kTail = 10 * pc::kMillisecond;

// The requests of the ticks run so far sound from `when` on: the rows they started
// begin there, and so does the sound after the last pass.
void WatchHeard(std::int64_t when) {
  for (; unheard < job.timeline.size(); ++unheard) job.heardAt.push_back(when);
  if (passEnded && !endHeard && --heardToEnd == 0) {
    endHeard = true;
    endAt = when;
    job.endsAt = when;
  }
}

void WatchTick(bool rowProcessed) {
  if (passEnded) return;
  if (tracker.OnTick(rowProcessed)) {
    // With a time to play, passes only count; the song goes on until the time is up, as
    // it does when it plays until stopped (loops 0).
    const bool timed = job.seconds > 0;
    const bool lastPass = ++job.passesDone >= job.loops && job.loops > 0;
    if (tracker.frozen() || (lastPass && (!timed || job.stopAtPassEnd))) {
      // This tick starts the next pass, and its sound is not the pass's; a tick that
      // froze the song is its last and sounds for one tick.
      passEnded = true;
      heardToEnd = tracker.frozen() ? 2 : 1;
      return;
    }
    // The next pass starts on this row: count it as its first.
    tracker.NewPass();
    tracker.OnTick(rowProcessed);
  }
  job.passSeconds = tracker.passSeconds();
}

// After a move of playback to a row of the first pass: the song's clock and the pass go
// on from its time there.
void MovedTo(const player::RowStart& start) {
  // `start` is one of the measured pass's own row starts (job.firstPass is a copy).
  tracker.Reposition(static_cast<std::size_t>(&start - music::FirstPass().rows.data()));
  job.passSeconds = tracker.passSeconds();
}

// Moves playback to the start of the previous or the next order; past the last order of
// the song it starts again. An order the first pass never plays keeps the song's clock
// where it is and starts the pass over.
void Jump(int direction) {
  int target = music::Where().order + direction;
  if (target < 0) target = 0;
  if (target >= player::song.songLength) target = 0;
  const std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  if (const player::RowStart* start = music::SetPosition(static_cast<std::uint8_t>(target))) {
    MovedTo(*start);
  } else {
    tracker.Lose();
  }
  pc::PopFlags(flags);
}

// Moves playback by song time, within the first pass (to its last row at most).
void SeekBy(double seconds) {
  if (job.firstPass.rows.empty()) return;
  const double target = std::max(0.0, tracker.passSeconds() + seconds);
  const std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  const player::RowStart* start = music::SeekTime(target);
  if (start == nullptr) start = music::SeekTime(job.firstPass.rows.back().seconds);
  MovedTo(*start);
  pc::PopFlags(flags);
}

// --info's line on the gain after the card: the one given, or the song's default.
std::string GainLine() {
  char line[200];
  if (job.gainDb) {
    std::snprintf(line, sizeof line, "Gain:        %+.1f dB after the card (--gain)\n", *job.gainDb);
  } else {
    std::snprintf(line, sizeof line,
                  "Gain:        %+.1f dB after the card by default (openmpt123's loudness on %s; lower where "
                  "what plays would reach full scale)\n",
                  LevelGainDb(job.level, job.card), DeviceName(job.card));
  }
  return line;
}

}  // namespace

void TakeHeardRows(std::int64_t before, std::vector<HeardRow>& out) {
  std::size_t n = 0;
  const std::size_t known = std::min(job.heardAt.size(), job.timeline.size());
  while (n < known && job.heardAt[n] < before) {
    out.push_back({job.timeline[n], job.heardAt[n]});
    ++n;
  }
  if (n == 0) return;
  job.timeline.erase(job.timeline.begin(), job.timeline.begin() + static_cast<std::ptrdiff_t>(n));
  job.heardAt.erase(job.heardAt.begin(), job.heardAt.begin() + static_cast<std::ptrdiff_t>(n));
  unheard -= std::min(unheard, n);
}

void PlaybackProgram() {
  music::Reset();  // each file is played by the program as it starts
  music::Setup setup;
  setup.device = job.device;
  setup.rules = job.rules;
  job.loaded = music::Open(job.dosName, setup);
  job.loadStatus = player::song.loadStatus;
  job.loadRefusal = std::string(player::LoadRefusal());
  switch (player::song.format) {
    case player::kFormatS3m: job.format = "S3M"; break;
    case player::kFormatXm: job.format = "XM"; break;
    case player::kFormatIt: job.format = "IT"; break;
    default: job.format = "MOD"; break;
  }
  job.channels = player::song.channelCount;
  job.orders = player::song.songLength;
  if (!job.loaded) {
    music::End();
    return;
  }
  job.level = LoadedSongLevel(job.displayName);
  if (job.measurePass) job.firstPass = music::MeasureFirstPass();
  if (job.infoOnly) job.infoText = SongInfo(job.displayName, job.firstPass.seconds, job.firstPass.frozen, GainLine());
  if (!job.infoOnly) {
    tracker = player::PassTracker{};
    tracker.Restart();
    tracker.Follow(&job.firstPass);
    tracker.rows = job.wantTimeline ? &job.timeline : nullptr;
    passEnded = false;
    endHeard = false;
    unheard = 0;
    job.passesDone = 0;
    job.passSeconds = 0;
    job.startTime = pc::Now();
    job.started = true;
    music::Start({WatchTick, WatchHeard});
    if (job.seekSeconds > 0) {
      // Before the first tick: the song starts at the row playing at that time.
      const std::uint16_t flags = pc::PushFlags();
      pc::Cli();
      const player::RowStart* at = music::SeekTime(job.seekSeconds);
      if (at != nullptr) MovedTo(*at);
      pc::PopFlags(flags);
      job.seekPastEnd = at == nullptr;
    }
    const pc::Nanos start = job.startTime;
    const auto stopAt = static_cast<pc::Nanos>(job.seconds * 1e9);
    if (job.seconds > 0) job.endsAt = start + stopAt;
    // The tick count the position was last read at: it moves only with a tick, or a move
    // below (which reads it again).
    std::uint64_t readAt = ~std::uint64_t{0};
    for (;;) {
      pc::Idle();
      if (music::TicksPlayed() != readAt) {
        const music::Frame at = music::Where();
        readAt = at.ticks;
        job.order = at.order;
        job.backgroundNotes = at.backgroundNotes;
        job.row = at.row;
      }
      if (job.requests.quit || job.seekPastEnd) break;
      if (job.requests.jump != 0) {
        Jump(job.requests.jump);
        job.requests.jump = 0;
        readAt = ~std::uint64_t{0};
      }
      if (job.requests.seekBy != 0) {
        SeekBy(job.requests.seekBy);
        job.requests.seekBy = 0;
        readAt = ~std::uint64_t{0};
      }
      const pc::Nanos played = pc::Now() - start;
      job.playedTime = played;
      if (job.seconds > 0) {
        if (played >= stopAt + kTail) {
          job.endTime = start + stopAt;
          job.timeUp = true;
          break;
        }
        if (!job.stopAtPassEnd) continue;
      }
      // The mixer runs ahead of what is heard: the song ends when the card plays the
      // tick after its last pass.
      if (endHeard && pc::Now() >= endAt + kTail) {
        job.endTime = endAt;
        break;
      }
      if (played > kLongest && job.loops > 0) break;  // a song that never comes back stops here
    }
    if (job.endTime == 0) job.endTime = pc::Now();
    job.endsAt = job.endTime;
    job.ended = true;
    job.heardAt.resize(std::min(job.heardAt.size(), job.timeline.size()));
    // A Sound Blaster holds the frames of the block playing until its end, and a driver
    // that stops turns the speaker off first, which would silence them: what played up
    // to now goes to the output before the song is taken down.
    pc::FlushSoundBlaster();
  }
  music::End();
}

}  // namespace modplay
