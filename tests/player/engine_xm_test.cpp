// XM songs through the engine: what FastTracker 2's commands, the volume column, the
// envelopes, fade-out, key-off and automatic vibrato ask of a voice tick by tick, on both
// frequency tables, and where the song position goes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hooks/voices.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/engine/xmchannel.h"
#include "player/instruments.h"
#include "tracker_fixture.h"
#include "xm_fixture.h"

namespace {

using fixture::XmCell;
using fixture::XmEnvelope;
using fixture::XmFile;
using fixture::XmInstrument;
using fixture::XmPattern;
using fixture::XmSample;
using fixture::VoiceTick;

// Four octaves of twelve above 1 give 49, and a fifth gives 61.
constexpr std::uint8_t C4 = 49;  // XM note numbers: C-0 is 1
constexpr std::uint8_t C5 = 61;
// One above 96, the last note of the eight octaves, so it stands in a cell's note field.
constexpr std::uint8_t kKeyOff = 97;
constexpr std::uint8_t kStart = hooks::VF_START;
constexpr std::uint8_t kCut = hooks::VF_CUT;

// One instrument of one looped 8-bit sample of 1000 points at full volume, in the middle.
XmInstrument Plain() {
  // The loop covers the whole sample, so a note sounds on until something in the song silences it,
  // and a volume of 0 in a test comes from the song.
  XmInstrument in;
  XmSample s;
  s.points.assign(1000, 0);
  s.loopType = 1;
  s.loopLength = 1000;
  in.samples = {s};
  return in;
}

// The cells all go into pattern 0. Orders, further patterns, speed and flags keep the defaults of
// XmFile until the caller changes them, which has to happen before Build.
XmFile Song(std::vector<XmCell> cells, std::vector<XmInstrument> instruments = {Plain()}) {
  XmFile xm;
  xm.patterns[0].cells = std::move(cells);
  xm.instruments = std::move(instruments);
  return xm;
}

// Pitches in cents are from C-4 at 8363 Hz.
class XmEngine : public fixture::TrackerTest {
 protected:
  // Every call builds and loads its song anew, so several calls in one test each start from the
  // first row. The result has an entry per tick for one channel. At the default speed of 6, index
  // 6 is the first tick of row 1.
  std::vector<VoiceTick> Play(const XmFile& xm, int ticks, int channel = 0) {
    LoadAndStart(xm.Build());
    return PlayTicks(ticks, channel);
  }

