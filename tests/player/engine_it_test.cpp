// IT songs through the engine: what Impulse Tracker's commands, the volume column, the
// instruments' keyboards, envelopes and fade-out ask of a voice tick by tick, with and
// without instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hooks/output.h"
#include "hooks/voices.h"
#include "it_fixture.h"
#include "player/engine/control.h"
#include "player/engine/itchannel.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/instruments.h"
#include "tracker_fixture.h"

namespace {

using fixture::ItCell;
using fixture::ItEnvelope;
using fixture::ItFile;
using fixture::ItInstrument;
using fixture::ItSample;
using fixture::VoiceTick;

constexpr int C5 = 60;  // IT note numbers: C-0 is 0
constexpr int C6 = 72;
constexpr int kOff = 255, kCut = 254, kFade = 200;
constexpr int A = 1, D = 4, E = 5, F = 6, G = 7, H = 8, I = 9, J = 10, M = 13, N = 14, O = 15, P = 16, Q = 17, R = 18,
              S = 19, U = 21, V = 22, X = 24, Y = 25, Z = 26;

// One looped 8-bit sample of 1000 points that plays C-5 at 8363 Hz, at full volume.
ItSample Plain() {
  ItSample s;
  s.points.assign(1000, 0);
  s.loop = true;
  s.loopEnd = 1000;
  return s;
}

ItFile Song(std::vector<ItCell> cells, std::vector<ItInstrument> instruments = {ItInstrument{}}) {
  ItFile it;
  it.patterns[0].cells = std::move(cells);
  it.instruments = std::move(instruments);
  it.samples = {Plain(), Plain()};
  it.samples[1].c5Speed = 16726;  // an octave up
  return it;
}

// Pitches in cents are from C-5 at 8363 Hz.
class ItEngine : public fixture::TrackerTest {
 protected:
  std::vector<VoiceTick> Play(const ItFile& it, int ticks, int channel = 0) {
    LoadAndStart(it.Build());
    return PlayTicks(ticks, channel);
  }
  // Every voice after each tick.
  std::vector<std::vector<VoiceTick>> PlayAll(const ItFile& it, int ticks) {
    LoadAndStart(it.Build());
    std::vector<std::vector<VoiceTick>> out;
    for (int t = 0; t < ticks; ++t) {
      player::SequencerTick();
      out.emplace_back();
      for (auto& v : hooks::voiceStates) {
        out.back().push_back({v.frequency / 256.0, v.volume, v.pan, v.flags, v.instrument, v.offset});
        v.flags = 0;
      }
    }
    return out;
  }
};

struct RowCase {
  const char* what;
  std::vector<ItCell> cells;
  std::vector<int> volumes;  // empty: not checked
  std::vector<int> cents;    // empty: not checked
};

// One row's commands on a C-5 of instrument 1 over the row's 6 ticks (and a second row's
// where a case needs one), as volumes and pitches. 4 units of slide are 25 cents.
TEST_F(ItEngine, WhatARowAsksOfTheVoice) {
  const RowCase cases[] = {
      {"a note at its sample's volume", {{0, 0, C5, 1}}, {64, 64, 64, 64, 64, 64}, {0, 0, 0, 0, 0, 0}},
      {"an octave up", {{0, 0, C6, 1}}, {}, {1200, 1200}},
      {"the column's volume", {{0, 0, C5, 1, 32}}, {32, 32, 32}, {}},
      {"the column's slides: down, then up from the same memory",
       {{0, 0, C5, 1, 97}, {1, 0, -1, -1, 85}},
       {64, 62, 60, 58, 56, 54, 54, 56, 58},
       {}},
      {"the column's fine slides", {{0, 0, C5, 1, 75 + 4}, {1, 0, -1, -1, 65 + 2}}, {60, 60, 60, 60, 60, 60, 62}, {}},
      {"D0x slides down after the first tick, D00 again", {{0, 0, C5, 1, -1, D, 0x04}, {1, 0, -1, -1, -1, D, 0}},
       {64, 60, 56, 52, 48, 44, 44, 40}, {}},
      {"Dx0 slides up", {{0, 0, C5, 1, 16, D, 0x20}}, {16, 18, 20, 22, 24, 26}, {}},
      {"DxF and DFx: fine, on the first tick", {{0, 0, C5, 1, 32, D, 0x4F}, {1, 0, -1, -1, -1, D, 0xF8}},
       {36, 36, 36, 36, 36, 36, 28, 28}, {}},
      {"M and N: the channel's volume", {{0, 0, C5, 1, -1, M, 32}, {1, 0, -1, -1, -1, N, 0x02}},
       {32, 32, 32, 32, 32, 32, 32, 30, 28}, {}},
      {"V: the global volume of 128", {{0, 0, C5, 1, -1, V, 64}}, {32, 32}, {}},
      {"SC2 cuts at its tick", {{0, 0, C5, 1, -1, S, 0xC2}}, {64, 64, 0, 0}, {}},
      {"a note cut", {{0, 0, C5, 1}, {1, 0, kCut}}, {64, 64, 64, 64, 64, 64, 0}, {}},
      {"E slides down 4 units a tick", {{0, 0, C5, 1, -1, E, 0x04}}, {}, {0, -25, -50, -75}},
      {"F slides up, F00 again, with E's memory", {{0, 0, C5, 1, -1, F, 0x04}, {1, 0, -1, -1, -1, E, 0}},
       {}, {0, 25, 50, 75, 100, 125, 125, 100}},
      {"EFx and EEx: once", {{0, 0, C5, 1, -1, E, 0xF4}, {1, 0, -1, -1, -1, F, 0xE4}}, {}, {-25, -25, -25, -25, -25, -25, -19}},
      {"the column's pitch slide", {{0, 0, C5, 1, 115 + 1}}, {}, {0, 25, 50}},
      {"G slides to the note without striking it", {{0, 0, C5, 1}, {1, 0, C6, -1, -1, G, 0x40}},
       {}, {0, 0, 0, 0, 0, 0, 0, 400, 800, 1200, 1200}},
      {"the column's tone portamento", {{0, 0, C5, 1}, {1, 0, C6, -1, 193 + 5}}, {}, {0, 0, 0, 0, 0, 0, 0, 200, 400}},
      {"H84: a quarter of a semitone up at the sine's peak", {{0, 0, C5, 1, -1, H, 0x84}}, {}, {17, 25, 17, 0, -17, -25}},
      {"the column's vibrato at H's speed", {{0, 0, C5, 1, -1, H, 0x80}, {1, 0, -1, -1, 203 + 4}},
       {}, {0, 0, 0, 0, 0, 0, -17, 0, 17, 25, 17, 0}},
      {"U84: a quarter of H's", {{0, 0, C5, 1, -1, U, 0x84}}, {}, {3, 6, 3, 0, -3, -6}},
      {"J47: the note, 4 and 7 semitones up", {{0, 0, C5, 1, -1, J, 0x47}}, {}, {0, 400, 700, 0, 400, 700}},
      {"R84 swings the volume", {{0, 0, C5, 1, 32, R, 0x84}}, {32, 32, 43, 48, 43, 32}, {}},
      {"I11: two ticks on, two off", {{0, 0, C5, 1, -1, I, 0x11}}, {64, 64, 64, 0, 0, 64}, {}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectVoice(Play(Song(c.cells), TicksOf(c.volumes, c.cents)), c.volumes, c.cents);
  }
}

// S33 gives the vibrato the random wave: a new swing every tick it plays, within the
// depth's bound either way (H8F: 15 x 4 steps of a 64th of a semitone, under 94 cents),
// the same on every play of the song.
TEST_F(ItEngine, RandomVibratoSwingsAnewEachTickAlikeOnEveryPlay) {
  std::vector<ItCell> rows = {{0, 0, C5, 1, -1, S, 0x33}};
  for (int row = 1; row <= 4; ++row) rows.push_back({row, 0, -1, -1, -1, H, 0x8F});
  auto cents = [&] { return Cents(Play(Song(rows), 30)); };
  const std::vector<int> swings = cents();
  std::set<int> heard;
  for (std::size_t t = 6; t < swings.size(); ++t) {
    EXPECT_LE(std::abs(swings[t]), 94) << t;
    heard.insert(swings[t]);
  }
  EXPECT_GT(heard.size(), 10u);
  EXPECT_EQ(cents(), swings);
}

TEST_F(ItEngine, NotesTakeTheirSampleAndPitchFromTheKeyboard) {
  ItInstrument in;
  in.keyboard[C5] = {C6, 2};  // C-5 plays sample 2 an octave up
  in.keyboard[C5 + 1] = {C5, 0};  // no sample: the note is cut
  const auto voice = Play(Song({{0, 0, C5, 1}, {1, 0, C5 + 1, 1}}, {in}), 7);
  EXPECT_EQ(voice[0].sample, 2);
  EXPECT_EQ(Cents(voice)[0], 2400);  // C-6 of a sample that plays C-5 an octave up
  EXPECT_NE(voice[6].flags & hooks::VF_CUT, 0);
}

TEST_F(ItEngine, WithoutInstrumentsTheNumberNamesTheSample) {
  ItFile it = Song({{0, 0, C5, 2}});
  it.flags = 0x09;
  it.instruments.clear();
  const auto voice = Play(it, 2);
  EXPECT_EQ(voice[0].sample, 2);
  EXPECT_NE(voice[0].flags & hooks::VF_START, 0);
  EXPECT_EQ(Cents(voice)[0], 1200);
}

TEST_F(ItEngine, SampleOffsetRetriggerAndDelay) {
  auto offset = Play(Song({{0, 0, C5, 1, -1, O, 2}}), 1);
  EXPECT_EQ(offset[0].offset, 512);
  // SAx adds x times 65,536, past what 16 bits hold.
  ItFile longer = Song({{0, 0, C5, 1, -1, S, 0xA1}, {1, 0, C5, 1, -1, O, 0x80}});
  longer.samples[0].points.assign(100000, 0);
  longer.samples[0].loopEnd = 100000;
  EXPECT_EQ(Play(longer, 7)[6].offset, 65536u + 0x8000);
  // Past the sample's end: from its start (the tracker's own effects).
  offset = Play(Song({{0, 0, C5, 1, -1, O, 9}}), 1);
  EXPECT_EQ(offset[0].offset, 0);
  EXPECT_NE(offset[0].flags & hooks::VF_START, 0);
  // Q32: every 2 ticks, 4 down.
  const auto retrig = Play(Song({{0, 0, C5, 1, -1, Q, 0x32}}), 6);
  EXPECT_EQ(Volumes(retrig), (std::vector<int>{64, 64, 60, 60, 56, 56}));
  std::vector<bool> starts;
  for (const VoiceTick& t : retrig) starts.push_back((t.flags & hooks::VF_START) != 0);
  EXPECT_EQ(starts, (std::vector<bool>{true, false, true, false, true, false}));
  const auto delay = Play(Song({{0, 0, C5, 1, -1, S, 0xD3}}), 5);
  EXPECT_EQ(delay[0].flags & hooks::VF_START, 0);
  EXPECT_NE(delay[3].flags & hooks::VF_START, 0);
}

TEST_F(ItEngine, PanningCommandsAndDefaults) {
  struct Case {
    const char* what;
    std::vector<ItCell> cells;
    int pan;  // the voice's 0..15 on the last tick
    int ticks = 1;
  };
  const Case cases[] = {
      {"the channel's pan from the header", {{0, 0, C5, 1}}, 8},
      {"X00", {{0, 0, C5, 1, -1, X, 0}}, 0},
      {"XFF", {{0, 0, C5, 1, -1, X, 0xFF}}, 15},
      {"S8F", {{0, 0, C5, 1, -1, S, 0x8F}}, 15},
      {"the column's pan", {{0, 0, C5, 1, 128 + 16}}, 4},
      {"P0x slides right", {{0, 0, C5, 1, 128, P, 0x08}}, 9, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Play(Song(c.cells), c.ticks).back().pan, c.pan);
  }
  // Panbrello swings the pan on every tick of its row, by up to twice its depth of the
  // pan's 64 (as libopenmpt plays it); the swing stays until the next note.
  struct Swing {
    const char* what;
    std::vector<ItCell> cells;
    std::vector<int> pans;
  };
  const Swing swings[] = {
      {"YFF: the sine, held after the row until the next note", {{0, 0, C5, 1, -1, Y, 0xFF}, {2, 0, C5, 1}},
       {8, 10, 12, 14, 15, 14, 14, 14, 14, 14, 14, 14, 8}},
      {"Y0x and Yx0 keep the other's memory", {{0, 0, C5, 1, -1, Y, 0xF0}, {1, 0, -1, -1, -1, Y, 0x0F}},
       {8, 8, 8, 8, 8, 8, 13, 11, 9, 6, 4, 2}},
      {"S52: the square", {{0, 0, C5, 1, -1, S, 0x52}, {1, 0, -1, -1, -1, Y, 0x48}}, {8, 8, 8, 8, 8, 8, 11, 11, 11, 11, 11, 11}},
      {"the pan at the edge stays in range", {{0, 0, C5, 1, -1, X, 0xFF}, {1, 0, -1, -1, -1, Y, 0xFF}},
       {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
  };
  for (const Swing& c : swings) {
    SCOPED_TRACE(c.what);
    std::vector<int> pans;
    for (const VoiceTick& t : Play(Song(c.cells), static_cast<int>(c.pans.size()))) pans.push_back(t.pan);
    EXPECT_EQ(pans, c.pans);
  }
  // The random wave: a new swing every 5 ticks, the same on every play.
  std::vector<ItCell> randomRows = {{0, 0, C5, 1, -1, S, 0x53}};
  for (int row = 1; row <= 6; ++row) randomRows.push_back({row, 0, -1, -1, -1, Y, 0x5F});
  auto randomPans = [&] {
    std::vector<int> pans;
    for (const VoiceTick& t : Play(Song(randomRows), 42)) pans.push_back(t.pan);
    return pans;
  };
  const std::vector<int> random = randomPans();
  std::set<int> held;
  for (std::size_t t = 6; t < random.size(); ++t) {
    EXPECT_EQ(random[t], random[6 + (t - 6) / 5 * 5]) << t;
    held.insert(random[t]);
  }
  EXPECT_GT(held.size(), 2u);
  EXPECT_EQ(randomPans(), random);

  // The instrument's pan (bit 7 clear), unless the sample has one of its own.
  ItInstrument in;
  in.pan = 0;
  ItFile it = Song({{0, 0, C5, 1}}, {in});
  EXPECT_EQ(Play(it, 1)[0].pan, 8);
  it.samples[0].pan = 32;
  EXPECT_EQ(Play(it, 1)[0].pan, 0);
}

// The instrument's pitch-pan separation moves the pan by the note's distance from its
// centre; its random variations change each note's volume and pan, the same way on every
// play of the song.
TEST_F(ItEngine, PitchPanAndRandomVariations) {
  ItInstrument spread;
  spread.pps = 8;  // a step of pan a semitone
  spread.ppc = C5;
  EXPECT_EQ(Play(Song({{0, 0, C5, 1}}, {spread}), 1)[0].pan, 8);
  EXPECT_EQ(Play(Song({{0, 0, C6, 1}}, {spread}), 1)[0].pan, 10);  // 32 + 12 of 64
  ItInstrument random;
  random.randomVolume = 50;
  std::vector<ItCell> notes;
  for (int row = 0; row < 8; ++row) notes.push_back({row, 0, C5, 1});
  auto firstTicks = [&] {
    const auto voice = Play(Song(notes, {random}), 48);
    std::vector<int> volumes;
    for (std::size_t t = 0; t < voice.size(); t += 6) volumes.push_back(voice[t].volume);
    return volumes;
  };
  const std::vector<int> volumes = firstTicks();
  for (int v : volumes) {
    EXPECT_GE(v, 32);
    EXPECT_LE(v, 64);
  }
  EXPECT_GT(std::set<int>(volumes.begin(), volumes.end()).size(), 1u);
  EXPECT_EQ(firstTicks(), volumes);
}

// New note actions: the note a new one replaces plays on in a free voice, continuing,
// released or fading; the duplicate check acts on those of the same note.
TEST_F(ItEngine, NewNoteActionsKeepTheReleasedNotes) {
  auto cents = [](const VoiceTick& t) { return static_cast<int>(std::lround(1200 * std::log2(t.hz / 8363.0))); };
  ItInstrument keep;
  keep.nna = 1;  // continue
  auto ticks = PlayAll(Song({{0, 0, C5, 1}, {1, 0, C6, 1}}, {keep}), 7);
  EXPECT_EQ(player::song.activeChannels, 32);
  // Row 1: the C-5 plays on in voice 0; the C-6 starts in voice 1.
  EXPECT_EQ(ticks[6][0].volume, 64);
  EXPECT_EQ(ticks[6][0].flags & (hooks::VF_START | hooks::VF_CUT), 0);
  EXPECT_EQ(cents(ticks[6][0]), 0);
  EXPECT_NE(ticks[6][1].flags & hooks::VF_START, 0);
  EXPECT_EQ(cents(ticks[6][1]), 1200);

  ItInstrument fade;
  fade.nna = 3;
  fade.fadeOut = 512;  // half of the volume a tick
  ticks = PlayAll(Song({{0, 0, C5, 1}, {1, 0, C6, 1}}, {fade}), 10);
  std::vector<int> background;
  for (std::size_t t = 6; t < ticks.size(); ++t) background.push_back(ticks[t][0].volume);
  EXPECT_EQ(background, (std::vector<int>{32, 0, 0, 0}));
  EXPECT_NE(ticks[7][0].flags & hooks::VF_CUT, 0);  // its voice given back
  EXPECT_EQ(ticks[9][1].volume, 64);

  ItInstrument once;
  once.nna = 1;
  once.dct = 1;  // the same note
  once.dca = 0;  // cut
  ticks = PlayAll(Song({{0, 0, C5, 1}, {1, 0, C5, 1}, {2, 0, C5, 1}}, {once}), 13);
  // Row 2: row 0's C-5, in the background on voice 0, is cut; row 1's goes there on
  // voice 1, and the new one takes voice 0.
  EXPECT_NE(ticks[12][0].flags & hooks::VF_START, 0);
  EXPECT_EQ(ticks[12][1].volume, 64);
  EXPECT_EQ(ticks[12][1].flags & hooks::VF_CUT, 0);
  EXPECT_EQ(ticks[12][2].volume, 0);
}

// What releases a note's key asks its voice to leave the sample's sustain loop (VF_RELEASE)
// on that tick: a note off, a note sent to the background with the note-off action, a
// retrigger of a released note; a note fade and a new note do not.
TEST_F(ItEngine, KeyReleasesReachTheVoice) {
  struct Case {
    const char* what;
    std::vector<ItCell> cells;
    std::uint8_t nna;
    int tick, voice;
    std::uint8_t flags;  // of VF_START and VF_RELEASE on that voice and tick
  };
  const Case cases[] = {
      {"a note off", {{0, 0, C5, 1}, {1, 0, kOff}}, 0, 6, 0, hooks::VF_RELEASE},
      {"a note fade", {{0, 0, C5, 1}, {1, 0, kFade}}, 0, 6, 0, 0},
      {"the note-off action: the note in the background", {{0, 0, C5, 1}, {1, 0, C6, 1}}, 2, 6, 0, hooks::VF_RELEASE},
      {"the note-off action: the new note", {{0, 0, C5, 1}, {1, 0, C6, 1}}, 2, 6, 1, hooks::VF_START},
      {"a retrigger after the note off", {{0, 0, C5, 1}, {1, 0, kOff, -1, -1, Q, 0x02}}, 0, 8, 0,
       hooks::VF_START | hooks::VF_RELEASE},
      {"a new note after the note off", {{0, 0, C5, 1}, {1, 0, kOff}, {2, 0, C5, 1}}, 0, 12, 0, hooks::VF_START},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItInstrument in;
    in.nna = c.nna;
    const auto ticks = PlayAll(Song(c.cells, {in}), c.tick + 1);
    EXPECT_EQ(ticks[static_cast<std::size_t>(c.tick)][static_cast<std::size_t>(c.voice)].flags &
                  (hooks::VF_START | hooks::VF_RELEASE),
              c.flags);
  }
}

// On a path of voice pairs a stereo sample's note takes a second voice, which plays its
// right channel as the first plays its left; the pair goes to the background together,
// and a cut or a mono note gives the second voice back. Elsewhere one voice plays it.
TEST_F(ItEngine, StereoSamplesPlayOnPairsOfVoices) {
  auto stereoSong = [&](std::vector<ItCell> cells, std::uint8_t nna = 0) {
    ItInstrument in;
    in.nna = nna;
    for (int k = C6; k < 120; ++k) in.keyboard[static_cast<std::size_t>(k)].second = 2;  // mono from C-6
    ItFile it = Song(std::move(cells), {in});
    it.samples[0].stereo = true;
    return it;
  };
  hooks::outputPath.stereoVoicePairs = true;
  auto ticks = PlayAll(stereoSong({{0, 0, C5, 1}, {1, 0, C6, 1}, {2, 0, C5, 1}, {3, 0, kCut}}), 19);
  EXPECT_EQ(player::song.activeChannels, 2);
  // Row 0: both voices start the sample, at the same pitch and volume.
  for (int v : {0, 1}) {
    SCOPED_TRACE(v);
    EXPECT_NE(ticks[0][static_cast<std::size_t>(v)].flags & hooks::VF_START, 0);
    EXPECT_EQ(ticks[0][static_cast<std::size_t>(v)].sample, 1);
    EXPECT_EQ(ticks[0][static_cast<std::size_t>(v)].hz, ticks[0][0].hz);
    EXPECT_EQ(ticks[0][static_cast<std::size_t>(v)].volume, 64);
  }
  // Row 1, a mono note: the second voice is cut; row 2 takes it again; row 3 cuts both.
  EXPECT_NE(ticks[6][1].flags & hooks::VF_CUT, 0);
  EXPECT_EQ(ticks[6][0].sample, 2);
  EXPECT_NE(ticks[12][1].flags & hooks::VF_START, 0);
  EXPECT_NE(ticks[18][0].flags & hooks::VF_CUT, 0);
  EXPECT_NE(ticks[18][1].flags & hooks::VF_CUT, 0);

  // A continued note keeps its pair in the background; the new one takes two more voices.
  LoadAndStart(stereoSong({{0, 0, C5, 1}, {1, 0, C5, 1}}, 1).Build());
  for (int t = 0; t < 7; ++t) player::SequencerTick();
  std::vector<std::uint8_t> sides;
  for (int v = 0; v < 4; ++v) sides.push_back(hooks::voiceStates[v].side);
  EXPECT_EQ(sides, (std::vector<std::uint8_t>{hooks::kSideLeft, hooks::kSideRight, hooks::kSideLeft, hooks::kSideRight}));
  EXPECT_EQ(player::ItBackgroundNotes(), 1);

  // One voice where the path mixes the channels itself.
  hooks::outputPath.stereoVoicePairs = false;
  ticks = PlayAll(stereoSong({{0, 0, C5, 1}}), 1);
  EXPECT_EQ(player::song.activeChannels, 1);
  EXPECT_EQ(hooks::voiceStates[0].side, hooks::kSideAlone);
}

// S73..S76 give the playing note its own action; S70 cuts the channel's notes in the
// background.
TEST_F(ItEngine, NoteActionCommands) {
  auto ticks = PlayAll(Song({{0, 0, C5, 1, -1, S, 0x74}, {1, 0, C6, 1}}), 7);
  EXPECT_EQ(player::song.activeChannels, 32);
  EXPECT_EQ(ticks[6][0].volume, 64);  // continues in voice 0
  EXPECT_NE(ticks[6][1].flags & hooks::VF_START, 0);
  ticks = PlayAll(Song({{0, 0, C5, 1, -1, S, 0x74}, {1, 0, C6, 1}, {2, 0, -1, -1, -1, S, 0x70}}), 13);
  EXPECT_EQ(ticks[11][0].volume, 64);
  EXPECT_EQ(ticks[12][0].volume, 0);  // cut by S70
  EXPECT_EQ(ticks[12][1].volume, 64);
}

TEST_F(ItEngine, EnvelopesAndFadeOut) {
  // A volume envelope 64, 32, 0 at ticks 0, 2, 6 with a sustain loop over its first two
  // points, their ticks both played; the key-off ends the loop and the envelope runs on.
  ItInstrument in;
  in.volume = {0x05, {{64, 0}, {32, 2}, {0, 6}}, 0, 0, 0, 1};
  const auto held = Play(Song({{0, 0, C5, 1}, {1, 0, kOff}}, {in}), 12);
  EXPECT_EQ(Volumes(held), (std::vector<int>{64, 48, 32, 64, 48, 32, 64, 48, 32, 24, 16, 8}));
  // Without a volume envelope a key-off starts the fade-out: 1024 takes it all in a tick.
  ItInstrument fading;
  fading.fadeOut = 512;
  const auto faded = Play(Song({{0, 0, C5, 1}, {1, 0, kOff}}, {fading}), 9);
  EXPECT_EQ(Volumes(faded), (std::vector<int>{64, 64, 64, 64, 64, 64, 32, 0, 0}));
  // A note fade does the same without the key-off.
  EXPECT_EQ(Volumes(Play(Song({{0, 0, C5, 1}, {1, 0, kFade}}, {fading}), 8)).back(), 0);
  // A pan envelope from left to right.
  ItInstrument panned;
  panned.pan_ = {0x01, {{-32, 0}, {32, 4}}};
  const auto pans = Play(Song({{0, 0, C5, 1}}, {panned}), 5);
  EXPECT_EQ(pans[0].pan, 0);
  EXPECT_EQ(pans[4].pan, 15);
  // A pitch envelope of an octave (24 half-semitones) up.
  ItInstrument pitched;
  pitched.pitch = {0x01, {{0, 0}, {24, 2}}};
  EXPECT_EQ(Cents(Play(Song({{0, 0, C5, 1}}, {pitched}), 3)), (std::vector<int>{0, 600, 1200}));
}

// The filter a note asks of its voice, tick by tick: "off", or its cutoff (0..127, with
// the filter envelope's factor: 0.5 is half of it) and resonance as "cutoff/resonance".
std::vector<std::string> FilterTicks(int ticks, int voice = 0) {
  std::vector<std::string> out;
  for (int t = 0; t < ticks; ++t) {
    player::SequencerTick();
    const hooks::VoiceState& v = hooks::voiceStates[voice];
    char text[32];
    std::snprintf(text, sizeof text, "%g/%d", v.filterCutoff / 512.0, v.filterResonance);
    out.push_back(v.filter != 0 ? text : "off");
    for (auto& each : hooks::voiceStates) each.flags = 0;
  }
  return out;
}

// Zxx through the default macros (Z00..Z7F the cutoff by SF0, Z80..Z8F the resonance in
// steps of 8), the instrument's cutoff and resonance, the filter envelope, and Impulse
// Tracker's rule that a cutoff of 127 without resonance turns the filter off only when a
// note starts: otherwise the filter goes on as it was.
TEST_F(ItEngine, TheFilterAsksOfTheVoice) {
  ItInstrument filtered;
  filtered.cutoff = 0x80 | 50;
  filtered.resonance = 0x80 | 20;
  ItInstrument swept;  // the filter envelope: from the cutoff down to nothing in 4 ticks
  swept.cutoff = 0x80 | 100;
  swept.pitch = {0x81, {{32, 0}, {-32, 4}}};
  struct Case {
    const char* what;
    std::vector<ItCell> cells;
    std::vector<std::string> ticks;  // the rows' first ticks, unless `everyTick`
    std::vector<ItInstrument> instruments = {ItInstrument{}};
    int speed = 6;  // 1..2: every tick is one of `ticks`
  };
  const Case cases[] = {
      {"no filter: cutoff 127, resonance 0", {{0, 0, C5, 1}, {1, 0, C5, 1}}, {"off", "off"}},
      {"a Z sweep: Z7F beside the note, Z60, Z40, then Z7F without a note keeps Z40's; the next note is unfiltered",
       {{0, 0, C5, 1, -1, Z, 0x7F}, {1, 0, -1, -1, -1, Z, 0x60}, {2, 0, -1, -1, -1, Z, 0x40},
        {3, 0, -1, -1, -1, Z, 0x7F}, {4, 0, C5, 1}},
       {"off", "96/0", "64/0", "64/0", "off"}},
      {"Z84: resonance 32 filters an open cutoff", {{0, 0, C5, 1, -1, Z, 0x84}}, {"127/32"}},
      {"Z8F, then Z80 beside a note: off", {{0, 0, C5, 1, -1, Z, 0x8F}, {1, 0, C5, 1, -1, Z, 0x80}},
       {"127/120", "off"}},
      {"Z90..ZFF do nothing", {{0, 0, C5, 1, -1, Z, 0x90}, {1, 0, -1, -1, -1, Z, 0xFF}}, {"off", "off"}},
      {"the cutoff stays for the channel's next notes", {{0, 0, C5, 1, -1, Z, 0x20}, {1, 0, C6, 1}}, {"32/0", "32/0"}},
      {"SF1 chooses an empty macro: Z20 does nothing",
       {{0, 0, C5, 1, -1, S, 0xF1}, {1, 0, -1, -1, -1, Z, 0x20}, {2, 0, -1, -1, -1, S, 0xF0}, {3, 0, -1, -1, -1, Z, 0x20}},
       {"off", "off", "off", "32/0"}},
      {"the instrument's cutoff and resonance", {{0, 0, C5, 1}}, {"50/20"}, {filtered}},
      {"the instrument's come back with each note, over a Z", {{0, 0, C5, 1, -1, Z, 0x10}, {1, 0, C5, 1}},
       {"16/20", "50/20"}, {filtered}},
      {"a tone portamento strikes no note: the Z stays", {{0, 0, C5, 1, -1, Z, 0x10}, {1, 0, C6, 1, -1, G, 0x10}},
       {"16/20", "16/20"}, {filtered}},
      {"the filter envelope takes the cutoff from 100 down to 0 over its ticks", {{0, 0, C5, 1}},
       {"100/0", "75/0", "50/0", "25/0", "0/0", "0/0"}, {swept}, 1},
      {"S7B on the note's row: no filter envelope", {{0, 0, C5, 1, -1, S, 0x7B}}, {"100/0", "100/0", "100/0"}, {swept}, 1},
      {"S7B later holds it where it was, S7C goes on",
       {{0, 0, C5, 1}, {1, 0, -1, -1, -1, S, 0x7B}, {3, 0, -1, -1, -1, S, 0x7C}},
       {"100/0", "75/0", "75/0", "75/0", "75/0", "75/0", "50/0", "25/0"}, {swept}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItFile it = Song(c.cells, c.instruments);
    it.speed = static_cast<std::uint8_t>(c.speed);
    LoadAndStart(it.Build());
    // At speed 6 the rows' first ticks, else every tick.
    const std::size_t every = c.speed == 6 ? 6 : 1;
    const std::vector<std::string> ticks = FilterTicks(static_cast<int>(c.ticks.size() * every));
    std::vector<std::string> taken;
    for (std::size_t t = 0; t < ticks.size(); t += every) taken.push_back(ticks[t]);
    EXPECT_EQ(taken, c.ticks);
  }
}

// Songs without instruments filter by Zxx alone; a song saved before Impulse Tracker 2.14,
// which had no filter, ignores its Z commands; a song's own macros are played where they
// are the filter's.
TEST_F(ItEngine, TheMacrosZPlays) {
  ItFile samples = Song({{0, 0, C5, 1, -1, Z, 0x30}});
  samples.flags = 0x09;
  samples.instruments.clear();
  LoadAndStart(samples.Build());
  EXPECT_EQ(FilterTicks(1), (std::vector<std::string>{"48/0"}));

  ItFile old = Song({{0, 0, C5, 1, -1, Z, 0x30}});
  old.createdWith = 0x0211;
  old.compatibleWith = 0x0200;
  LoadAndStart(old.Build());
  EXPECT_EQ(FilterTicks(1), (std::vector<std::string>{"off"}));

  // SF0 sets the resonance here, SF1 the cutoff; Z80 a fixed cutoff, Z81 MIDI out.
  ItFile own = Song({{0, 0, C5, 1, -1, Z, 0x30}, {1, 0, -1, -1, -1, S, 0xF1}, {2, 0, -1, -1, -1, Z, 0x10},
                     {3, 0, -1, -1, -1, Z, 0x80}, {4, 0, -1, -1, -1, Z, 0x81}});
  own.embedMacros = true;
  own.editHistory = 2;
  own.parameterMacros[0] = "F0F001z";
  own.parameterMacros[1] = "F0 F0 00 z";
  own.fixedMacros[0] = "F0F0004a";
  own.fixedMacros[1] = "9c n v";
  LoadAndStart(own.Build());
  std::vector<std::string> rows;
  const std::vector<std::string> ticks = FilterTicks(30);
  for (std::size_t t = 0; t < ticks.size(); t += 6) rows.push_back(ticks[t]);
  EXPECT_EQ(rows, (std::vector<std::string>{"127/48", "127/48", "16/48", "74/48", "74/48"}));
}

// A note sent to the background keeps its filter in its own voice, its filter envelope
// running on, while the channel's next note takes its own.
TEST_F(ItEngine, BackgroundNotesKeepTheirFilter) {
  ItInstrument keep;
  keep.nna = 1;  // continue
  keep.cutoff = 0x80 | 100;
  keep.pitch = {0x81, {{32, 0}, {-32, 16}}};  // the cutoff x (1 - tick / 32)
  LoadAndStart(Song({{0, 0, C5, 1}, {1, 0, C6, 1, -1, Z, 0x30}}, {keep}).Build());
  std::vector<double> background, channel;
  for (int t = 0; t < 9; ++t) {
    player::SequencerTick();
    if (t >= 6) {
      background.push_back(hooks::voiceStates[0].filterCutoff / 512.0);
      channel.push_back(hooks::voiceStates[1].filterCutoff / 512.0);
    }
    for (auto& each : hooks::voiceStates) each.flags = 0;
  }
  EXPECT_EQ(background, (std::vector<double>{62.5, 56.25, 50}));  // ticks 6..8 of its envelope
  EXPECT_EQ(channel, (std::vector<double>{48, 45, 42}));          // the Z's 48, its envelope from its start
}

// S77..S7C pause and resume a note's envelopes (rows of 2 ticks); paused on the note's own
// row, an envelope gives nothing; the next note runs them again as its instrument has them.
TEST_F(ItEngine, EnvelopeSwitches) {
  ItInstrument in;
  in.volume = {0x01, {{64, 0}, {0, 8}}};
  in.pan_ = {0x01, {{-32, 0}, {32, 8}}};
  in.pitch = {0x01, {{0, 0}, {24, 8}}};
  struct Case {
    const char* what;
    std::vector<ItCell> cells;
    std::vector<int> volumes, pans, cents;  // by tick; empty: not checked
  };
  const Case cases[] = {
      {"S77 holds the volume, S78 goes on",
       {{0, 0, C5, 1}, {1, 0, -1, -1, -1, S, 0x77}, {3, 0, -1, -1, -1, S, 0x78}},
       {64, 56, 56, 56, 56, 56, 48, 40}, {}, {}},
      {"S77 beside the note: full volume", {{0, 0, C5, 1, -1, S, 0x77}}, {64, 64, 64}, {}, {}},
      {"S79 holds the pan, S7A goes on",
       {{0, 0, C5, 1}, {1, 0, -1, -1, -1, S, 0x79}, {2, 0, -1, -1, -1, S, 0x7A}},
       {}, {0, 2, 2, 2, 4, 6}, {}},
      {"S7B holds the pitch, S7C goes on",
       {{0, 0, C5, 1}, {1, 0, -1, -1, -1, S, 0x7B}, {2, 0, -1, -1, -1, S, 0x7C}},
       {}, {}, {0, 150, 150, 150, 300, 450}},
      {"the next note runs the envelope again", {{0, 0, C5, 1, -1, S, 0x77}, {1, 0, C5, 1}}, {64, 64, 64, 56}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t ticks = std::max({c.volumes.size(), c.pans.size(), c.cents.size()});
    ItFile it = Song(c.cells, {in});
    it.speed = 2;
    const auto voice = Play(it, static_cast<int>(ticks));
    if (!c.volumes.empty()) {
      EXPECT_EQ(Volumes(voice), c.volumes);
    }
    if (!c.cents.empty()) {
      EXPECT_EQ(Cents(voice), c.cents);
    }
    if (!c.pans.empty()) {
      std::vector<int> pans;
      for (const VoiceTick& t : voice) pans.push_back(t.pan);
      EXPECT_EQ(pans, c.pans);
    }
  }
}

}  // namespace
