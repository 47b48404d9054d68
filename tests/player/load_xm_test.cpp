// The XM loader: header and orders, packed patterns of any length, instruments with their
// samples, envelopes and vibrato, the older layouts, and damaged files.
#include <gtest/gtest.h>

#include "player/instruments.h"
#include "tracker_fixture.h"
#include "xm_fixture.h"

namespace {

using fixture::XmCell;
using fixture::XmFile;
using fixture::XmInstrument;
using fixture::XmPattern;
using fixture::XmSample;
using player::song;
using player::songSamples;

// Each test describes a file as an XmFile, loads it through LoadXm and then reads the player's
// global tables, so a test that loads more than once has to reset them in between.
class XmLoader : public fixture::TrackerTest {
 protected:
  // Loads the file; the exit code of the program (0 unless the load ended it).
  int LoadXm(const XmFile& xm) {
    Write(xm.Build());
    // A result of 0 says no more than that the program was not ended: a refused file gives 0 as
    // well, so song.loaded has to be checked separately.
    return Load();
  }
};

TEST_F(XmLoader, HeaderFields) {
  XmFile xm;
  xm.title = "Hot Pursuit";
  xm.channels = 6;
  xm.orders = {0, 1, 0, 2};
  xm.restart = 2;
  xm.speed = 3;
  xm.bpm = 140;
  xm.flags = 0;
  xm.patterns = {XmPattern{}, XmPattern{32}, XmPattern{200}};
  ASSERT_EQ(LoadXm(xm), 0);
  ASSERT_EQ(song.loadStatus, 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.format, player::kFormatXm);
  EXPECT_EQ(std::string(song.title.text, 11), "Hot Pursuit");
  EXPECT_EQ(song.channelCount, 6);
  EXPECT_EQ(song.activeChannels, 6);
  EXPECT_EQ(song.songLength, 4);
  // The entries are binary and begin with a zero byte, so they are compared by length; a string
  // comparison would stop at the first entry.
  EXPECT_EQ(std::memcmp(song.OrderList, "\0\1\0\2", 4), 0);
  EXPECT_EQ(song.restartOrder, 2);
  EXPECT_EQ(song.initialSpeed, 3);
  EXPECT_EQ(song.initialTempo, 140);
  EXPECT_EQ(song.linearSlides, 0);
  EXPECT_EQ(song.patternCount, 3);
  // 320 bytes per channel are 64 rows of five-byte cells, so a block for 6 channels takes 1920
  // bytes whatever the length of its pattern.
  EXPECT_EQ(hooks::patternSize, 6 * 320);
  // One block per 64 rows begun.
  EXPECT_EQ(song.patternRows[1], 32);
  EXPECT_EQ(song.patternRows[2], 200);
  EXPECT_EQ(song.patternBlock[0], 0);
  EXPECT_EQ(song.patternBlock[1], 1);
  // The default pattern and the one of 32 rows take one block each, 0 and 1. The 200 rows need
  // four, 2 to 5, the last holding rows 192 to 199. That makes six blocks, so fetching block 6
  // must find nothing.
  EXPECT_EQ(song.patternBlock[2], 2);
  for (int b = 0; b < 6; ++b) EXPECT_NE(hooks::patternStore.Fetch(static_cast<std::uint16_t>(b)), nullptr) << b;
  EXPECT_EQ(hooks::patternStore.Fetch(6), nullptr);
  EXPECT_EQ(song.channelPan[0], 8);
}

TEST_F(XmLoader, RestartBeyondTheSongIsTheStart) {
  XmFile xm;
  xm.orders = {0, 0};
  // With two orders the valid positions are 0 and 1, so 2 is the first value out of range.
  xm.restart = 2;
  ASSERT_EQ(LoadXm(xm), 0);
  EXPECT_EQ(song.restartOrder, 0);
}

TEST_F(XmLoader, OrdersNamingPatternsTheFileLacks) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> orders;
    int patterns;
    std::vector<std::uint8_t> orderList;
  };
  // An order for a missing pattern keeps its place in the song. 5 stays 5, but 254 and 255 are
  // replaced by the pattern count, here 2, which also names no pattern and cannot be taken for a
  // marker. An empty list still gives a song of one order.
  const Case cases[] = {
      {"beyond the patterns", {0, 5, 1}, 2, {0, 5, 1}},
      {"the marker numbers", {0, 254, 255}, 2, {0, 2, 2}},
      {"no orders: the first pattern", {}, 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine for each case, so that orders and patterns from the one before cannot
    // satisfy the checks.
    PowerOn();
    XmFile xm;
    xm.orders = c.orders;
    // The real patterns have 128 rows, so the 64 rows expected of a missing pattern cannot come
    // from one of them by mistake.
    xm.patterns.assign(static_cast<std::size_t>(c.patterns), XmPattern{128});
    ASSERT_EQ(LoadXm(xm), 0);
    ASSERT_EQ(song.loaded, 1);
    ASSERT_EQ(song.songLength, static_cast<int>(c.orderList.size()));
    for (std::size_t i = 0; i < c.orderList.size(); ++i) {
      const std::uint8_t entry = song.OrderList[i];
      EXPECT_EQ(entry, c.orderList[i]) << i;
      if (entry >= c.patterns) {  // plays as an empty pattern of 64 rows
        EXPECT_EQ(player::PatternRows(entry), 64) << i;
        EXPECT_EQ(player::PatternBlockOf(entry, 0), player::kNoBlock) << i;
      }
    }
  }
}

