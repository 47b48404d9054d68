// The IT loader: header and orders, packed patterns with their channel masks and last
// values, instruments of both layouts, sample headers of every kind, and damaged files.
#include <gtest/gtest.h>

#include "hooks/output.h"
#include "it_fixture.h"
#include "player/instruments.h"
#include "tracker_fixture.h"

namespace {

using fixture::ItCell;
using fixture::ItFile;
using fixture::ItInstrument;
using fixture::ItPattern;
using fixture::ItSample;
using player::multiInstruments;
using player::song;
using player::songSamples;

// Turns a described IT file into bytes, loads it and leaves the result in the globals `song`,
// `multiInstruments` and `songSamples`, where the tests read it. Tests that load several files in
// a loop call PowerOn before each, and those that look at instruments or samples also reset the
// multi-instruments, so that one case's values cannot pass for the next one's.
class ItLoader : public fixture::TrackerTest {
 protected:
  // Returns the program's error code, which is 0 for a refused file as well. Whether the song was
  // taken has to be read from song.loaded.
  int LoadIt(const ItFile& it) {
    Write(it.Build());
    return Load();
  }
  // A ramp from -100 to 99 that starts again after 200 points, so each value fits a signed 8-bit
  // sample too.
  static ItSample Sample(int points) {
    ItSample s;
    for (int i = 0; i < points; ++i) s.points.push_back(static_cast<std::int16_t>(i % 200 - 100));
    return s;
  }
};

TEST_F(ItLoader, HeaderFieldsOrdersAndPatterns) {
  ItFile it;
  it.title = "Impulse Fixture";
  it.flags = 0x3D;  // stereo, instruments, linear slides, old effects, compatible Gxx
  it.createdWith = 0x0217;
  it.compatibleWith = 0x0200;
  it.globalVolume = 100;
  it.mixVolume = 70;
  it.speed = 4;
  it.tempo = 150;
  it.separation = 64;
  it.channelPan[0] = 0;
  it.channelPan[1] = 64;
  it.channelPan[2] = 100;       // surround
  it.channelPan[3] = 32 | 128;  // muted
  it.channelVolume[1] = 40;
  // 254 and 255 are entries without a pattern. The 255 at index 4 does not end the list here,
  // because pattern 3 follows it; the two at the end are dropped.
  it.orders = {0, 254, 2, 1, 255, 3, 255, 255};
  it.patterns.resize(4);
  it.patterns[1].rows = 32;
  it.patterns[2].rows = 200;
  // The second cell holds nothing but a volume, yet it lies on channel 6 counted from 0, which
  // makes the song seven channels wide.
  it.patterns[0].cells = {ItCell{0, 0, 60, 1}, ItCell{5, 6, -1, -1, 32}};
  it.patterns[3].empty = true;
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1) << player::LoadRefusal();
  EXPECT_EQ(song.format, player::kFormatIt);
  EXPECT_EQ(player::rules.player, "Impulse Tracker 2");
  EXPECT_EQ(std::string(song.title.text, 15), "Impulse Fixture");
  // The channels up to the last one with anything in it.
  EXPECT_EQ(song.channelCount, 7);
  EXPECT_EQ(song.initialSpeed, 4);
  EXPECT_EQ(song.initialTempo, 150);
  // Comes from bit 3 (0x08) of the flags, which 0x3D has set.
  EXPECT_EQ(song.linearSlides, 1);
  EXPECT_EQ(song.it.flags, 0x3D);
  EXPECT_EQ(song.it.createdWith, 0x0217);
  EXPECT_EQ(song.it.compatibleWith, 0x0200);
  EXPECT_EQ(song.it.globalVolume, 100);
  EXPECT_EQ(song.it.mixVolume, 70);
  EXPECT_EQ(song.it.panSeparation, 64);
  EXPECT_EQ(song.it.channelPanning[0], 0);
  EXPECT_EQ(song.it.channelPanning[1], 64);
  EXPECT_EQ(song.it.channelPanning[2], player::kItSurround);
  // The file's bit 7 becomes the muted mark, and the position 32 is kept beside it.
  EXPECT_EQ(song.it.channelPanning[3], 32 | player::kItChannelMuted);
  EXPECT_EQ(song.it.channelVolume[0], 64);
  EXPECT_EQ(song.it.channelVolume[1], 40);
  EXPECT_EQ(song.channelPan[0], 0);
  // channelPan is the coarse scale of 0 to 15 that the other formats use: 0 stays 0 and 64 becomes
  // 15. Surround has no place on it and takes the middle, 8.
  EXPECT_EQ(song.channelPan[1], 15);
  EXPECT_EQ(song.channelPan[2], 8);
  // Orders as given, the song running to its last pattern entry.
  EXPECT_EQ(song.songLength, 6);
  // Compared as six raw bytes, since the list begins with a 0 that would end a C string.
  EXPECT_EQ(std::memcmp(song.OrderList, "\0\xFE\2\1\xFF\3", 6), 0);
  EXPECT_EQ(song.patternCount, 4);
  EXPECT_EQ(song.patternRows[1], 32);
  EXPECT_EQ(song.patternRows[2], 200);
  EXPECT_EQ(song.patternBlock[0], 0);
  EXPECT_EQ(song.patternBlock[1], 1);
  // Patterns are stored in blocks of 64 rows, and patternBlock gives a pattern's first one.
  // Patterns 0 and 1 take one block each, the 32 rows of pattern 1 included, so pattern 2 starts
  // at block 2 and runs over four blocks for its 200 rows.
  EXPECT_EQ(song.patternBlock[2], 2);
  // A pattern the file leaves out is 64 empty rows, as is one it does not have.
  EXPECT_EQ(song.patternRows[3], 64);
  EXPECT_EQ(song.patternBlock[3], player::kNoBlock);
  EXPECT_EQ(song.patternBlock[9], player::kNoBlock);
  // The size is that of one block, not of a pattern: 64 rows * 7 channels * 5 bytes = 2240.
  EXPECT_EQ(hooks::patternSize, 7 * 320);
}

