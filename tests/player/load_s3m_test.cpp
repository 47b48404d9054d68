// The S3M loader: header and orders, parapointers, pans and channels, packed patterns,
// the command table, instruments, failures.
#include <gtest/gtest.h>

#include "hooks/output.h"
#include "module_fixture.h"
#include "pc/heap.h"
#include "pc/runtime.h"
#include "player/rules.h"

namespace {

using fixture::Entry;
using fixture::Pack;
using fixture::S3mFile;
using fixture::S3mInstrument;
using player::song;

// Each test fills in an S3M image, writes it out, calls Load and checks the global song, the
// stored patterns reached through Cell or patternStore, and the mixer and rule globals. Looped
// tests call PowerOn before each case, since these globals outlive a load. The rule set has to be
// chosen before Load, and tests that choose one reset it at the end. A return of 0 from Load does
// not mean that a song was loaded, so song.loaded or song.loadStatus is checked where that
// matters.
class S3mLoader : public fixture::ModuleTest {
 protected:
  static S3mFile Basic() {
    S3mFile s3m;
    s3m.instruments = {S3mInstrument{1, "lead", 100, 0, 0, 48, 0, 8363, {}}};
    // Patterns are lists of rows, and rows are lists of entries in the order channel, note,
    // instrument, volume, command, info. A note, volume or command of -1 means the entry does not
    // carry it.
    s3m.patterns = {Pack({{Entry{0, 0x40, 1}}})};
    return s3m;
  }
};

TEST_F(S3mLoader, HeaderFields) {
  S3mFile s3m = Basic();
  s3m.title = {'G', 'o', 'o', 's', 'e'};
  s3m.speed = 3;
  s3m.tempo = 150;
  Write(s3m.Build());
  // The return value carries run-time errors such as a disk read error, while loadStatus tells of
  // a header that was refused. Both have to be 0 before the fields mean anything.
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loadStatus, 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.title.length, 5);
  EXPECT_EQ(std::string(song.title.text, 5), "Goose");
  EXPECT_EQ(song.initialSpeed, 3);
  EXPECT_EQ(song.initialTempo, 150);
  EXPECT_EQ(song.format, player::kFormatS3m);
  EXPECT_EQ(song.instrumentCount, 1);
  EXPECT_EQ(std::memcmp(song.signature, "\0\0\0\0", 4), 0);
  EXPECT_EQ(song.channelSettings[1], 8);
  // The raw setting bytes are kept, so the first column past the song's four channels still reads
  // 255, which means off.
  EXPECT_EQ(song.channelSettings[4], 255);
}

TEST_F(S3mLoader, FullTitleRunsIntoTheBytesAfterIt) {
  S3mFile s3m = Basic();
  // All 28 bytes of the title field are used, so no zero inside the field ends the title.
  s3m.title = fixture::Bytes(28, 'n');
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(song.title.length, 30);  // 1Ah and the file type are not zero, the reserved word is
  EXPECT_EQ(std::string(song.title.text, 28), std::string(28, 'n'));
  // The two extra characters count in the length, but the text holds zeros there, so length and
  // text are checked apart.
  EXPECT_EQ(song.title.text[28], 0);
  EXPECT_EQ(song.title.text[29], 0);
}