TEST_F(XmLoader, PackedCellsBecomeTheCommonCells) {
  XmFile xm;
  xm.channels = 2;
  // Each cell gives row, channel, note, instrument, volume byte, effect and parameter; parts left
  // off the end take their defaults.
  xm.patterns[0].cells = {
      XmCell{0, 0, 1, 1, 0x10, 0x0F, 0x06},  // C-0, volume 0, speed 6
      XmCell{0, 1, 96, 128, 0x50},           // B-7, instrument 128, volume 64
      XmCell{1, 0, 97, 0, 0x65},             // key off, volume slide down 5
      XmCell{1, 1, 49, 0, 0xFF, 0x21, 0x14}, // C-4, tone portamento F, extra fine porta X1
      XmCell{2, 0, 0, 0, 0x55, 0x0E, 0xC3},  // an undefined volume byte; note cut EC3
      XmCell{63, 1, 0, 0, 0, 0x00, 0x37},    // arpeggio 037
  };
  ASSERT_EQ(LoadXm(xm), 0);
  // Notes count from 1 in the file and become octave and semitone nibbles: 96 is 95 from zero, 7 *
  // 12 + 11, so 0x7B. Volume bytes drop by 0x10: 0x50 becomes 64, 0x65 becomes 0x55 and 0xFF
  // becomes 0xEF, while the undefined 0x55 becomes 255, for none. Effect 0 with parameter 0 means
  // no effect and also gives 255, but with 0x37 it stays an arpeggio. Row 5 was never written and
  // must read as empty.
  ExpectCells(0, {
      {0, 0, {0x00, 1, 0, 0x0F, 0x06}},
      {0, 1, {0x7B, 128, 64, 255, 0}},
      {1, 0, {player::kNoteOff, 0, 0x55, 255, 0}},
      {1, 1, {0x40, 0, 0xEF, 0x21, 0x14}},
      {2, 0, {255, 0, 255, 0x0E, 0xC3}},
      {63, 1, {255, 0, 255, 0x00, 0x37}},
      {5, 0, {255, 0, 255, 255, 0}},
  });
}