TEST_F(ItLoader, NoOrdersPlaysTheFirstPattern) {
  ItFile it;
  // Nothing but end marks: the song still gets a length of 1, with entry 0 written over the 255.
  it.orders = {255, 255};
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.songLength, 1);
  EXPECT_EQ(song.OrderList[0], 0);
}

// Each cell is given as row, channel, note, instrument, volume, effect and parameter, with -1 for
// a field that is left out. Left-out fields must come back as the empty values, not as the last
// value the channel had.
TEST_F(ItLoader, PackedCellsWithMasksAndLastValues) {
  ItFile it;
  // Repeated values go out as the "last value" flags, a mask only when it changes.
  it.patterns[0].cells = {
      ItCell{0, 0, 0, 1, 64, 1, 6},         // C-0, instrument 1, volume 64, A06
      ItCell{0, 1, 119, 99, 212, 26, 0x7F},  // B-9, 99, the last volume-column byte, Z7F
      ItCell{1, 0, 0, 1, 64, 1, 6},         // the same again: flags alone
      ItCell{1, 1, 255},                    // note off
      ItCell{2, 0, 254, -1, 128},           // note cut, pan 0
      ItCell{2, 1, 200, -1, 213},           // note fade; a volume byte past the column's
      ItCell{3, 0, 60, -1, -1, 19, 0xA1},   // C-5, SA1
      ItCell{3, 1, -1, -1, 65, 0, 0x33},    // fine volume up 0; command 0 is none
      ItCell{63, 2, 24, 2},                 // C-2 on the last row
  };
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1) << player::LoadRefusal();
  // Checked before the cells, because the highest channel used, 2, sets the width of the rows that
  // they are read from.
  ASSERT_EQ(song.channelCount, 3);
  // Notes count semitones in the file and become octave and semitone digits: 119 = 9 * 12 + 11
  // gives 0x9B, and 24 gives 0x20. Volume byte 212 is the last one kept and 213 reads as none
  // (255). Command 0 takes its parameter 0x33 away with it. The final entry is a row without data,
  // which must read as empty.
  ExpectCells(0, {
      {0, 0, {0x00, 1, 64, 1, 6}},
      {0, 1, {0x9B, 99, 212, 26, 0x7F}},
      {1, 0, {0x00, 1, 64, 1, 6}},
      {1, 1, {player::kNoteOff, 0, 255, 255, 0}},
      {2, 0, {player::kNoteCut, 0, 128, 255, 0}},
      {2, 1, {player::kNoteFade, 0, 255, 255, 0}},
      {3, 0, {0x50, 0, 255, 19, 0xA1}},
      {3, 1, {255, 0, 65, 255, 0}},
      {63, 2, {0x20, 2, 255, 255, 0}},
      {4, 0, {255, 0, 255, 255, 0}},
  });
}