TEST_F(S3mLoader, SongLengthAndSkippedOrders) {
  struct Case {
    const char* what;
    fixture::Bytes orders;
    std::uint16_t patNum;
    // The length runs to the last order that is not a marker, 254 or 255, and is at least 1. In
    // {0, 5, 1, 5, 255} it is 4, although the last 5 is itself replaced by 254 because the file
    // has no such pattern.
    int songLength;
    fixture::Bytes orderList;
    // This is the highest pattern number below 128 in the orders, plus one, and not the number of
    // patterns in the file. With three patterns, an order of 5 still gives 6, while 200, 128 and
    // 253 are passed over and leave 2.
    int patternCount;
  };
  const Case cases[] = {
      {"trailing ends do not count", {0, 1, 254, 2, 255, 255}, 3, 4, {0, 1, 254, 2, 255, 255}, 3},
      // Entry 0 is what the list held before: here a pattern beyond the file.
      {"no orders", {}, 3, 1, {254}, 120},
      {"only markers", {255, 254, 255}, 3, 1, {255, 254, 255}, 1},
      {"pattern beyond the file", {0, 5, 1, 5, 255}, 3, 4, {0, 254, 1, 254, 255}, 6},
      {"numbers beyond the pattern table", {0, 200, 128, 253, 1, 255}, 3, 5, {0, 254, 254, 254, 1, 255}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    // A known fill shows which entries the load wrote. It also explains the case without orders:
    // entry 0 still holds 77h, which is 119, so the pattern count becomes 120 before the entry is
    // turned into 254.
    std::memset(song.OrderList, 0x77, sizeof song.OrderList);
    S3mFile s3m = Basic();
    s3m.orders = c.orders;
    s3m.patterns.assign(c.patNum, Pack({{Entry{0, 0x40, 1}}}));
    Write(s3m.Build());
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(song.loaded, 1);
    EXPECT_EQ(song.songLength, c.songLength);
    EXPECT_EQ(song.patternCount, c.patternCount);
    for (std::size_t i = 0; i < c.orderList.size(); ++i) EXPECT_EQ(song.OrderList[i], c.orderList[i]) << i;
    EXPECT_EQ(song.OrderList[c.orderList.size()], 0x77);  // entries the file does not list are kept
    for (int p = 0; p < song.patternCount; ++p) {
      bool named = false;
      // Only entries inside the song length make a pattern used. In the case with only markers
      // entry 0 is 255, so pattern 0 is counted but neither marked as used nor stored.
      for (int i = 0; i < c.songLength; ++i) named = named || song.OrderList[i] == p;
      EXPECT_EQ(song.patternUsed[p], named ? 1 : 0) << p;
      EXPECT_EQ(hooks::patternStore.Fetch(static_cast<std::uint16_t>(p)) != nullptr, named) << p;
    }
  }
}

TEST_F(S3mLoader, OnlyPatternsTheSongUsesAreStored) {
  S3mFile s3m = Basic();
  s3m.orders = {2, 0, 255};
  s3m.patterns = {Pack({{Entry{0, 0x40, 1}}}), Pack({{Entry{0, 0x50, 1}}}), Pack({{}, {Entry{1, 0x32, 1}}})};
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(song.patternCount, 3);
  // Pattern 1 lies below the pattern count but no order names it. Code that walks the patterns up
  // to patternCount has to expect null here.
  EXPECT_EQ(hooks::patternStore.Fetch(1), nullptr);
  EXPECT_EQ(Cell(0, 0, 0).note, 0x40);
  EXPECT_EQ(Cell(2, 1, 1).note, 0x32);
  // One channel takes 320 bytes: 64 rows of cells with five fields each. The size therefore
  // follows the channel count, here 4.
  EXPECT_EQ(hooks::patternSize, 4 * 320);
}

TEST_F(S3mLoader, EmptyPatterns) {
  S3mFile s3m = Basic();
  s3m.orders = {0, 1, 255};
  s3m.patterns = {std::nullopt, fixture::Bytes{}};  // parapointer 0; a byte count of 0
  // Without a bias the count word holds just the number of packed bytes, so the second pattern
  // really has a count of 0.
  s3m.countBias = 0;
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  for (int p = 0; p < 2; ++p) {
    // An empty pattern that the orders name is stored all the same, because null stands for a
    // pattern the song does not use.
    ASSERT_NE(hooks::patternStore.Fetch(static_cast<std::uint16_t>(p)), nullptr);
    for (int row : {0, 63}) {
      for (int ch = 0; ch < 4; ++ch) {
        const player::PatternCell& cell = Cell(p, row, ch);
        // Absent notes, volumes and effects are 255 because 0 is a real value for a volume and for
        // an effect (command 10 becomes effect 0). Instrument and parameter use 0 for none.
        EXPECT_EQ(cell.note, 255);
        EXPECT_EQ(cell.instrument, 0);
        EXPECT_EQ(cell.volume, 255);
        EXPECT_EQ(cell.effect, 255);
        EXPECT_EQ(cell.param, 0);
      }
    }
  }
  // Without a single note the count still does not fall below 1.
  EXPECT_EQ(song.activeChannels, 1);
}

TEST_F(S3mLoader, ChannelCountAndPans) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> settings;  // the rest are 255
    std::uint8_t panFlag;
    std::vector<std::uint8_t> pans;
    // The count is the highest channel in use plus one, and 1 when all are off. Settings {0, 255,
    // 16, 9} give 4, since the channel that is off still takes a column.
    int channelCount;
    // Only the channels listed here are compared, so the case with 32 channels checks just the
    // first two.
    std::vector<std::uint8_t> channelPan;
    player::RuleSet set = player::RuleSet::Intro;
    std::uint8_t masterVolume = 0xB0;  // bit 7: stereo
  };
  // A pan byte with bit 5 set gives its low four bits: 37h becomes 7. Otherwise bit 3 of the
  // channel setting picks the side, 12 if set and 3 if clear, so pan byte 05h with setting 9 gives
  // 12. With a pan flag of 0 the pan bytes are ignored, and the intro's rules alternate 3 and 12.
  // Under the trackers' rules a mono song overrides even valid pan bytes with 7.
  const Case cases[] = {
      {"pan bytes without bit 5 follow the settings", {0, 8, 1, 9}, 0xFC, {0, 0, 7, 7}, 4, {3, 12, 3, 12}},
      {"pan bytes with bit 5", {0, 8, 1, 9}, 0xFC, {0x20, 0x2F, 0x37, 0x05}, 4, {0, 15, 7, 12}},
      {"no pan table: left, right", {8, 8, 8}, 0, {0x2F, 0x2F}, 3, {3, 12, 3}},
      {"a channel off below the highest keeps its column", {0, 255, 16, 9}, 0xFC, {}, 4, {3, 12, 3, 12}},
      {"all channels off (255 has bit 3 set)", {}, 0xFC, {}, 1, {12}},
      {"all 32 channels", std::vector<std::uint8_t>(32, 15), 0xFC, {}, 32, {12, 12}},
      // The trackers' rules: the sides of the settings, and a mono song in the middle.
      {"no pan table: by the settings", {8, 8, 0}, 0, {}, 3, {12, 12, 3}, player::RuleSet::Tracker},
      {"a mono song", {0, 8, 1, 9}, 0xFC, {0x20, 0x2F}, 4, {0, 15, 3, 12}, player::RuleSet::Intro, 0x30},
      {"a mono song", {0, 8, 1, 9}, 0xFC, {0x20, 0x2F}, 4, {7, 7, 7, 7}, player::RuleSet::Tracker, 0x30},
      {"a stereo song", {0, 8, 1, 9}, 0xFC, {0x20, 0x2F}, 4, {0, 15, 3, 12}, player::RuleSet::Tracker},
      {"12h: ScreamTracker's stereo 2", {0, 8, 1, 9}, 0xFC, {0x20, 0x2F}, 4, {0, 15, 3, 12}, player::RuleSet::Tracker,
       0x12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    S3mFile s3m = Basic();
    s3m.channelSettings.fill(255);
    std::copy(c.settings.begin(), c.settings.end(), s3m.channelSettings.begin());
    s3m.panFlag = c.panFlag;
    s3m.masterVolume = c.masterVolume;
    s3m.pans.fill(0);
    std::copy(c.pans.begin(), c.pans.end(), s3m.pans.begin());
    Write(s3m.Build());
    // The pans are worked out during the load, so choosing the rules after Load would leave those
    // of the earlier set in place.
    player::SelectRules(c.set);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(song.loaded, 1);
    EXPECT_EQ(song.channelCount, c.channelCount);
    EXPECT_EQ(hooks::patternSize, c.channelCount * 320);
    for (std::size_t ch = 0; ch < c.channelPan.size(); ++ch) EXPECT_EQ(song.channelPan[ch], c.channelPan[ch]) << ch;
  }
  player::ResetRules();
}