TEST_F(XmLoader, LongPatternsSpanBlocksAndPlainCellsRead) {
  XmFile xm;
  xm.channels = 3;
  XmPattern p{256};
  // Cells stored plainly are five bytes with no leading mask byte, so the reader has to tell the
  // two forms apart by the first byte.
  p.unpackedCells = true;
  // The rows are chosen around the block limits: 64 opens block 1, 200 is row 8 of block 3, and
  // 255 is the last row of that block.
  p.cells = {XmCell{0, 0, 13}, XmCell{64, 1, 14}, XmCell{200, 2, 15, 2}, XmCell{255, 0, 16}};
  xm.patterns = {p};
  ASSERT_EQ(LoadXm(xm), 0);
  EXPECT_EQ(song.patternRows[0], 256);
  EXPECT_EQ(player::PatternBlockOf(0, 255), 3);
  EXPECT_EQ(CellAt(0, 0, 0).note, 0x10);
  EXPECT_EQ(CellAt(0, 64, 1).note, 0x11);
  EXPECT_EQ(CellAt(0, 200, 2).note, 0x12);
  EXPECT_EQ(CellAt(0, 200, 2).instrument, 2);
  EXPECT_EQ(CellAt(0, 255, 0).note, 0x13);
  // The row before the last one must still be empty; a reader that slipped by a row would leave
  // its note here.
  EXPECT_EQ(CellAt(0, 254, 0).note, 255);
}

TEST_F(XmLoader, PatternRowsOfZeroAreSixtyFour) {
  XmFile xm;
  // A row count of zero must neither give an empty pattern nor be refused; it stands for the usual
  // 64 rows.
  xm.patterns = {XmPattern{0}};
  ASSERT_EQ(LoadXm(xm), 0);
  EXPECT_EQ(song.patternRows[0], 64);
}

TEST_F(XmLoader, InstrumentsMapNotesToTheirSamples) {
  XmFile xm;
  XmInstrument drums;
  drums.name = "drums";
  drums.samples = {fixture::Ramp(10), fixture::Ramp(20), fixture::Ramp(30)};
  // The file's keymap counts samples from 0 within the instrument, whereas sampleOf holds numbers
  // that run from 1 through the whole song, with 0 for no sample. So key 49 with entry 2 gives
  // sample 3, and key 50 with entry 7 gives 0, as this instrument has three samples.
  drums.keymap.fill(0);
  drums.keymap[48] = 1;
  drums.keymap[49] = 2;
  drums.keymap[50] = 7;  // no such sample
  XmInstrument empty;
  empty.name = "nothing";
  // 29 bytes hold just the size, name, type and sample count. The loader must step by this stated
  // size, or it would lose the start of the third instrument.
  empty.headerSize = 29;
  xm.instruments = {drums, empty, fixture::OneSample(fixture::Ramp(40))};
  ASSERT_EQ(LoadXm(xm), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.instrumentCount, 3);
  EXPECT_EQ(song.sampleCount, 4);
  const player::MultiInstrument& d = player::multiInstruments[1];
  EXPECT_EQ(std::string(d.name.text, 5), "drums");
  EXPECT_EQ(d.sampleCount, 3);
  EXPECT_EQ(d.sampleOf[0], 1);
  EXPECT_EQ(d.sampleOf[48], 2);
  EXPECT_EQ(d.sampleOf[49], 3);
  EXPECT_EQ(d.sampleOf[50], 0);
  EXPECT_EQ(player::multiInstruments[2].sampleCount, 0);
  EXPECT_EQ(std::string(player::multiInstruments[2].name.text, 7), "nothing");
  // Key 95 is the last of the 96 notes. The empty instrument uses up no sample number, so the
  // third instrument's sample is number 4, right after the three drums.
  EXPECT_EQ(player::multiInstruments[3].sampleOf[95], 4);
  EXPECT_EQ(songSamples[3].length, 30);
  EXPECT_EQ(songSamples[4].length, 40);
}

