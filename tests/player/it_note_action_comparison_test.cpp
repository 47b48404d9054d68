// An IT song whose new note actions keep released notes playing, against libopenmpt: row
// by row, the notes sounding (the channels' and those in the background) beside the
// channels libopenmpt mixes. The song's instruments continue, release (a sustain loop
// then a fall to silence) and fade their notes, and S73..S76 give one channel's notes
// each action in turn, S70 cutting those in the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hooks/voices.h"
#include "it_fixture.h"
#include "player/engine/itchannel.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "tracker_fixture.h"

namespace {

using fixture::ItCell;
using fixture::ItEnvelope;
using fixture::ItFile;
using fixture::ItInstrument;
using fixture::ItSample;

constexpr int C5 = 60, E5 = 64, G5 = 67, C6 = 72;
constexpr int kOff = 255;
constexpr int S = 19;
constexpr int kRows = 48, kSpeed = 6;

ItFile Song() {
  ItFile it;
  it.speed = kSpeed;
  ItSample looped;
  looped.points.assign(1000, 0);
  for (std::size_t i = 0; i < looped.points.size(); ++i) looped.points[i] = (i / 16) % 2 == 0 ? 60 : -60;
  looped.loop = true;
  looped.loopEnd = 1000;
  ItSample oneShot = looped;  // five rows at C-5
  oneShot.loop = false;
  oneShot.points.resize(5000);
  for (std::size_t i = 0; i < oneShot.points.size(); ++i) oneShot.points[i] = (i / 16) % 2 == 0 ? 60 : -60;
  it.samples = {looped, oneShot};

  ItInstrument keep;  // continue, falling silent over 40 ticks
  keep.nna = 1;
  keep.volume = ItEnvelope{1, {{64, 0}, {0, 40}}};
  ItInstrument release;  // note off: held by a sustain loop, then 20 ticks to silence
  release.nna = 2;
  release.volume = ItEnvelope{1 | 4, {{64, 0}, {64, 4}, {0, 24}}, 0, 0, 0, 1};
  ItInstrument fade;  // note fade: 16 ticks
  fade.nna = 3;
  fade.fadeOut = 64;
  ItInstrument commanded;  // cut, unless S7x says otherwise; the one-shot sample
  commanded.fadeOut = 32;
  for (auto& key : commanded.keyboard) key.second = 2;
  it.instruments = {keep, release, fade, commanded};

  std::vector<ItCell>& cells = it.patterns[0].cells;
  it.patterns[0].rows = kRows;
  for (int row : {0, 2, 4, 6, 14}) cells.push_back({row, 0, row % 4 == 0 ? C5 : G5, 1});
  cells.push_back({20, 0, kOff});
  for (int row : {0, 3, 6, 9, 22}) cells.push_back({row, 1, row % 2 == 0 ? E5 : C6, 2});
  cells.push_back({28, 1, kOff});
  for (int row : {0, 1, 2, 3, 8, 9}) cells.push_back({row, 2, row % 2 == 0 ? G5 : C5, 3});
  cells.push_back({12, 2, kOff});
  const int actions[] = {0x74, 0x75, 0x76, 0x73, 0x74, 0x74};
  for (int i = 0; i < 6; ++i) cells.push_back({2 * i, 3, C5 + i, 4, -1, S, actions[i]});
  cells.push_back({13, 3, -1, -1, -1, S, 0x70});
  return it;
}

class ItNoteActions : public fixture::TrackerTest {
 protected:
  // The notes sounding on each tick: the channels' whose voice has a volume, and the
  // background ones.
  std::vector<int> Ours(const ItFile& it) {
    LoadAndStart(it.Build());
    std::vector<int> out;
    for (int t = 0; t < kRows * kSpeed; ++t) {
      player::SequencerTick();
      int sounding = player::ItBackgroundNotes();
      for (int c = 0; c < player::song.channelCount; ++c) {
        const player::ItChannel& channel = player::itChannels[c];
        if (channel.sample == 0 || hooks::voiceStates[channel.voice].volume == 0) continue;
        const player::SongSample& s = player::songSamples[channel.sample];
        sounding += s.looped != player::kLoopNone || channel.position < s.length ? 1 : 0;
      }
      out.push_back(sounding);
    }
    player::playerState.playing = 0;
    return out;
  }
};

#ifdef ZQ_HAVE_LIBOPENMPT

// The channels libopenmpt mixes on each tick, read a tick at a time.
std::vector<int> Theirs(const fixture::Bytes& file) {
  const fixture::LibopenmptModule mod = fixture::OpenInLibopenmpt(file);
  std::vector<int> out;
  if (!mod) return out;
  std::vector<float> tick(fixture::kLibopenmptTickSamples);
  for (int t = 0; t < kRows * kSpeed; ++t) {
    if (openmpt_module_read_float_mono(mod.get(), fixture::kLibopenmptRate, tick.size(), tick.data()) != tick.size()) {
      break;
    }
    out.push_back(openmpt_module_get_current_playing_channels(mod.get()));
  }
  return out;
}

TEST_F(ItNoteActions, ReleasedNotesSoundAsLongAsInLibopenmpt) {
  const ItFile it = Song();
  const std::vector<int> theirs = Theirs(it.Build());
  ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kRows * kSpeed));
  const std::vector<int> ours = Ours(it);
  std::string rows, differences;
  int most = 0;
  for (int row = 0; row < kRows; ++row) {
    // The row's middle tick. A note ends in libopenmpt a tick after the tick its volume
    // reaches silence on, where it ends here: the same sound, a tick apart in the count.
    const std::size_t t = static_cast<std::size_t>(row * kSpeed + kSpeed / 2);
    most = std::max(most, ours[t]);
    char text[32];
    std::snprintf(text, sizeof text, " %d:%d/%d", row, ours[t], theirs[t]);
    rows += text;
    if (ours[t] != theirs[t] && ours[t] != theirs[t + 1]) differences += text;
  }
  SCOPED_TRACE("row:ours/libopenmpt" + rows);
  EXPECT_GE(most, 8);  // the song does keep notes playing beside its 4 channels
  EXPECT_EQ(differences, "");
}

#else

TEST_F(ItNoteActions, ReleasedNotesSoundAsLongAsInLibopenmpt) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which the note actions are compared with";
}

#endif

}  // namespace