// The master volume amplifies the software mix by the trackers' rules (bit 7 is the
// stereo flag); the intro's mixes every song at the mixer's own level, 64.
TEST_F(S3mLoader, MasterVolumeSetsTheMixsAmplification) {
  struct Case {
    const char* what;
    std::uint8_t masterVolume;
    player::RuleSet set;
    int amplification;
    std::uint16_t formatVersion = 2;
  };
  // Under the trackers' rules the stereo bit is dropped and the rest is used: B0h gives 30h, which
  // is 48. A rest of 0 is taken as 48, and low values are raised to 16, as with 85h, whose rest is
  // 5. In the first format 5 gives (5 + 1) x 16 = 96, but 8 is no longer scaled and ends at the
  // lowest, 16.
  const Case cases[] = {
      {"the intro's rules", 0xF0, player::RuleSet::Intro, 64},
      {"ScreamTracker's usual 30h", 0xB0, player::RuleSet::Tracker, 48},
      {"a mono song", 0x70, player::RuleSet::Tracker, 112},
      {"the highest", 0xFF, player::RuleSet::Tracker, 127},
      {"none: ScreamTracker's usual", 0x80, player::RuleSet::Tracker, 48},
      {"below the setting's lowest", 0x85, player::RuleSet::Tracker, 16},
      // ScreamTracker's loader: 2 and 12h read as 20h, and below 8 in the first format
      // version as (volume + 1) x 10h.
      {"2", 0x02, player::RuleSet::Tracker, 32},
      {"12h", 0x12, player::RuleSet::Tracker, 32},
      {"the first format", 0x05, player::RuleSet::Tracker, 96, 1},
      {"the first format from 8", 0x08, player::RuleSet::Tracker, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    S3mFile s3m = Basic();
    s3m.masterVolume = c.masterVolume;
    s3m.formatVersion = c.formatVersion;
    Write(s3m.Build());
    player::SelectRules(c.set);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(song.loaded, 1);
    EXPECT_EQ(hooks::mixAmplification, c.amplification);
  }
  // The next song, a MOD, plays at the mixer's own level again.
  fixture::ModFile mod;
  mod.samples = {fixture::ModSample{"tone", 8, 0, 64, 0, 1}};
  mod.AddPattern();
  // There is no PowerOn here on purpose: the last case left an amplification of 16 and the
  // trackers' rules, so the plain level has to come from loading the MOD itself.
  player::FreeSong();
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(hooks::mixAmplification, hooks::kPlainAmplification);
  player::ResetRules();
}

TEST_F(S3mLoader, ActiveChannelsCountsNotesOnly) {
  struct Case {
    const char* what;
    std::vector<Entry> row;
    // This is the highest channel that has a note, plus one, and at least 1. Volumes and commands
    // do not count, but a note byte of 254 does, so one in channel 2 gives 3. Channel 7 is dropped
    // before counting, otherwise the third case would give 8.
    int active;
  };
  const Case cases[] = {
      {"notes in channel 0 only", {Entry{0, 0x40, 1}, Entry{3, -1, 0, 40}, Entry{2, -1, 0, -1, 4, 0x10}}, 1},
      {"a note in channel 2", {Entry{2, 254, 0}}, 3},
      {"a note beyond channelCount is skipped", {Entry{1, 0x40, 1}, Entry{7, 0x40, 1}}, 2},
      {"no notes at all", {Entry{3, -1, 0, 10}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    S3mFile s3m = Basic();
    s3m.patterns = {Pack({c.row})};
    Write(s3m.Build());
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(song.loaded, 1);
    EXPECT_EQ(song.channelCount, 4);
    EXPECT_EQ(song.activeChannels, c.active);
  }
}

TEST_F(S3mLoader, PackedEntriesLandInTheirCells) {
  S3mFile s3m = Basic();
  // Channel 5 lies beyond channelCount 4: its bytes are read and dropped.
  s3m.patterns = {Pack({{Entry{1, 0x4B, 7, 33, 4, 0x0F}, Entry{5, 0x40, 1, 64, 1, 6}, Entry{3, -1, 0, -1, 20, 0x80}},
                        {Entry{2, -1, 0, 0}},
                        {Entry{0, 0x40, 120}}})};
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  const player::PatternCell& a = Cell(0, 0, 1);
  EXPECT_EQ(a.note, 0x4B);
  // Instrument 7 is kept although the song has only one. The limit is the size of the instrument
  // table, not the number of instruments in the file.
  EXPECT_EQ(a.instrument, 7);
  EXPECT_EQ(a.volume, 33);
  EXPECT_EQ(a.effect, 21);
  EXPECT_EQ(a.param, 0x0F);
  // This entry follows the dropped one of channel 5. It comes out right only if all the bytes of
  // that entry were consumed, as entries carry no length to find the next one by.
  const player::PatternCell& b = Cell(0, 0, 3);
  EXPECT_EQ(b.note, 255);
  EXPECT_EQ(b.volume, 255);
  EXPECT_EQ(b.effect, 15);
  EXPECT_EQ(b.param, 0x80);
  EXPECT_EQ(Cell(0, 0, 0).note, 255);  // nothing of channel 5 spilled over
  // A volume of 0 was given in the file and must stay distinct from 255, no volume.
  EXPECT_EQ(Cell(0, 1, 2).volume, 0);
  EXPECT_EQ(Cell(0, 1, 2).effect, 255);
  EXPECT_EQ(Cell(0, 2, 0).instrument, 0);  // beyond the instrument table: none
}

// A pattern is read to the end of its row 63, whatever its byte count says.
TEST_F(S3mLoader, PatternsEndWithRow63WhateverTheirByteCount) {
  std::vector<std::vector<Entry>> rows(70);
  // The notes repeat every 12 rows, so row 63 holds 43h and row 64 would hold 44h. Reading one row
  // too many or too few would show in the last cell.
  for (int r = 0; r < 70; ++r) rows[r] = {Entry{0, 0x40 + r % 12, 1}};
  std::vector<std::vector<Entry>> speedAtEnd(64);
  speedAtEnd[0] = {Entry{0, 0x41, 1}};
  speedAtEnd[63] = {Entry{2, -1, 0, -1, 1, 0x03}};  // A03 in the last cell
  struct Case {
    const char* what;
    std::uint16_t countBias;
  };
  const Case cases[] = {
      {"a count that includes its own two bytes", 2},
      {"a count two short of the rows", 0},
      {"a count longer than the rows", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    S3mFile s3m = Basic();
    // Patterns that no order names are not stored, so all three have to be listed for Cell to
    // reach them.
    s3m.orders = {0, 1, 2, 255};
    // The rows after the 64th are not read; the next pattern starts after them.
    s3m.patterns = {Pack(rows), Pack(speedAtEnd), Pack({{Entry{1, 0x42, 1}}})};
    s3m.countBias = c.countBias;
    Write(s3m.Build());
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(song.loaded, 1);
    EXPECT_EQ(Cell(0, 63, 0).note, 0x40 + 63 % 12);
    EXPECT_EQ(Cell(1, 0, 0).note, 0x41);
    // The command in the last cell is the first thing lost if a short count ended the reading, as
    // with a bias of 0. Command 1 is stored as effect 16.
    EXPECT_EQ(Cell(1, 63, 2).effect, 16);
    EXPECT_EQ(Cell(1, 63, 2).param, 0x03);
    EXPECT_EQ(Cell(2, 0, 1).note, 0x42);
    for (int r = 1; r < 64; ++r) EXPECT_EQ(Cell(2, r, 1).note, 255) << r;
  }
}

TEST_F(S3mLoader, RowsEndingEarlyAtTheEndOfTheFileLeaveTheRestEmpty) {
  S3mFile s3m;
  s3m.instruments = {S3mInstrument{1, "none", 0, 0, 0, 48, 0, 8363, {}}};  // no sample data after the pattern
  // Here Pack is told not to fill the pattern up to 64 rows, so the packed data stops after row 1.
  // The end of the data then ends the pattern without an error.
  s3m.patterns = {Pack({{Entry{0, 0x41, 1}}, {Entry{1, 0x42, 1}}}, true)};
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(Cell(0, 0, 0).note, 0x41);
  EXPECT_EQ(Cell(0, 1, 1).note, 0x42);
  for (int r = 2; r < 64; ++r) EXPECT_EQ(Cell(0, r, 0).note, 255) << r;
}

TEST_F(S3mLoader, PackedDataCutInsideAnEntryStopsUnpacking) {
  S3mFile s3m;
  s3m.instruments = {S3mInstrument{1, "none", 0, 0, 0, 48, 0, 8363, {}}};  // the pattern ends the file
  fixture::Bytes packed = Pack({{Entry{0, 0x40, 1}}, {Entry{1, 0x45, 2}}, {}, {}, {}, {}}, true);
  // The flags in E0h are 20h for note and instrument, 40h for volume and 80h for command and info:
  // 2 + 1 + 2 bytes on channel 0.
  packed.push_back(0xE0);  // announces five bytes, gives one: the file ends there
  packed.push_back(0x40);
  // Rows 0 and 1 take 4 bytes each, the four empty rows 1 each and the cut entry 2, which makes
  // 14. With the count word that is 16, a whole paragraph. Changing the rows above upsets this
  // sum, and padding would then supply the missing bytes.
  ASSERT_EQ((2 + packed.size()) % 16, 0u);  // no padding after it
  s3m.patterns = {packed};
  s3m.countBias = 0;
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(Cell(0, 1, 1).note, 0x45);
  // Six rows came before the cut, so the broken entry belongs to row 6. Its note byte 40h was
  // present, yet nothing of the entry may be stored.
  EXPECT_EQ(Cell(0, 6, 0).note, 255);
}

TEST_F(S3mLoader, CommandTable) {
  struct Case {
    int command, info;
    std::uint8_t effect, param;
  };
  // Commands that the intro's player ignores become effect 14 with the low four bits of the
  // command number as parameter: 18 is 12h and gives 02h, 255 gives 0Fh. The high digit of such a
  // parameter is 0. Numbers without a translation, such as 29 and 254, pass through unchanged.
  // Command 19 goes by the high digit of its info: 27h becomes 57h and B3h becomes 63h under
  // effect 14, while digits such as 1, 3 and 9 leave effect 19 as it is.
  const Case cases[] = {
      {0, 0x12, 14, 0x00},   {1, 0x00, 255, 0x00},  {1, 0x06, 16, 0x06},   {2, 0x03, 11, 0x03},
      {3, 0x10, 13, 0x10},   {4, 0x0F, 21, 0x0F},   {5, 0xF2, 17, 0xF2},   {6, 0x20, 18, 0x20},
      {7, 0x08, 3, 0x08},    {8, 0x44, 4, 0x44},    {9, 0x11, 14, 0x09},   {10, 0x37, 0, 0x37},
      {11, 0x04, 6, 0x04},   {12, 0x40, 5, 0x40},   {13, 0x20, 14, 0x0D},  {14, 0x01, 14, 0x0E},
      {15, 0x80, 9, 0x80},   {16, 0x01, 14, 0x00},  {17, 0x13, 22, 0x13},  {18, 0x22, 14, 0x02},
      {20, 0x96, 15, 0x96},  {20, 0x20, 15, 0x20},  {20, 0x1F, 255, 0x00}, {20, 0x00, 255, 0x00},  // T below 20h: nothing
      {21, 0x44, 14, 0x05},  {22, 0x30, 23, 0x30},  {23, 0x01, 14, 0x07},
      {24, 0x80, 8, 0x80},   {25, 0x01, 14, 0x09},  {26, 0x01, 14, 0x0A},  {27, 0x00, 14, 0x0B},
      {28, 0x00, 14, 0x0C},  {29, 0x55, 29, 0x55},  {254, 0x01, 254, 0x01}, {255, 0x01, 14, 0x0F},
      // S sub-commands
      {19, 0x03, 14, 0x03},  {19, 0x14, 19, 0x14},  {19, 0x27, 14, 0x57},  {19, 0x31, 19, 0x31},
      {19, 0x7F, 19, 0x7F},  {19, 0x85, 14, 0x85},  {19, 0x91, 19, 0x91},  {19, 0xA2, 19, 0xA2},
      {19, 0xB3, 14, 0x63},  {19, 0xC2, 14, 0xC2},  {19, 0xD4, 14, 0xD4},  {19, 0xE1, 14, 0xE1},
      {19, 0xF0, 19, 0xF0},
  };
  std::vector<std::vector<Entry>> rows;
  // Each case takes a row of its own in one pattern. The table has to stay within 64 entries,
  // because later rows are not read.
  for (const Case& c : cases) rows.push_back({Entry{0, -1, 0, -1, c.command, c.info}});
  S3mFile s3m = Basic();
  s3m.patterns = {Pack(rows)};
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const player::PatternCell& cell = Cell(0, static_cast<int>(i), 0);
    EXPECT_EQ(cell.effect, cases[i].effect) << "command " << cases[i].command << " info " << cases[i].info;
    EXPECT_EQ(cell.param, cases[i].param) << "command " << cases[i].command << " info " << cases[i].info;
  }
}

// The trackers' rules play R (tremolo), U (fine vibrato) and Y (panbrello), which the
// intro's player ignores (the table above).
TEST_F(S3mLoader, CommandsOnlyTheTrackersPlay) {
  struct Case {
    int command, info;
    std::uint8_t effect, param;
  };
  // R, U, Y, and S3x and S4x as E4x and E7x.
  const Case cases[] = {{18, 0x22, 7, 0x22}, {21, 0x44, 24, 0x44}, {25, 0x81, 25, 0x81},
                        {19, 0x32, 14, 0x42}, {19, 0x41, 14, 0x71}};
  std::vector<std::vector<Entry>> rows;
  for (const Case& c : cases) rows.push_back({Entry{0, -1, 0, -1, c.command, c.info}});
  S3mFile s3m = Basic();
  s3m.patterns = {Pack(rows)};
  Write(s3m.Build());
  // Commands are translated while the patterns are unpacked, so the stored cells depend on the
  // rules chosen at this point.
  player::SelectRules(player::RuleSet::Tracker);
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const player::PatternCell& cell = Cell(0, static_cast<int>(i), 0);
    EXPECT_EQ(cell.effect, cases[i].effect) << "command " << cases[i].command;
    EXPECT_EQ(cell.param, cases[i].param) << "command " << cases[i].command;
  }
  player::ResetRules();
}

TEST_F(S3mLoader, FastVolumeSlidesByTheHeader) {
  struct Case {
    const char* what;
    std::uint16_t flags, createdWith;
    player::RuleSet set;
    bool fast;
  };
  // Either the flag 40h or the version 1300h is enough under the trackers' rules. The last case
  // has both, so only the intro's rules can be what turns the slides off.
  const Case cases[] = {
      {"the flag", 0x40, 0x1320, player::RuleSet::Tracker, true},
      {"ScreamTracker 3.00", 0x00, 0x1300, player::RuleSet::Tracker, true},
      {"ScreamTracker 3.01", 0x00, 0x1301, player::RuleSet::Tracker, false},
      {"the intro's rules", 0x40, 0x1300, player::RuleSet::Intro, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    S3mFile s3m = Basic();
    s3m.flags = c.flags;
    s3m.createdWith = c.createdWith;
    Write(s3m.Build());
    player::SelectRules(c.set);
    ASSERT_EQ(Load(), 0);
    // The setting is part of the global rules although the song's header decides it, so it can
    // only be checked after Load.
    EXPECT_EQ(player::rules.fastVolumeSlides, c.fast);
  }
  player::ResetRules();
}

TEST_F(S3mLoader, Instruments) {
  S3mFile s3m = Basic();
  s3m.instruments = {
      S3mInstrument{1, "looping", 1000, 100, 900, 50, 1, 22050, {}},
      S3mInstrument{1, "loop bit, empty loop", 1000, 300, 300, 64, 1, 8363, {}},
      S3mInstrument{1, "loop points, no bit", 1000, 100, 900, 64, 0, 8363, {}},
      S3mInstrument{2, "adlib", 500, 10, 20, 64, 1, 8363, {}},
      S3mInstrument{0, "", 0, 0, 0, 0, 0, 8363, {}},
      S3mInstrument{1, "silent rate", 16, 0, 0, 64, 0, 0, {}},
      S3mInstrument{1, "loop end past the end", 1000, 100, 1200, 64, 1, 8363, {}},
      S3mInstrument{1, "loop start past the end", 1000, 1100, 1200, 64, 1, 8363, {}},
      S3mInstrument{0, "", 0, 0, 0, 0, 0, 0, {}},  // an empty slot's rate of 0 is kept
  };
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  ASSERT_EQ(song.instrumentCount, 9);
  struct Want {
    std::uint8_t kind;
    std::int32_t length, loopStart, loopEnd;
    std::uint8_t looped;
    std::int32_t c2Speed;
  };
  // A loop end past the sample is cut to the length, and the loop then counts only if its bit is
  // set and the end lies beyond the start. Thus 100 to 1200 in 1000 bytes loops up to 1000, while
  // 1100 to 1200 becomes 1100 to 1000 and does not loop. Kinds other than 1 lose their length and
  // loop points but keep their rate.
  const Want want[] = {
      {1, 1000, 100, 900, 1, 22050}, {1, 1000, 300, 300, 0, 8363}, {1, 1000, 100, 900, 0, 8363},
      {2, 0, 0, 0, 0, 8363},         {0, 0, 0, 0, 0, 8363},        {1, 16, 0, 0, 0, 0},
      {1, 1000, 100, 1000, 1, 8363}, {1, 1000, 1100, 1000, 0, 8363}, {0, 0, 0, 0, 0, 0},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(s3m.instruments[i].name);
    // The song numbers its instruments from 1, the file's list from 0.
    const player::Instrument& in = song.instruments[i + 1];
    EXPECT_EQ(in.kind, want[i].kind);
    EXPECT_EQ(in.length, want[i].length);
    EXPECT_EQ(in.loopStart, want[i].loopStart);
    EXPECT_EQ(in.loopEnd, want[i].loopEnd);
    EXPECT_EQ(in.looped, want[i].looped);
    EXPECT_EQ(in.c2Speed, want[i].c2Speed);
    // The length is always the full field, not that of the text. The bytes after a shorter name
    // are zeros, and those end the text.
    EXPECT_EQ(in.name.length, 27);
    EXPECT_EQ(std::string(in.name.text), s3m.instruments[i].name.substr(0, 27));
    for (std::size_t k = s3m.instruments[i].name.size(); k < 27; ++k) EXPECT_EQ(in.name.text[k], 0);
    if (in.kind != 1) {
      EXPECT_EQ(in.dataOffset, 0u);
    }
  }
  EXPECT_EQ(song.instruments[1].volume, 50);
  EXPECT_EQ(std::memcmp(song.instruments[1].tag, "SCRS", 4), 0);
  // A slot past the song's instruments keeps the records' reset values.
  EXPECT_EQ(song.instruments[10].kind, 0);
  EXPECT_EQ(song.instruments[10].c2Speed, 8363);
  // The sample data's position in paragraphs.
  fixture::Bytes bytes = s3m.Build();
  // The order list starts at 60h and has two entries here, so the first instrument's parapointer
  // is the word after them. Parapointers count units of 16 bytes.
  std::uint32_t header = (bytes[0x60 + 2] | bytes[0x60 + 3] << 8) * 16u;
  // The sample's position has 24 bits in an unusual order: the high byte at 0Dh comes first, then
  // the low word at 0Eh. Bytes 01h, 34h, 12h mean paragraph 011234h, or byte 112340h.
  std::uint32_t paragraphs = (std::uint32_t{bytes[header + 0x0D]} << 16) | bytes[header + 0x0E] | bytes[header + 0x0F] << 8;
  EXPECT_EQ(song.instruments[1].dataOffset, paragraphs * 16);
}

TEST_F(S3mLoader, FarPositionsAndLongNames) {
  S3mFile s3m = Basic();
  // A header beyond 64 KB; a sample whose position needs the paragraph's high byte.
  s3m.instruments = {S3mInstrument{1, "this name has more than twenty-seven characters", 70000, 0, 0, 64, 0, 8363, 0x1001},
                     S3mInstrument{1, "after", 8, 0, 0, 64, 0, 8363, {}}};
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  // Lengths and positions need more than 16 bits here: 70000 would wrap to 4464.
  EXPECT_EQ(song.instruments[1].length, 70000);
  EXPECT_EQ(std::string(song.instruments[1].name.text, 27), "this name has more than twe");
  // The second sample lies behind both the far header and the 70000 bytes of the first sample.
  EXPECT_GT(song.instruments[2].dataOffset, 0x10000u + 70000u);
  EXPECT_EQ(song.instruments[2].dataOffset % 16, 0u);
}

TEST_F(S3mLoader, HeaderListsPastByte500AreRead) {
  S3mFile s3m = Basic();
  // With 300 orders, 120 instruments and 2 patterns the lists end at 96 + 300 + 240 + 4 = 640, and
  // the 32 pan bytes at 672. The parapointers start after all 300 orders, not after the 256 that
  // are kept.
  s3m.orders.assign(300, 0);  // OrdNum beyond the order list
  s3m.orders[0] = 1;
  s3m.orders[255] = 1;
  s3m.orders[299] = 255;
  s3m.instruments.assign(120, S3mInstrument{1, "many", 4, 0, 0, 20, 0, 8363, {}});
  // Index 98 is instrument 99, the last one the table holds. Its volume differs from that of the
  // next so that a shift by one would be seen.
  s3m.instruments[98].volume = 9;
  s3m.instruments[99].volume = 10;  // the 100th: beyond the instrument table
  s3m.patterns = {Pack({{Entry{0, 0x40, 1}}}), Pack({{Entry{2, 0x44, 99}}})};
  s3m.pans.fill(0x20);
  s3m.pans[2] = 0x2B;
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loadStatus, 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.songLength, 256);
  EXPECT_EQ(song.OrderList[255], 1);
  EXPECT_EQ(song.instrumentCount, 99);
  EXPECT_EQ(song.instruments[99].volume, 9);
  // Pan byte 2Bh has bit 5 set, and its low four bits are 11.
  EXPECT_EQ(song.channelPan[2], 11);
  EXPECT_EQ(Cell(1, 0, 2).note, 0x44);
  EXPECT_EQ(Cell(1, 0, 2).instrument, 99);
}

TEST_F(S3mLoader, HeaderFailuresGiveStatus2) {
  struct Case {
    const char* what;
    std::size_t keep;
    std::uint16_t ordNum;
  };
  // The second file has exactly the 500 bytes the loader asks for, but 600 orders from 60h on
  // would reach byte 696. Setting ordNum changes only the count in the header and adds no orders.
  const Case cases[] = {
      {"shorter than 500 bytes", 499, 2},
      {"lists reach past the end of the file", 500, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    S3mFile s3m = Basic();
    s3m.ordNum = c.ordNum;
    fixture::Bytes bytes = s3m.Build();
    bytes.resize(c.keep);
    Write(bytes);
    std::uint32_t heapBefore = pc::MemAvail();
    // A refused header is no run-time error: Load still returns 0 and only loadStatus tells. The
    // heap must be back at its earlier level, so a refused file leaves nothing allocated.
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(song.loadStatus, 2);
    EXPECT_EQ(song.loaded, 0);
    EXPECT_EQ(pc::MemAvail(), heapBefore);
  }
}

TEST_F(S3mLoader, TruncatedFilesEndTheProgramWithError100) {
  S3mFile s3m = Basic();
  s3m.patterns = {Pack({{Entry{0, 0x40, 1, 20, 1, 3}}, {Entry{1, 0x41, 1, 20, 1, 3}}})};
  fixture::Bytes whole = s3m.Build();
  const std::uint32_t header = (whole[0x60 + 2] | whole[0x60 + 3] << 8) * 16u;
  // Two orders and one instrument parapointer come first, which puts the pattern's parapointer at
  // 64h.
  const std::uint32_t pattern = (whole[0x60 + 4] | whole[0x60 + 5] << 8) * 16u;
  struct Case {
    const char* what;
    std::size_t keep;
  };
  // An S3M instrument header has 80 bytes, so 40 cut it in half. Five bytes into the pattern leave
  // the count word and three packed bytes, far fewer than the count announces, and that ends in a
  // read error rather than in empty rows.
  const Case cases[] = {
      {"inside an instrument header", header + 40},
      {"inside a packed pattern", pattern + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerOn();
    fixture::Bytes bytes = whole;
    bytes.resize(c.keep);
    Write(bytes);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Load(), pc::rt::kDiskReadError);  // no handle kept open
    EXPECT_EQ(song.loaded, 0);
  }
}

TEST_F(S3mLoader, PatternCountReachingTwoBytesPastTheEndOfTheFile) {
  // Samples first, the pattern last: its byte count includes the count word itself.
  S3mFile s3m = Basic();
  // An instrument without a sample puts no data behind the pattern, so the file really ends with
  // it.
  s3m.instruments[0].kind = 0;
  s3m.instruments[0].length = 0;
  s3m.patterns = {Pack({{Entry{0, 0x40, 1}}, {Entry{1, 0x41, 1}}})};
  Write(s3m.Build());
  // The count asks for two bytes more than the file has left. This has to load, unlike the larger
  // shortfall of a truncated pattern.
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(song.loaded, 1);
  EXPECT_EQ(Cell(0, 1, 1).note, 0x41);
}

TEST_F(S3mLoader, FreeSongAfterAnS3m) {
  S3mFile s3m = Basic();
  Write(s3m.Build());
  std::uint32_t heapBefore = pc::MemAvail();
  ASSERT_EQ(Load(), 0);
  player::FreeSong();
  // A second call must find nothing left to free. Freeing twice would show in the heap figure
  // below.
  player::FreeSong();
  EXPECT_EQ(song.loaded, 0);
  EXPECT_EQ(pc::MemAvail(), heapBefore);
  // Freeing also puts the instrument records back to their reset values, so nothing of the old
  // song shows through in the next.
  EXPECT_EQ(song.instruments[1].kind, 0);
}

}  // namespace