TEST_F(XmLoader, SampleHeaders) {
  struct Case {
    const char* what;
    XmSample sample;
    int bits, length, loopStart, loopEnd, looped;
  };
  // Takes the sample by value, so each case gets its own changed copy. Loop start and length are
  // given in points, not bytes.
  auto with = [](XmSample s, std::uint8_t type, std::uint32_t start, std::uint32_t length) {
    s.loopType = type;
    s.loopStart = start;
    s.loopLength = length;
    return s;
  };
  // The expected loop end is start plus length, one past the last looped point: 20 and 30 give 50.
  // It is held to the sample's length, so 60 and 90 give 100 instead of 150. A loop with no points
  // left is dropped, and its start and end become 0.
  const Case cases[] = {
      {"8-bit one-shot", fixture::Ramp(100), 8, 100, 0, 0, player::kLoopNone},
      {"16-bit points count half the bytes", with(fixture::Ramp(100, true), 1, 10, 50), 16, 100, 10, 60, player::kLoopForward},
      {"ping-pong", with(fixture::Ramp(100), 2, 20, 30), 8, 100, 20, 50, player::kLoopPingPong},
      {"both loop bits: ping-pong", with(fixture::Ramp(100), 3, 20, 30), 8, 100, 20, 50, player::kLoopPingPong},
      {"a loop past the end ends with the sample", with(fixture::Ramp(100), 1, 60, 90), 8, 100, 60, 100, player::kLoopForward},
      {"an empty loop plays once", with(fixture::Ramp(100), 1, 60, 0), 8, 100, 0, 0, player::kLoopNone},
      {"a loop starting past the end plays once", with(fixture::Ramp(100), 1, 120, 10), 8, 100, 0, 0, player::kLoopNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    // The instrument table is cleared explicitly as well, so that an instrument left by the
    // previous case cannot stand in for this one.
    player::ResetMultiInstruments();
    XmFile xm;
    xm.instruments = {fixture::OneSample(c.sample)};
    ASSERT_EQ(LoadXm(xm), 0);
    const player::SongSample& s = songSamples[1];
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.bits, c.bits);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.loopStart, c.loopStart);
    EXPECT_EQ(s.loopEnd, c.loopEnd);
    EXPECT_EQ(s.looped, c.looped);
  }
}

TEST_F(XmLoader, SamplePitchVolumePanAndVibrato) {
  XmSample s = fixture::Ramp(8);
  s.name = "bass";
  s.volume = 80;  // above 64
  // Finetune and relative note are signed bytes; read as unsigned, -16 would come out as 240 and
  // -12 as 244.
  s.finetune = -16;
  s.relativeNote = -12;
  s.pan = 200;
  XmInstrument in = fixture::OneSample(s);
  in.vibratoType = 1;
  in.vibratoSweep = 20;
  in.vibratoDepth = 6;
  in.vibratoRate = 9;
  in.fadeOut = 0x400;
  XmFile xm;
  xm.instruments = {in};
  ASSERT_EQ(LoadXm(xm), 0);
  const player::SongSample& got = songSamples[1];
  EXPECT_EQ(std::string(got.name.text, 4), "bass");
  // A volume above the top of the range is lowered to 64, not refused or wrapped.
  EXPECT_EQ(got.volume, 64);
  EXPECT_EQ(got.finetune, -16);
  EXPECT_EQ(got.relativeNote, -12);
  EXPECT_EQ(got.pan, 200);
  // The file states vibrato once per instrument, but the player keeps it with the sample; the
  // fade-out stays with the instrument.
  EXPECT_EQ(got.vibratoType, 1);
  EXPECT_EQ(got.vibratoSweep, 20);
  EXPECT_EQ(got.vibratoDepth, 6);
  EXPECT_EQ(got.vibratoRate, 9);
  EXPECT_EQ(player::multiInstruments[1].fadeOut, 0x400);
}