TEST_F(ItLoader, LongPatternsSpanBlocks) {
  ItFile it;
  it.patterns[0].rows = 150;
  // With 64 rows to a block, row 70 falls in the second block as its row 6, and row 149 in the
  // third as its row 21.
  it.patterns[0].cells = {ItCell{70, 0, 12, 1}, ItCell{149, 1, 13, 1}};
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.patternRows[0], 150);
  EXPECT_EQ(player::PatternBlockOf(0, 149), 2);
  EXPECT_EQ(CellAt(0, 70, 0).note, 0x10);
  EXPECT_EQ(CellAt(0, 149, 1).note, 0x11);
  // The row before the note must be empty, which shows that the note was not placed a row early or
  // spread.
  EXPECT_EQ(CellAt(0, 148, 1).note, 255);
}

TEST_F(ItLoader, InstrumentsOfTheNewLayout) {
  ItFile it;
  it.samples = {Sample(10), Sample(10), Sample(10)};
  ItInstrument in;
  in.name = "strings";
  // Each key starts with its own note and sample 0, which is none, so only the four keys changed
  // below can name a sample.
  for (int k = 0; k < 120; ++k) in.keyboard[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k), 0};
  in.keyboard[60] = {72, 2};   // C-5 plays sample 2 an octave up
  in.keyboard[61] = {61, 3};
  in.keyboard[62] = {130, 3};  // a note past B-9: the key's own
  in.keyboard[63] = {63, 9};   // a sample the file lacks: none
  in.nna = 3;
  in.dct = 2;
  in.dca = 1;
  in.fadeOut = 256;
  in.pps = -8;
  in.ppc = 48;
  in.globalVolume = 100;
  in.pan = 16;
  in.randomVolume = 25;
  in.randomPan = 10;
  // Bit 7 marks the value as set and the low seven bits hold it, so 90 is what the loader must
  // keep.
  in.cutoff = 0x80 | 90;
  in.resonance = 40;  // bit 7 clear: not set
  // Flags, then points as value and tick, then the first and last point of the loop (1, 2) and of
  // the sustain loop (0, 1). 0x07 turns on the envelope, its loop and its sustain.
  in.volume = {0x07, {{64, 0}, {32, 10}, {48, 20}, {0, 30}}, 1, 2, 0, 1};
  in.pan_ = {0x01, {{-32, 0}, {32, 5}}};
  // Ticks 0, 8, 4: the third lies before the second and is raised to 8, so that ticks never run
  // backwards along the envelope. In the flags, bit 0 is on and bit 7 makes it a filter envelope.
  in.pitch = {0x81, {{-16, 0}, {16, 8}, {0, 4}}};  // a tick that goes back: held
  it.instruments = {in, ItInstrument{}};
  it.instruments[1].name = "second";
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1) << player::LoadRefusal();
  EXPECT_EQ(song.instrumentCount, 2);
  const player::MultiInstrument& m = multiInstruments[1];
  EXPECT_EQ(std::string(m.name.text, 7), "strings");
  EXPECT_EQ(m.sampleOf[60], 2);
  EXPECT_EQ(m.noteOf[60], 72);
  EXPECT_EQ(m.sampleOf[61], 3);
  EXPECT_EQ(m.noteOf[62], 62);
  EXPECT_EQ(m.sampleOf[63], 0);
  EXPECT_EQ(m.sampleOf[0], 0);
  // Counts the different samples that the keys name, here 2 and 3. Sample 3 is used by two keys
  // but counted once, sample 1 is used by none, and the missing sample 9 has been dropped.
  EXPECT_EQ(m.sampleCount, 2);
  EXPECT_EQ(m.newNoteAction, player::kNoteActionFade);
  EXPECT_EQ(m.duplicateCheck, player::kDuplicateSample);
  EXPECT_EQ(m.duplicateAction, player::kDuplicateOffAction);
  // The new layout's fade is multiplied by 32 (256 becomes 8192), the old layout's by 64, which
  // brings both to one scale.
  EXPECT_EQ(m.fadeOut, 256 * 32);
  EXPECT_EQ(m.pitchPanSeparation, -8);
  EXPECT_EQ(m.pitchPanCentre, 48);
  EXPECT_EQ(m.globalVolume, 100);
  EXPECT_EQ(m.defaultPan, 16);
  EXPECT_EQ(m.randomVolume, 25);
  EXPECT_EQ(m.randomPan, 10);
  EXPECT_EQ(m.filterCutoff, 90);
  EXPECT_EQ(m.filterResonance, player::kNoFilterValue);
  const player::Envelope& v = m.volumeEnvelope;
  EXPECT_EQ(v.flags, player::kEnvelopeOn | player::kEnvelopeLoop | player::kEnvelopeSustain);
  EXPECT_EQ(v.count, 4);
  EXPECT_EQ(v.loopStart, 1);
  EXPECT_EQ(v.loopEnd, 2);
  EXPECT_EQ(v.sustainStart, 0);
  EXPECT_EQ(v.sustainEnd, 1);
  EXPECT_EQ(v.points[2].tick, 20);
  EXPECT_EQ(v.points[2].value, 48);
  // Pan -32..32 as 0..64; pitch as it is, its flag turning it into the filter's.
  EXPECT_EQ(m.panEnvelope.points[0].value, 0);
  EXPECT_EQ(m.panEnvelope.points[1].value, 64);
  EXPECT_EQ(m.pitchEnvelope.flags, player::kEnvelopeOn | player::kEnvelopeFilter);
  EXPECT_EQ(m.pitchEnvelope.points[0].value, -16);
  EXPECT_EQ(m.pitchEnvelope.points[2].tick, 8);
  // The defaults: all keys to sample 1, no pan, full volume.
  const player::MultiInstrument& second = multiInstruments[2];
  EXPECT_EQ(second.sampleOf[0], 1);
  EXPECT_EQ(second.sampleOf[119], 1);
  EXPECT_EQ(second.defaultPan, player::kNoDefaultPan);
  EXPECT_EQ(second.globalVolume, 128);
}