  // The flags carry other requests too, so the start bit is masked out and turned into a bool that
  // compares directly with a list of expected ticks.
  static std::vector<bool> Starts(const std::vector<VoiceTick>& v) {
    std::vector<bool> out;
    for (const VoiceTick& t : v) out.push_back((t.flags & kStart) != 0);
    return out;
  }
};

// One row's commands on a C-4 of instrument 1, over the first row's 6 ticks (a second
// row where a case needs one), as volumes and pitches.
struct RowCase {
  const char* what;
  // Row, channel, note, instrument, volume column, effect, parameter. Effects past 9 count on
  // through the alphabet: A is 0xA, G is 0x10, X is 0x21.
  std::vector<XmCell> cells;
  std::vector<int> volumes;  // empty: not checked
  std::vector<int> cents;    // empty: not checked
};

TEST_F(XmEngine, WhatARowAsksOfTheVoice) {
  // Slides skip a row's first tick and fine slides act on it alone. Effect 1 moves 4 units per
  // step and 64 units are a semitone: 0x10 is 64 units, 100 cents a tick. Tone portamento 0x40 is
  // 256 units, 400 cents, so an octave takes three ticks. E1 with 4 gives 16 units, 25 cents. X1
  // with 4 gives 4 units, 6.25 cents cut to 6, and X2 with 8 then lands 4 units below the note.
  // Column volumes start at 0x10, so 0x30 is 32.
  const RowCase cases[] = {
      {"a note at the sample's volume", {{0, 0, C4, 1}}, {64, 64, 64, 64, 64, 64}, {0, 0, 0, 0, 0, 0}},
      {"an octave up", {{0, 0, C5, 1}}, {}, {1200, 1200, 1200, 1200, 1200, 1200}},
      {"the volume column's volume", {{0, 0, C4, 1, 0x30}}, {32, 32, 32, 32, 32, 32}, {}},
      {"the column's slide down", {{0, 0, C4, 1, 0x62}}, {64, 62, 60, 58, 56, 54}, {}},
      {"the column's slide up", {{0, 0, C4, 1, 0x20}, {1, 0, 0, 0, 0x73}}, {16, 16, 16, 16, 16, 16, 16, 19, 22}, {}},
      {"the column's fine slides", {{0, 0, C4, 1, 0x84}, {1, 0, 0, 0, 0x92}}, {60, 60, 60, 60, 60, 60, 62, 62}, {}},
      {"C sets the volume", {{0, 0, C4, 1, 0, 0xC, 0x20}}, {32, 32, 32, 32, 32, 32}, {}},
      {"C above 64 is 64", {{0, 0, C4, 1, 0x10, 0xC, 0x50}}, {64, 64}, {}},
      {"A slides down, then again from its memory",
       {{0, 0, C4, 1, 0, 0xA, 0x04}, {1, 0, 0, 0, 0, 0xA, 0}},
       {64, 60, 56, 52, 48, 44, 44, 40},
       {}},
      {"A's slide up before its slide down", {{0, 0, C4, 1, 0x20, 0xA, 0x21}}, {16, 18, 20, 22, 24, 26}, {}},
      {"EA and EB: fine slides", {{0, 0, C4, 1, 0x30, 0xE, 0xA4}, {1, 0, 0, 0, 0, 0xE, 0xB8}}, {36, 36, 36, 36, 36, 36, 28}, {}},
      {"EC cuts at its tick", {{0, 0, C4, 1, 0, 0xE, 0xC2}}, {64, 64, 0, 0, 0, 0}, {}},
      {"G sets the global volume", {{0, 0, C4, 1, 0, 0x10, 0x20}}, {32, 32, 32, 32, 32, 32}, {}},
      {"H slides the global volume", {{0, 0, C4, 1, 0, 0x11, 0x08}}, {64, 56, 48, 40, 32, 24}, {}},
      {"tremor: on and off", {{0, 0, C4, 1, 0, 0x1D, 0x11}}, {64, 64, 64, 0, 0, 64}, {}},
      {"a key-off without a volume envelope silences", {{0, 0, C4, 1}, {1, 0, kKeyOff}}, {64, 64, 64, 64, 64, 64, 0}, {}},
      {"K at its tick", {{0, 0, C4, 1, 0, 0x14, 3}}, {64, 64, 64, 0, 0, 0}, {}},
      {"1 slides up 4 units a tick", {{0, 0, C4, 1, 0, 0x1, 0x10}}, {}, {0, 100, 200, 300, 400, 500}},
      {"2 slides down", {{0, 0, C4, 1, 0, 0x2, 0x08}}, {}, {0, -50, -100, -150, -200, -250}},
      {"E1 and E2 slide once", {{0, 0, C4, 1, 0, 0xE, 0x14}, {1, 0, 0, 0, 0, 0xE, 0x24}}, {}, {25, 25, 25, 25, 25, 25, 0}},
      {"X1 and X2: quarter steps", {{0, 0, C4, 1, 0, 0x21, 0x14}, {1, 0, 0, 0, 0, 0x21, 0x28}}, {}, {6, 6, 6, 6, 6, 6, -6}},
      {"arpeggio in FastTracker 2's order", {{0, 0, C4, 1, 0, 0x0, 0x47}}, {}, {0, 700, 400, 0, 700, 400}},
      {"3 slides to the note's pitch without striking it",
       {{0, 0, C4, 1}, {1, 0, C5, 0, 0, 0x3, 0x40}},
       {},
       {0, 0, 0, 0, 0, 0, 0, 400, 800, 1200, 1200, 1200}},
      {"the column's tone portamento", {{0, 0, C4, 1}, {1, 0, C5, 0, 0xF4}}, {}, {0, 0, 0, 0, 0, 0, 0, 400, 800}},
      {"E5 retunes the note", {{0, 0, C4, 1, 0, 0xE, 0x58}}, {}, {0, 0}},
      {"E5 below the middle", {{0, 0, C4, 1, 0, 0xE, 0x50}}, {}, {-100, -100}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The number of ticks played comes from the expected lists, so a case that is to test its
    // second row needs at least seven values in one of them.
    ExpectVoice(Play(Song(c.cells), TicksOf(c.volumes, c.cents)), c.volumes, c.cents);
  }
}

TEST_F(XmEngine, VibratoAndTremoloSwingAroundTheNote) {
  // Speed 8, depth 15. Tick 1 is the first on which the effect runs and it reads the wave at
  // position 0, so the pitch is first displaced on tick 2.
  const auto vibrato = Cents(Play(Song({{0, 0, C4, 1, 0, 0x4, 0x8F}}), 6));
  EXPECT_EQ(vibrato[1], 0);  // the wave's start
  EXPECT_LT(vibrato[2], 0);  // its first half raises the period: the pitch falls
  // The column splits the effect in two: 0xA8 sets the speed to 8 and 0xBF swings with depth 15.
  // The second row starts at tick 6, so ticks 7 and 8 correspond to ticks 1 and 2 above.
  const auto column = Cents(Play(Song({{0, 0, C4, 1, 0xA8}, {1, 0, 0, 0, 0xBF}}), 12));
  EXPECT_EQ(column[7], 0);
  EXPECT_LT(column[8], 0);
  // A vibrato going on into the next row swings on the row's first tick too, where its
  // position does not move on.
  const auto held = Cents(Play(Song({{0, 0, C4, 1, 0, 0x4, 0x8F}, {1, 0, 0, 0, 0, 0x4, 0}}), 8));
  // Parameter 0 goes on with the speed and depth of the row before. Ticks 6 and 7 are the second
  // row's first two and read the same wave position, hence the equal pitches.
  EXPECT_NE(held[6], 0);
  EXPECT_EQ(held[6], held[7]);
  // The column puts the note at 32 because at 64 the upward swing would have no room. The first
  // half of the wave raises the volume, the reverse of what vibrato does to the pitch.
  const auto tremolo = Volumes(Play(Song({{0, 0, C4, 1, 0x30, 0x7, 0x8F}}), 6));
  EXPECT_EQ(tremolo[0], 32);
  EXPECT_GT(tremolo[2], 32);
}

TEST_F(XmEngine, BothFrequencyTables) {
  // Bit 0 of the song's flags chooses the table: 0 is Amiga periods, 1 is linear.
  for (const std::uint16_t flags : {std::uint16_t{0}, std::uint16_t{1}}) {
    SCOPED_TRACE(flags);
    XmFile xm = Song({{0, 0, C4, 1}, {1, 0, C5, 1}, {2, 0, C4 + 7, 1}, {3, 0, C4, 1, 0, 0x1, 0x10}});
    xm.flags = flags;
    // With two ticks a row, row r starts at tick 2r. Ticks 0, 2 and 4 are therefore the three
    // plain notes, and tick 7 is the second tick of row 3, the first on which its slide moves.
    xm.speed = 2;
    const auto cents = Cents(Play(xm, 8));
    EXPECT_EQ(cents[0], 0);
    EXPECT_EQ(cents[2], 1200);
    // The fifth is allowed a cent of rounding, while the octave above has to be exact.
    EXPECT_NEAR(cents[4], 700, 1);
    // A slide of 64 units a tick: a semitone on the linear table, the period's share on Amiga's.
    EXPECT_EQ(cents[7], flags != 0 ? 100 : static_cast<int>(std::lround(1200 * std::log2(1712.0 / (1712 - 64)))));
  }
}

TEST_F(XmEngine, RelativeNoteAndFinetuneOfTheSample) {
  XmInstrument in = Plain();
  in.samples[0].relativeNote = -12;
  in.samples[0].finetune = 64;  // half a semitone
  // Twelve semitones down are -1200 cents, and 64 of the 128 finetune steps in a semitone add 50.
  EXPECT_EQ(Cents(Play(Song({{0, 0, C4, 1}}, {in}), 1))[0], -1150);
}

TEST_F(XmEngine, NotesChooseTheirSampleByTheKeymap) {
  XmInstrument in = Plain();
  XmSample high = in.samples[0];
  high.volume = 20;
  in.samples.push_back(high);
  // The keymap counts from 0 where cells count from 1: C4 is entry 48 and stays with the first
  // sample, C5 + 1 is entry 61 and falls in the changed range.
  for (int n = 60; n < 96; ++n) in.keymap[static_cast<std::size_t>(n)] = 1;
  const auto voice = Play(Song({{0, 0, C4, 1}, {1, 0, C5 + 1, 1}}, {in}), 7);
  // The voice gets song-wide sample slots counted from 1, so the instrument's samples 0 and 1
  // appear as 1 and 2. The volume of 20 shows that the default volume comes from the sample chosen
  // as well.
  EXPECT_EQ(voice[0].sample, 1);
  EXPECT_EQ(voice[6].sample, 2);
  EXPECT_EQ(voice[6].volume, 20);
}

TEST_F(XmEngine, StrikesAndRestarts) {
  struct Case {
    const char* what;
    std::vector<XmCell> cells;
    std::vector<bool> starts;
  };
  // The length of each starts list is also the number of ticks played. The last case needs seven,
  // since its second row begins on tick 6. In the two retrigger cases the start on tick 0 is the
  // note's own, and ticks 2 and 4 are the effect's.
  const Case cases[] = {
      {"a note starts its sample", {{0, 0, C4, 1}}, {true, false, false}},
      {"ED delays it to its tick", {{0, 0, C4, 1, 0, 0xE, 0xD3}}, {false, false, false, true, false, false}},
      {"E9 restarts every few ticks", {{0, 0, C4, 1, 0, 0xE, 0x92}}, {true, false, true, false, true, false}},
      {"R restarts every few ticks", {{0, 0, C4, 1, 0, 0x1B, 0x02}}, {true, false, true, false, true, false}},
      {"an instrument alone does not restart", {{0, 0, C4, 1}, {1, 0, 0, 1}}, {true, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Starts(Play(Song(c.cells), static_cast<int>(c.starts.size()))), c.starts);
  }
}

TEST_F(XmEngine, SampleOffsetAndItsEnd) {
  // The parameter counts blocks of 256 points: 2 gives 512, inside the sample.
  auto voice = Play(Song({{0, 0, C4, 1, 0, 0x9, 0x02}}), 1);
  EXPECT_EQ(voice[0].offset, 512);
  EXPECT_TRUE(voice[0].flags & kStart);
  voice = Play(Song({{0, 0, C4, 1, 0, 0x9, 0x10}}), 1);  // 4096 is past the 1000 points
  EXPECT_TRUE(voice[0].flags & kCut);
  EXPECT_FALSE(voice[0].flags & kStart);
}

TEST_F(XmEngine, PanningCommands) {
  // The voice's pan runs from 0 to 15, a sixteenth of the file's 0 to 255, so 0xFF arrives as 15.
  EXPECT_EQ(Play(Song({{0, 0, C4, 1, 0, 0x8, 0xFF}}), 1)[0].pan, 15);
  EXPECT_EQ(Play(Song({{0, 0, C4, 1, 0xC0}}), 1)[0].pan, 0);
  const auto slide = Play(Song({{0, 0, C4, 1, 0, 0x8, 0x00}, {0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0x19, 0xF0}}), 12);
  EXPECT_EQ(slide[6].pan, 0);
  // The slide adds 15 on each tick after the row's first, so tick 11 is its fifth step: 75, and 75
  // >> 4 is 4.
  EXPECT_EQ(slide[11].pan, (5 * 15) >> 4);
}

// An instrument with a volume envelope: 64 down to 32 over 4 ticks, held at its second
// point, then down to 0 over 4 more.
XmInstrument Enveloped(std::uint8_t flags, std::uint16_t fadeOut = 0) {
  XmInstrument in = Plain();
  in.volume.points = {{0, 64}, {4, 32}, {8, 0}};
  // Flag bits: 1 turns the envelope on, 2 the sustain, 4 the loop. Sustain and loop ends are
  // indices of points, not ticks, so sustain 1 holds at tick 4.
  in.volume.flags = flags;
  in.volume.sustain = 1;
  in.fadeOut = fadeOut;
  return in;
}

TEST_F(XmEngine, VolumeEnvelopes) {
  struct Case {
    const char* what;
    XmInstrument instrument;
    std::vector<XmCell> cells;
    std::vector<int> volumes;
  };
  XmInstrument looped = Plain();
  // The loop end is the point at tick 2, and reaching it goes straight back to tick 0. Its value 0
  // is therefore not heard, and the volumes alternate between 64 and the halfway 32.
  looped.volume.points = {{0, 64}, {2, 0}, {4, 64}};
  looped.volume.flags = 1 | 4;
  looped.volume.loopStart = 0;
  looped.volume.loopEnd = 1;
  // A single point at full volume changes nothing by itself, but having an envelope keeps the
  // key-off from silencing the note at once. What remains is the fade-out: 4096 takes an eighth of
  // full volume a tick, 64, 56, 48 and so on.
  XmInstrument flat = Plain();
  flat.volume.points = {{0, 64}};
  flat.volume.flags = 1;
  flat.fadeOut = 4096;
  const Case cases[] = {
      {"the envelope's points, then its last", Enveloped(1), {{0, 0, C4, 1}}, {64, 56, 48, 40, 32, 24, 16, 8, 0, 0}},
      {"held at its sustain until the key-off",
       Enveloped(1 | 2),
       {{0, 0, C4, 1}, {1, 0, kKeyOff}},
       {64, 56, 48, 40, 32, 32, 32, 24, 16, 8, 0, 0}},
      {"a loop goes back from its end", looped, {{0, 0, C4, 1}}, {64, 32, 64, 32, 64, 32}},
      {"the fade-out after the key-off", flat, {{0, 0, C4, 1}, {1, 0, kKeyOff}}, {64, 64, 64, 64, 64, 64, 56, 48, 40, 32, 24, 16}},
      {"L moves the envelope", Enveloped(1), {{0, 0, C4, 1, 0, 0x15, 4}}, {32, 24, 16, 8, 0, 0}},
      {"an instrument number starts it again",
       Enveloped(1),
       {{0, 0, C4, 1}, {1, 0, 0, 1}},
       {64, 56, 48, 40, 32, 24, 64, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The key-off row starts at tick 6. The sustained envelope still shows 32 on that tick and
    // moves on from the next, while the fade-out already counts on it.
    EXPECT_EQ(Volumes(Play(Song(c.cells, {c.instrument}), static_cast<int>(c.volumes.size()))), c.volumes);
  }
}

TEST_F(XmEngine, PanningEnvelopeSwingsThePan) {
  XmInstrument in = Plain();
  in.pan.points = {{0, 0}, {4, 64}};
  in.pan.flags = 1;
  const auto voice = Play(Song({{0, 0, C4, 1}}, {in}), 5);
  EXPECT_EQ(voice[0].pan, 0);
  // An envelope value of 32 is the neutral middle and leaves the sample's centre pan, 8 of 15, as
  // it is.
  EXPECT_EQ(voice[2].pan, 8);
  EXPECT_EQ(voice[4].pan, 15);
}

TEST_F(XmEngine, AutomaticVibratoGrowsOverItsSweep) {
  XmInstrument in = Plain();
  in.vibratoDepth = 15;
  in.vibratoRate = 64;  // a quarter cycle a tick
  in.vibratoSweep = 4;
  const auto cents = Cents(Play(Song({{0, 0, C4, 1}}, {in}), 12));
  EXPECT_EQ(cents[0], 0);  // the wave starts at 0
  EXPECT_NE(cents[1], 0);
  // Ticks 1 and 9 are two whole cycles apart, so the wave stands at the same place in both and
  // only the swept depth can make the difference.
  EXPECT_LT(std::abs(cents[1]), std::abs(cents[9]));  // the depth has grown
}

TEST_F(XmEngine, SixteenBitAndPingPongSamplesReachTheVoiceAsTheirSlot) {
  XmInstrument in = Plain();
  in.samples[0].sixteenBit = true;
  in.samples[0].loopType = 2;
  const auto voice = Play(Song({{0, 0, C4, 1}}, {in}), 1);
  // The voice request carries only the slot number. Width and loop kind have to be looked up in
  // songSamples under that number.
  EXPECT_EQ(voice[0].sample, 1);
  EXPECT_EQ(player::songSamples[1].bits, 16);
  EXPECT_EQ(player::songSamples[1].looped, player::kLoopPingPong);
}

TEST_F(XmEngine, TheSongPosition) {
  struct Case {
    const char* what;
    std::vector<XmCell> cells;
    std::vector<int> rows;  // the row of each tick at speed 1
  };
  // Channels are read in order within a row, so in the jump and break cases the effect on channel
  // 1 acts after the one on channel 0. EE with 2 adds two ticks to the row's one at speed 1.
  const Case cases[] = {
      {"each channel loops on its own",
       {{0, 0, 0, 0, 0, 0xE, 0x60}, {1, 0, 0, 0, 0, 0xE, 0x61}, {2, 1, 0, 0, 0, 0xE, 0x60}, {3, 1, 0, 0, 0, 0xE, 0x61}},
       {0, 1, 0, 1, 2, 3, 2, 3, 4}},
      {"a break after a jump keeps the break's row", {{0, 0, 0, 0, 0, 0xB, 1}, {0, 1, 0, 0, 0, 0xD, 0x05}}, {0, 5, 6}},
      {"a jump after a break starts at row 0", {{0, 0, 0, 0, 0, 0xD, 0x05}, {0, 1, 0, 0, 0, 0xB, 1}}, {0, 0, 1}},
      {"EE holds the row for more ticks", {{0, 0, 0, 0, 0, 0xE, 0xE2}}, {0, 0, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmFile xm = Song(c.cells);
    // The jumps lead to order 1, so there has to be a second pattern, left empty.
    xm.orders = {0, 1};
    xm.patterns.push_back(XmPattern{});
    xm.speed = 1;
    LoadAndStart(xm.Build());
    std::vector<int> rows;
    while (rows.size() < c.rows.size()) {
      player::SequencerTick();
      rows.push_back(player::playerState.row);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// FastTracker 2 keeps a loop's start in its break register: a pattern that ends by itself
// after a loop jumped back hands the next pattern that row to start at; a break clears it.
TEST_F(XmEngine, ALoopsStartIsWhereTheNextPatternStarts) {
  struct Case {
    const char* what;
    std::vector<XmCell> cells;
    std::vector<int> positions;  // order * 100 + row of each tick at speed 1
  };
  const std::vector<XmCell> loop = {{1, 0, 0, 0, 0, 0xE, 0x60}, {2, 0, 0, 0, 0, 0xE, 0x61}};
  std::vector<XmCell> loopAndBreak = loop;
  loopAndBreak.push_back({3, 0, 0, 0, 0, 0xD, 0x00});
  const Case cases[] = {
      {"a loop, then the pattern's end", loop, {0, 1, 2, 1, 2, 3, 101, 102}},
      {"a loop, then a break", loopAndBreak, {0, 1, 2, 1, 2, 3, 100, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmFile xm = Song(c.cells);
    // With four rows the pattern ends right after the loop: row 1 is the loop's start, so the next
    // pattern begins at 101 without the break and at 100 with it.
    xm.patterns[0].rows = 4;
    xm.orders = {0, 1};
    xm.patterns.push_back(XmPattern{});
    xm.speed = 1;
    LoadAndStart(xm.Build());
    std::vector<int> positions;
    while (positions.size() < c.positions.size()) {
      player::SequencerTick();
      positions.push_back(player::playerState.order * 100 + player::playerState.row);
    }
    EXPECT_EQ(positions, c.positions);
  }
}

TEST_F(XmEngine, AfterTheLastOrderTheRestartOrder) {
  XmFile xm = Song({{63, 0, 0, 0, 0, 0xF, 1}});
  xm.orders = {0, 1, 2};
  xm.restart = 1;
  // One-row patterns at speed 1 make every tick a new order, so the list of ticks is the list of
  // orders, and order 2 is followed by the restart order 1.
  xm.patterns = {XmPattern{1}, XmPattern{1}, XmPattern{1}};
  xm.speed = 1;
  LoadAndStart(xm.Build());
  std::vector<int> orders;
  for (int t = 0; t < 6; ++t) {
    player::SequencerTick();
    orders.push_back(player::playerState.order);
  }
  EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 1, 2, 1}));
}

}  // namespace