TEST_F(XmLoader, Envelopes) {
  XmInstrument in = fixture::OneSample(fixture::Ramp(8));
  in.volume.points = {{0, 64}, {10, 32}, {20, 70}, {300, 0}};
  // The flag bits are 1 for on, 2 for sustain and 4 for loop, so 7 sets all three.
  in.volume.flags = 7;
  in.volume.sustain = 1;
  in.volume.loopStart = 1;
  in.volume.loopEnd = 2;
  // A point whose tick lost its high byte, and a sustain point beyond the points.
  in.pan.points = {{0, 32}, {0x120, 10}, {0x30, 50}};
  in.pan.flags = 3;
  in.pan.sustain = 5;
  XmFile xm;
  xm.instruments = {in};
  ASSERT_EQ(LoadXm(xm), 0);
  const player::Envelope& v = player::multiInstruments[1].volumeEnvelope;
  EXPECT_EQ(v.count, 4);
  EXPECT_EQ(v.flags, player::kEnvelopeOn | player::kEnvelopeSustain | player::kEnvelopeLoop);
  EXPECT_EQ(v.points[1].tick, 10);
  EXPECT_EQ(v.points[1].value, 32);
  EXPECT_EQ(v.points[2].value, 64);  // at most 64
  EXPECT_EQ(v.points[3].tick, 300);
  // The format has a single sustain point, which becomes a range that starts and ends at the same
  // point.
  EXPECT_EQ(v.sustainStart, 1);
  EXPECT_EQ(v.sustainEnd, 1);
  EXPECT_EQ(v.loopStart, 1);
  EXPECT_EQ(v.loopEnd, 2);
  const player::Envelope& p = player::multiInstruments[1].panEnvelope;
  EXPECT_EQ(p.count, 3);
  // Flags 3 asked for sustain as well, but point 5 does not exist among three points, so the
  // sustain bit is dropped and the envelope itself stays on.
  EXPECT_EQ(p.flags, player::kEnvelopeOn);
  // Ticks must not run backwards: 0x30 after 0x120 gets the high byte of the point before it,
  // giving 0x130.
  EXPECT_EQ(p.points[2].tick, 0x130);
}

TEST_F(XmLoader, OlderLayouts) {
  // Before version 1.04 the instruments come ahead of the patterns in the file, so cells and
  // samples are both checked to show that neither part was read from the wrong place.
  for (std::uint16_t version : {std::uint16_t{0x0102}, std::uint16_t{0x0103}}) {
    SCOPED_TRACE(version);
    PowerOn();
    player::ResetMultiInstruments();
    XmFile xm;
    xm.version = version;
    xm.patterns = {XmPattern{16}, XmPattern{}};
    // The cell sits in the last of the 16 rows, so it is found only if the row count was read
    // correctly. Note 25 is 24 from zero, two whole octaves, hence 0x20.
    xm.patterns[0].cells = {XmCell{15, 3, 25, 2}};
    xm.orders = {1, 0};
    // Different lengths and widths show up samples that are swapped or misaligned: the second
    // takes 140 bytes for its 70 points.
    xm.instruments = {fixture::OneSample(fixture::Ramp(50)), fixture::OneSample(fixture::Ramp(70, true))};
    ASSERT_EQ(LoadXm(xm), 0);
    ASSERT_EQ(song.loaded, 1);
    EXPECT_EQ(song.patternRows[0], 16);
    EXPECT_EQ(CellAt(0, 15, 3).note, 0x20);
    EXPECT_EQ(CellAt(0, 15, 3).instrument, 2);
    EXPECT_EQ(songSamples[1].length, 50);
    EXPECT_EQ(songSamples[2].length, 70);
    EXPECT_EQ(songSamples[2].bits, 16);
  }
}