TEST_F(ItLoader, InstrumentsOfTheOldLayout) {
  ItFile it;
  // This version selects the old instrument layout; the file in the header test above has 0x0200.
  it.compatibleWith = 0x0100;
  it.samples = {Sample(10)};
  ItInstrument in;
  in.nna = 2;
  in.dct = 1;
  in.fadeOut = 32;
  in.volume = {0x05, {{64, 0}, {20, 4}, {0, 9}}, 0, 0, 1, 1};  // on, sustain at point 1
  it.instruments = {in};
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1) << player::LoadRefusal();
  const player::MultiInstrument& m = multiInstruments[1];
  EXPECT_EQ(m.newNoteAction, player::kNoteActionOff);
  EXPECT_EQ(m.duplicateCheck, player::kDuplicateNote);
  // The description sets no duplicate action for this file, and the result is a cut.
  EXPECT_EQ(m.duplicateAction, player::kDuplicateCut);
  // 32 * 64 = 2048, twice the factor of the new layout.
  EXPECT_EQ(m.fadeOut, 32 * 64);
  // The old layout gives no instrument volume or pan, so the instrument gets full volume, 128, and
  // no default pan.
  EXPECT_EQ(m.globalVolume, 128);
  EXPECT_EQ(m.defaultPan, player::kNoDefaultPan);
  EXPECT_EQ(m.volumeEnvelope.count, 3);
  // 0x05 has the loop bit clear, so the loop points 0, 0 in the description must not turn a loop
  // on.
  EXPECT_EQ(m.volumeEnvelope.flags, player::kEnvelopeOn | player::kEnvelopeSustain);
  EXPECT_EQ(m.volumeEnvelope.sustainStart, 1);
  EXPECT_EQ(m.volumeEnvelope.points[1].tick, 4);
  EXPECT_EQ(m.volumeEnvelope.points[1].value, 20);
  EXPECT_EQ(m.sampleOf[50], 1);
}

// The loader marks a song that asks for the resonant filter: by a Zxx, an instrument's
// cutoff or resonance, or a filter envelope.
TEST_F(ItLoader, SongsThatUseTheFilter) {
  // `z` puts a Z7F in the pattern; the three bytes go into the instrument unchanged; `uses` is the
  // expected mark.
  struct Case {
    const char* what;
    bool z;
    std::uint8_t cutoff, resonance, pitchFlags;
    bool uses;
  };
  // The cases come in pairs that differ in little: 0x01 is a plain pitch envelope and 0x81 the
  // same one for the filter, while 0x80 asks for the filter with the envelope switched off and
  // does not count.
  const Case cases[] = {
      {"nothing of it", false, 0, 0, 0x01, false},
      {"Z7F", true, 0, 0, 0, true},
      {"a cutoff", false, 0x80 | 64, 0, 0, true},
      {"a resonance", false, 0, 0x80 | 10, 0, true},
      {"a filter envelope", false, 0, 0, 0x81, true},
      {"a filter envelope turned off", false, 0, 0, 0x80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    // The instrument table is global and outlives a load, so it is emptied before each case.
    player::ResetMultiInstruments();
    ItFile it;
    it.samples = {Sample(10)};
    ItInstrument in;
    in.cutoff = c.cutoff;
    in.resonance = c.resonance;
    in.pitch = {c.pitchFlags, {{0, 0}, {10, 4}}};
    it.instruments = {in};
    // Effect 26 is Z. With -1 the cell has no effect, and the 0x7F beside it must not count as a
    // use of the filter.
    it.patterns[0].cells = {ItCell{0, 0, 60, 1, -1, c.z ? 26 : -1, 0x7F}};
    ASSERT_EQ(LoadIt(it), 0);
    ASSERT_EQ(song.loaded, 1);
    EXPECT_EQ(song.it.usesFilter, c.uses ? 1 : 0);
  }
}

TEST_F(ItLoader, SampleModeHasNoInstruments) {
  ItFile it;
  // 0x09 is 0x3D without the instrument bit 0x04, among others: notes then name samples directly.
  it.flags = 0x09;
  it.instruments = {ItInstrument{}};  // listed, but the flags say samples
  it.samples = {Sample(10), Sample(20)};
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.instrumentCount, 0);
  EXPECT_EQ(song.sampleCount, 2);
  EXPECT_EQ(songSamples[2].length, 20);
  // A default instrument sends its keys to sample 1, so the 0 shows that the listed instrument was
  // not read.
  EXPECT_EQ(multiInstruments[1].sampleOf[60], 0);
}