// Files cut or damaged: refused with their load status and a reason, or, for what the
// trackers themselves play, loaded with what they hold.
TEST_F(XmLoader, DamagedFilesAreRefusedWithAReason) {
  // A sound file from which each case departs in one respect, so that the reason given can be tied
  // to that change.
  XmFile good;
  good.patterns = {XmPattern{}, XmPattern{}};
  good.patterns[1].cells = {XmCell{10, 0, 30, 1, 0, 0xC, 0x20}};
  good.orders = {0, 1};
  good.instruments = {fixture::OneSample(fixture::Ramp(100))};
  const fixture::Bytes whole = good.Build();
  // The fixed start of the file takes 60 bytes, and the 276 bytes of header after it are 20 for
  // its fields and 256 for the order table; the patterns begin at 336.
  const std::size_t patternsAt = 60 + 276;
  struct Case {
    const char* what;
    fixture::Bytes file;
    int status;
    const char* says;
  };
  auto cut = [&](std::size_t n) { return fixture::Bytes(whole.begin(), whole.begin() + static_cast<long>(n)); };
  // Works on a copy of the file, so the good one stays unchanged for the cases that follow.
  auto with = [](XmFile xm, auto change) {
    change(xm);
    return xm.Build();
  };
  // The third cut passes the first pattern, a 9-byte header and 64 rows of 4 one-byte empty cells,
  // then the second header, and stops 3 bytes into its rows. The 300 patterns are merely claimed
  // by the header; the limit must be the reason given, so it has to be checked before the patterns
  // are read. Too many channels has status 1, the other cases 2.
  const Case cases[] = {
      {"header cut", cut(70), 2, "XM header is cut short"},
      {"pattern header cut", cut(patternsAt + 5), 2, "ends inside its patterns"},
      {"packed rows cut", cut(patternsAt + 9 + 64 * 4 + 9 + 3), 2, "ends inside its patterns"},
      {"no channels", with(good, [](XmFile& x) { x.channels = 0; }), 2, "no channels"},
      {"33 channels", with(good, [](XmFile& x) { x.channels = 33; }), 1, "more than 32 channels"},
      {"300 patterns", with(good, [](XmFile& x) { x.patternCount = 300; }), 2, "more than 256 patterns"},
      {"200 instruments", with(good, [](XmFile& x) { x.instrumentCount = 200; }), 2, "more than 128 instruments"},
      {"300 orders", with(good, [](XmFile& x) { x.songLength = 300; }), 2, "more than 256 orders"},
      {"version 1.01", with(good, [](XmFile& x) { x.version = 0x0101; }), 2, "version before 1.02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    Write(c.file);
    // A refusal does not end the program: the exit code stays 0, and the outcome is in the song's
    // status and the refusal text.
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(song.loaded, 0);
    EXPECT_EQ(song.loadStatus, c.status);
    EXPECT_NE(player::LoadRefusal().find(c.says), std::string_view::npos) << player::LoadRefusal();
  }
}

TEST_F(XmLoader, FilesCutInTheirInstrumentsKeepWhatTheyHold) {
  XmFile xm;
  xm.instruments = {fixture::OneSample(fixture::Ramp(100)), fixture::OneSample(fixture::Ramp(100)),
                    fixture::OneSample(fixture::Ramp(100))};
  const fixture::Bytes whole = xm.Build();
  // The second sample's data is cut after 30 points; the third instrument is missing.
  const std::size_t instrumentBytes = 263 + 40 + 100;
  // The instruments end the file, so their start is counted back from its end: each has 263 bytes
  // of header, 40 of sample header and 100 of data, 403 together and 1209 for three.
  const std::size_t firstAt = whole.size() - 3 * instrumentBytes;
  Write(fixture::Bytes(whole.begin(), whole.begin() + static_cast<long>(firstAt + instrumentBytes + 263 + 40 + 30)));
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(songSamples[1].length, 100);
  EXPECT_EQ(songSamples[2].length, 30);
  EXPECT_EQ(songSamples[2].kind, 1);
  // An instrument the file no longer reaches is left without samples, and it adds nothing to the
  // song's sample count.
  EXPECT_EQ(player::multiInstruments[3].sampleCount, 0);
  EXPECT_EQ(song.sampleCount, 2);
}

TEST_F(XmLoader, CorpusSongsLoad) {
  ExpectCorpusSongsLoad({
      {"xm/cerror-bobmberclone.xm", 14, 16, 16, 19, 15},
      {"xm/cerror-bomberclone_numero_2.xm", 10, 19, 14, 10, 9},
      {"xm/mario_is_a_weenie.xm", 8, 8, 8, 13, 13},
      {"xm/slice_me_nice.xm", 8, 35, 14, 17, 13},
      {"xm/zb-tnt.xm", 8, 13, 14, 31, 16},
  });
}

}  // namespace