TEST_F(ItLoader, SampleHeaders) {
  struct Case {
    const char* what;
    ItSample sample;
    // The expected values stand in the order of the SongSample checks below. The two "looped"
    // fields hold a kind of loop, 0 for none, and `compressed` holds 0, 214 or 215.
    int bits, looped, loopStart, loopEnd, sustainLooped, sustainStart, sustainEnd, compressed;
  };
  // Builds 100 points from -50 to 49 and lets the case change the header fields it is about, so
  // what a case leaves alone keeps its default.
  auto make = [](auto&& change) {
    ItSample s;
    for (int i = 0; i < 100; ++i) s.points.push_back(static_cast<std::int16_t>(i - 50));
    change(s);
    return s;
  };
  const Case cases[] = {
      {"8-bit, no loop", make([](ItSample&) {}), 8, 0, 0, 0, 0, 0, 0, 0},
      {"16-bit, forward loop", make([](ItSample& s) { s.sixteenBit = true; s.loop = true; s.loopStart = 10; s.loopEnd = 90; }),
       16, player::kLoopForward, 10, 90, 0, 0, 0, 0},
      {"ping-pong loop and sustain loop",
       make([](ItSample& s) {
         // pingPong only gives the direction, so `loop` has to be set with it. The sustain loop
         // has a direction of its own and stays forward here.
         s.loop = s.pingPong = s.sustain = true;
         s.loopStart = 50; s.loopEnd = 100; s.sustainStart = 5; s.sustainEnd = 20;
       }),
       8, player::kLoopPingPong, 50, 100, player::kLoopForward, 5, 20, 0},
      {"ping-pong sustain loop", make([](ItSample& s) { s.sustain = s.sustainPingPong = true; s.sustainEnd = 30; }),
       8, 0, 0, 0, player::kLoopPingPong, 0, 30, 0},
      {"a loop past the end ends with the sample",
       make([](ItSample& s) { s.loop = true; s.loopStart = 40; s.loopEnd = 500; }), 8, player::kLoopForward, 40, 100, 0, 0, 0, 0},
      {"a loop that ends before it starts: none",
       make([](ItSample& s) { s.loop = s.sustain = true; s.loopStart = 40; s.loopEnd = 40; s.sustainStart = 60; s.sustainEnd = 10; }),
       8, 0, 0, 0, 0, 0, 0, 0},
      {"16-bit, high byte first", make([](ItSample& s) { s.sixteenBit = s.bigEndian = true; }), 16, 0, 0, 0, 0, 0, 0, 0},
      {"compressed 8-bit", make([](ItSample& s) { s.compressed = 214; }), 8, 0, 0, 0, 0, 0, 0, 214},
      {"compressed 16-bit, IT 2.15", make([](ItSample& s) { s.compressed = 215; s.sixteenBit = true; }), 16, 0, 0, 0, 0, 0, 0, 215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    player::ResetMultiInstruments();
    ItFile it;
    it.flags = 0x09;
    it.samples = {c.sample};
    ASSERT_EQ(LoadIt(it), 0);
    ASSERT_EQ(song.loaded, 1) << player::LoadRefusal();
    const player::SongSample& s = songSamples[1];
    EXPECT_EQ(s.kind, 1);
    // Lengths count points, not bytes: the 16-bit cases give 100 as well.
    EXPECT_EQ(s.length, 100);
    EXPECT_EQ(s.bits, c.bits);
    EXPECT_EQ(s.looped, c.looped);
    EXPECT_EQ(s.loopStart, c.loopStart);
    // A loop end of 500 is brought down to the length, 100. A loop that is turned down, such as 40
    // to 40, has its start and end cleared to 0.
    EXPECT_EQ(s.loopEnd, c.loopEnd);
    EXPECT_EQ(s.sustainLooped, c.sustainLooped);
    EXPECT_EQ(s.sustainStart, c.sustainStart);
    EXPECT_EQ(s.sustainEnd, c.sustainEnd);
    EXPECT_EQ(s.compressed, c.compressed);
  }
}

TEST_F(ItLoader, SamplePitchVolumePanAndVibrato) {
  ItFile it;
  it.flags = 0x09;
  ItSample a = Sample(10);
  a.name = "bass drum";
  a.c5Speed = 22050;
  a.globalVolume = 50;
  a.volume = 70;  // past 64: 64
  // Bit 7 says that the pan is set; the position is the 64 below it.
  a.pan = 0x80 | 64;
  a.vibratoSpeed = 20;
  a.vibratoDepth = 12;
  a.vibratoRate = 5;
  a.vibratoType = 1;
  ItSample b = Sample(10);
  b.c5Speed = 0;  // none: 8363
  b.pan = 16;     // bit 7 clear: not set
  b.vibratoType = 3;
  b.stereo = true;
  it.samples = {a, b};
  ASSERT_EQ(LoadIt(it), 0);
  ASSERT_EQ(song.loaded, 1);
  const player::SongSample& s = songSamples[1];
  EXPECT_EQ(std::string(s.name.text, 9), "bass drum");
  EXPECT_EQ(s.c5Speed, 22050);
  EXPECT_EQ(s.globalVolume, 50);
  EXPECT_EQ(s.volume, 64);
  EXPECT_EQ(s.panSet, 1);
  // The file's 0 to 64 is widened to 0 to 255, so 64 is the far right.
  EXPECT_EQ(s.pan, 255);
  // The names shift between file and song: the file's speed is the song's rate, and the file's
  // rate (5) is the song's sweep.
  EXPECT_EQ(s.vibratoRate, 20);
  EXPECT_EQ(s.vibratoDepth, 12);
  EXPECT_EQ(s.vibratoSweep, 5);
  EXPECT_EQ(s.vibratoType, player::kAutoVibratoRampDown);
  EXPECT_EQ(s.stereo, 0);
  EXPECT_EQ(hooks::mixAmplification, 48);  // the header's mix volume
  const player::SongSample& t = songSamples[2];
  EXPECT_EQ(t.c5Speed, 8363);
  EXPECT_EQ(t.panSet, 0);
  // The position is converted even when panSet is 0: 16 is a quarter of the way and gives 64. Code
  // that uses pan has to look at panSet first.
  EXPECT_EQ(t.pan, 64);
  EXPECT_EQ(t.vibratoType, player::kAutoVibratoRandom);
  EXPECT_EQ(t.stereo, 1);
  // The length of a stereo sample is that of one channel, 10 points and not 20.
  EXPECT_EQ(t.length, 10);
}

// Damaged files: refused with a reason when the header, lists or patterns do not fit;
// headers outside the file read as empty, and sample data cut short makes the sample
// shorter, compressed data by whole blocks.
TEST_F(ItLoader, DamagedFilesAreRefusedWithAReason) {
  // A small file that loads; most cases below damage a copy of it in one place, so that the reason
  // given can come from that place alone.
  ItFile base;
  base.samples = {Sample(10)};
  base.instruments = {ItInstrument{}};
  base.patterns[0].cells = {ItCell{0, 0, 60, 1}};
  const fixture::Bytes good = base.Build();
  struct Case {
    const char* what;
    fixture::Bytes bytes;
    std::uint16_t status;
    std::string reason;
  };
  std::vector<Case> cases;
  // The header is 0xC0 (192) bytes long, so 100 bytes end inside it.
  cases.push_back({"cut in the header", fixture::Bytes(good.begin(), good.begin() + 100), 2,
                   "damaged: the IT header is cut short"});
  // The header is whole here, but only three bytes of the lists behind it are left.
  cases.push_back({"cut in the lists", fixture::Bytes(good.begin(), good.begin() + 0xC0 + 3), 2,
                   "damaged: the IT header's lists run past the end of the file"});
  {
    fixture::Bytes b = good;
    // The word at 0x22 is the number of instruments, one more than the 128 allowed.
    fixture::SetLe(b, 0x22, 129, 2);
    // The 128 added entries need 512 bytes of pointers. The 800 zero bytes make room for them, so
    // the file is refused for its count and not for lists that run past the end.
    b.resize(b.size() + 4 * 200, 0);
    cases.push_back({"too many instruments", b, 2, "has more than 128 instruments"});
  }
  {
    ItFile it = base;
    // Channels count from 0, so 40 is channel 41. Too many channels has status 1 of its own; the
    // other cases have status 2.
    it.patterns[0].cells.push_back(ItCell{3, 40, 60, 1});
    cases.push_back({"a note on channel 41", it.Build(), 1, "has more than 32 channels"});
  }
  {
    ItFile it = base;
    it.patterns[0].rows = 300;
    cases.push_back({"300 rows", it.Build(), 2, "has a pattern of more than 256 rows"});
  }
  {
    fixture::Bytes b = good;
    // The pattern pointers follow the orders, one instrument pointer and one sample pointer of 4
    // bytes each.
    const std::size_t patternList = 0xC0 + base.orders.size() + 4 * 2;
    // Four bytes are left at the place pointed to, too few for a pattern's 8-byte header.
    fixture::SetLe(b, patternList, static_cast<std::uint32_t>(b.size() - 4), 4);
    cases.push_back({"a pattern header past the end", b, 2, "damaged: a pattern lies past the end of the file"});
  }
  {
    ItFile it;
    // This file has no samples of its own behind the pattern, so the three bytes cut from its end
    // come out of the packed pattern data.
    it.patterns[0].cells = {ItCell{0, 0, 60, 1}, ItCell{63, 0, 61, 1}};
    fixture::Bytes b = it.Build();
    b.resize(b.size() - 3);
    cases.push_back({"pattern data cut", b, 2, "damaged: a pattern lies past the end of the file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    Write(c.bytes);
    // A refusal is not a program error: Load() still returns 0, and the status and the reason tell
    // what happened.
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(song.loaded, 0);
    EXPECT_EQ(song.loadStatus, c.status);
    EXPECT_EQ(player::LoadRefusal(), c.reason);
  }
}

TEST_F(ItLoader, SampleDataCutShortKeepsWhatTheFileHolds) {
  struct Case {
    const char* what;
    ItSample sample;
    int cut;  // bytes taken off the file's end
    int length;
    int stereo = 0;  // both channels kept
  };
  auto make = [](int points, int compressed, bool sixteen) {
    ItSample s;
    // Steps of 37 wrapped into -127 to 127 make neighbouring points differ widely while still
    // fitting 8 bits.
    for (int i = 0; i < points; ++i) s.points.push_back(static_cast<std::int16_t>((i * 37) % 255 - 127));
    s.compressed = compressed;
    s.sixteenBit = sixteen;
    s.loop = true;
    s.loopStart = 10;
    // The loop ends with the sample, so a shortened sample has to pull the loop end back with it.
    s.loopEnd = static_cast<std::uint32_t>(points);
    return s;
  };
  auto stereo = [](ItSample s) {
    s.stereo = true;
    return s;
  };
  // 16-bit: 200 bytes less 31 leave 169, which is 84 whole points. A compressed 8-bit block holds
  // 0x8000 points, so a byte missing from the second block loses its 50 points and keeps the first
  // block. In stereo the left channel is stored whole before the right one, so a cut at the end
  // shortens only the right, which is then given up.
  const Case cases[] = {
      {"8-bit by its bytes", make(100, 0, false), 30, 70},
      {"16-bit by whole points", make(100, 0, true), 31, 84},
      {"compressed: by whole blocks", make(0x8000 + 50, 214, false), 1, 0x8000},
      {"compressed, the first block cut: nothing", make(100, 214, false), 1, 0},
      {"stereo, whole", stereo(make(100, 0, true)), 0, 100, 1},
      {"stereo, the right channel cut: the left alone", stereo(make(100, 0, true)), 2, 100, 0},
      {"stereo compressed, whole", stereo(make(100, 214, false)), 0, 100, 1},
      {"stereo compressed, the right channel's block cut: the left alone", stereo(make(100, 215, true)), 1, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    player::ResetMultiInstruments();
    ItFile it;
    it.flags = 0x09;
    it.samples = {c.sample};
    fixture::Bytes b = it.Build();
    // Sample data comes last in the built file, so bytes taken off the end come from it.
    b.resize(b.size() - static_cast<std::size_t>(c.cut));
    Write(b);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(song.loaded, 1) << player::LoadRefusal();
    EXPECT_EQ(songSamples[1].length, c.length);
    EXPECT_EQ(songSamples[1].kind, c.length > 0 ? 1 : 0);
    // 10 is the loop's start: what is kept beyond it still loops up to the new end, and a sample
    // with nothing left has no loop.
    EXPECT_EQ(songSamples[1].loopEnd, c.length > 10 ? c.length : 0);
    EXPECT_EQ(songSamples[1].stereo, c.stereo);
  }
}

TEST_F(ItLoader, HeadersOutsideTheFileAreEmpty) {
  ItFile it;
  it.samples = {Sample(10), Sample(10)};
  it.instruments = {ItInstrument{}, ItInstrument{}};
  fixture::Bytes b = it.Build();
  // The pointer lists begin after the orders: two instrument pointers of 4 bytes, then at +8 the
  // two sample pointers.
  const std::size_t lists = 0xC0 + it.orders.size();
  fixture::SetLe(b, lists + 4, 0xFFFFFF00u, 4);       // instrument 2
  fixture::SetLe(b, lists + 8 + 4, 0xFFFFFF00u, 4);   // sample 2
  fixture::SetLe(b, lists + 8, 0, 4);                 // sample 1: pointer 0
  Write(b);
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1) << player::LoadRefusal();
  // The first instrument is intact and still names sample 1, although that sample itself reads as
  // empty.
  EXPECT_EQ(multiInstruments[1].sampleOf[60], 1);
  EXPECT_EQ(multiInstruments[2].sampleOf[60], 0);
  EXPECT_EQ(songSamples[1].kind, 0);
  EXPECT_EQ(songSamples[2].kind, 0);
}

TEST_F(ItLoader, CorpusSongsLoad) {
  ExpectCorpusSongsLoad({
      {"it/IHaveNoTomatoes.it", 21, 59, 100, 0, 22},
      {"it/biniax_common02.it", 4, 29, 9, 7, 4},
      {"it/biniax_common04.it", 6, 26, 9, 9, 9},
      {"it/bizjung.it", 23, 20, 26, 52, 34},
      {"it/cuyo.it", 5, 9, 7, 2, 2},
  });
}

}  // namespace
