// The MOD loader: signatures and layouts, the header block, cells, instruments, the
// pattern store protocol, failures, and freeing the song.
#include <gtest/gtest.h>

#include <cstring>

#include "module_fixture.h"
#include "player/load/module.h"
#include "pc/heap.h"
#include "pc/runtime.h"

namespace {

using fixture::ModFile;
using fixture::ModSample;
using player::song;

class ModLoader : public fixture::ModuleTest {
 protected:
  // A playable file: one pattern, two short samples.
  static ModFile Basic() {
    // Sample fields are the name, length in words, finetune, volume, and loop start and length in
    // words. A loop length of 1 is how a MOD file says that there is no loop.
    ModFile mod;
    mod.samples = {ModSample{"first", 8, 0, 64, 0, 1}, ModSample{"second", 4, 0, 32, 0, 1}};
    mod.AddPattern();
    return mod;
  }
};

TEST_F(ModLoader, SignatureGivesChannelsAndInstrumentSlots) {
  struct Case {
    const char* signature;
    std::uint16_t status;
    int channels;
    int instruments;
  };
  // Status 1 refuses more than 32 channels, status 2 counts below one. A tag the loader doesn't
  // know is no failure: it means the older layout of 15 instruments and 4 channels. FLT5 and TDZ5
  // fall there too, since only certain digits are known after those letters.
  const Case cases[] = {
      {"M.K.", 0, 4, 31},  {"M!K!", 0, 4, 31},  {"6CHN", 0, 6, 31}, {"8CHN", 0, 8, 31},
      {"16CH", 0, 16, 31}, {"32CH", 0, 32, 31}, {"ACHN", 0, 32, 31}, {"X1CH", 0, 32, 31},
      {"33CH", 1, 0, 31},  {"99CH", 1, 0, 31},
      // No pattern layout to read from zero or negative channel counts.
      {"0CHN", 2, 0, 31},  {"00CH", 2, 0, 31},  {"-5CH", 2, 0, 31},
      // Other trackers' tags for the 31-instrument layout.
      {"M&K!", 0, 4, 31},  {"FLT4", 0, 4, 31},  {"CD61", 0, 6, 31}, {"CD81", 0, 8, 31},
      {"TDZ1", 0, 1, 31},  {"TDZ2", 0, 2, 31},  {"TDZ3", 0, 3, 31}, {"TDZ4", 0, 4, 31},
      {"WXYZ", 0, 4, 15},  {"abcd", 0, 4, 15},  {"FLT5", 0, 4, 15}, {"TDZ5", 0, 4, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    PowerOn();
    ModFile mod = Basic();
    mod.signature = c.signature;
    // The refused cases have no usable channel count, yet the file still needs some layout to be
    // built with, so they take 4.
    mod.channels = c.channels != 0 ? c.channels : 4;
    if (c.instruments == 15) {
      // A file without a signature has its patterns from offset 600 on; the bytes at
      // 1080 are pattern data, here the case's letters.
      mod.signature.clear();
      mod.samples.resize(2);
    }
    mod.patterns.clear();
    mod.AddPattern();
    mod.SetCell(0, 0, 0, 428, 1, 0xC, 0x20);
    fixture::Bytes bytes = mod.Build();
    // Patterns begin at 600 here, so offset 1080 is 480 bytes in, and at 16 bytes a row that is
    // row 30, channel 0. The letters therefore don't touch the cell in row 0 that is checked
    // below.
    if (c.instruments == 15) std::memcpy(&bytes[1080], c.signature, 4);
    Write(bytes);
    std::uint32_t heapBefore = pc::MemAvail();
    // A return of 0 says only that the program ran to its end. Whether the file was accepted is
    // told by loadStatus and loaded.
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(song.loadStatus, c.status);
    EXPECT_EQ(song.instrumentCount, c.instruments);
    if (c.status != 0) {
      EXPECT_EQ(song.loaded, 0);
      EXPECT_EQ(pc::MemAvail(), heapBefore);  // both buffers released
      continue;
    }
    EXPECT_EQ(song.loaded, 1);
    EXPECT_EQ(song.channelCount, c.channels);
    EXPECT_EQ(song.activeChannels, c.channels);
    // 64 rows of 5 bytes make 320 bytes for each channel, whatever the size of a cell in the file.
    EXPECT_EQ(hooks::patternSize, c.channels * 320);
    EXPECT_EQ(song.format, player::kFormatMod);
    const player::PatternCell& cell = Cell(0, 0, 0);
    EXPECT_EQ(cell.note, 0x40);
    EXPECT_EQ(cell.instrument, 1);
    EXPECT_EQ(cell.effect, 12);
    EXPECT_EQ(cell.param, 0x20);
    // The four bytes at 1080 are kept even when they are pattern data and not a signature.
    EXPECT_EQ(std::memcmp(song.signature, c.signature, 4), 0);
  }
}

// FLT8 stores each 8-channel pattern as two 4-channel halves (left channels first) and
// counts the halves in its order list.
TEST_F(ModLoader, Flt8JoinsPairsOfStoredPatternsAndHalvesTheOrders) {
  ModFile mod = Basic();
  mod.signature = "FLT8";
  mod.channels = 4;  // as stored
  mod.songLength = 3;
  // Entries are halved with the remainder dropped: 2, 0, 3 become 1, 0, 1. The highest entry, 3,
  // means four stored halves and so two joined patterns.
  mod.orders[0] = 2;
  mod.orders[1] = 0;
  mod.orders[2] = 3;  // an odd entry names the pair it lies in
  for (int p = 0; p < 4; ++p) {
    mod.AddPattern();
    // Each stored half marks its cells with its own number as the effect parameter.
    for (int row : {0, 17, 63}) {
      for (int c = 0; c < 4; ++c) mod.SetCell(p, row, c, 428, 1, 0xC, static_cast<std::uint8_t>(p * 16 + c));
    }
  }
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.channelCount, 8);
  EXPECT_EQ(song.instrumentCount, 31);
  EXPECT_EQ(song.patternCount, 2);
  EXPECT_EQ(song.songLength, 3);
  EXPECT_EQ(song.OrderList[0], 1);
  EXPECT_EQ(song.OrderList[1], 0);
  EXPECT_EQ(song.OrderList[2], 1);
  for (int pattern = 0; pattern < 2; ++pattern) {
    for (int row : {0, 17, 63}) {
      for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " row " << row << " channel " << c);
        // Channels 0 to 3 come from the even half, 4 to 7 from the odd one. Pattern 1, channel 5
        // is half 3, channel 1, so its parameter must be 3 * 16 + 1 = 49.
        const int stored = pattern * 2 + c / 4;
        EXPECT_EQ(Cell(pattern, row, c).param, stored * 16 + c % 4);
      }
    }
    EXPECT_EQ(Cell(pattern, 1, 5).note, player::kNoNote);
  }
  // The samples follow the four stored halves.
  EXPECT_EQ(song.instruments[1].length, 16);
}

// Mod's Grave's 8-channel songs carry ProTracker's tag: only the file's exact length, with
// samples as 669 files have them (no finetune, volume 64) and no restart order, tells.
TEST_F(ModLoader, ModsGraveFilesUnderTheMkTagHaveEightChannels) {
  struct Case {
    const char* name;
    int storedChannels;
    std::uint8_t finetune;
    std::uint8_t volume;
    std::uint8_t restart;
    std::size_t extraBytes;
    int channels;
  };
  const Case cases[] = {
      {"8-channel length", 8, 0, 64, 0, 0, 8},  {"4-channel length", 4, 0, 64, 0, 0, 4},
      {"a finetune", 8, 1, 64, 0, 0, 4},        {"a volume below 64", 8, 0, 32, 0, 0, 4},
      {"a restart order", 8, 0, 64, 127, 0, 4}, {"a byte more", 8, 0, 64, 0, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerOn();
    ModFile mod;
    mod.channels = c.storedChannels;
    mod.samples = {ModSample{"tone", 8, c.finetune, c.volume, 0, 1}, ModSample{"unused", 0, 0, 0, 0, 1}};
    mod.AddPattern();
    mod.SetCell(0, 1, c.storedChannels - 1, 428, 1, 0xC, 0x20);
    fixture::Bytes bytes = mod.Build();
    bytes[951] = c.restart;
    bytes.resize(bytes.size() + c.extraBytes);
    Write(bytes);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(song.loadStatus, 0);
    EXPECT_EQ(song.channelCount, c.channels);
    if (c.channels == 8) {
      EXPECT_EQ(Cell(0, 1, 7).param, 0x20);
    }
  }
}

TEST_F(ModLoader, HeaderFieldsOfA31InstrumentFile) {
  ModFile mod = Basic();
  mod.title = "twenty characters!!!";
  mod.songLength = 3;
  mod.orders[0] = 0;
  mod.orders[1] = 1;
  mod.orders[2] = 0;
  mod.AddPattern();
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.title.length, 20);
  EXPECT_EQ(std::string(song.title.text, 20), "twenty characters!!!");
  EXPECT_EQ(song.songLength, 3);
  EXPECT_EQ(song.patternCount, 2);
  EXPECT_EQ(song.initialSpeed, 6);
  EXPECT_EQ(song.initialTempo, 125);
  // The sides repeat in groups of four: left, right, right, left. The pans are set for all 32
  // channels, not just the file's four; channel 31 is the last of its group and so gets 3.
  const std::uint8_t pans[8] = {3, 12, 12, 3, 3, 12, 12, 3};
  EXPECT_EQ(std::memcmp(song.channelPan, pans, 8), 0);
  EXPECT_EQ(song.channelPan[31], 3);
  EXPECT_EQ(song.OrderList[1], 1);
}

TEST_F(ModLoader, FifteenInstrumentFileReadsItsOwnLayout) {
  ModFile mod;
  mod.signature.clear();
  mod.samples = {ModSample{"only", 2, 0, 40, 0, 1}};
  mod.songLength = 2;
  mod.orders[0] = 1;
  mod.orders[1] = 0;
  mod.AddPattern();
  mod.AddPattern();
  mod.SetCell(0, 0, 0, 856, 1, 0, 0);
  // The very last cell of the last pattern: it is read correctly only if the patterns are taken
  // from offset 600 and in steps of 1024 bytes. Instrument 15 is kept although the file describes
  // just one sample with data.
  mod.SetCell(1, 63, 3, 214, 15, 0xF, 0x06);
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loadStatus, 0);
  EXPECT_EQ(song.instrumentCount, 15);
  EXPECT_EQ(song.songLength, 2);
  EXPECT_EQ(song.OrderList[0], 1);
  EXPECT_EQ(song.patternCount, 2);
  EXPECT_EQ(song.instruments[1].volume, 40);
  EXPECT_EQ(song.instruments[1].length, 4);
  EXPECT_EQ(song.instruments[16].kind, 0);
  EXPECT_EQ(Cell(0, 0, 0).note, 0x30);
  EXPECT_EQ(Cell(1, 63, 3).note, 0x50);
  EXPECT_EQ(Cell(1, 63, 3).instrument, 15);
  EXPECT_EQ(Cell(1, 63, 3).effect, 15);
}

TEST_F(ModLoader, HeaderBlockOf1084BytesIsNeededEvenWithout31Instruments) {
  // 600 header bytes and a part of a pattern: the layout would fit, the block does not.
  ModFile mod;
  mod.signature.clear();
  fixture::Bytes bytes = mod.Build();
  bytes.resize(1083, 0);
  Write(bytes);
  // A value that no load would leave here by chance, to show that the failure comes before the
  // first write to the song.
  song.title.length = 5;
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(song.loadStatus, 2);
  EXPECT_EQ(song.loaded, 0);
  EXPECT_EQ(song.title.length, 5);  // the song is not touched
}

TEST_F(ModLoader, FilesThatCannotBeOpenedOrTestedFailWithStatus2) {
  EXPECT_EQ(Load(), 0);  // no file at all
  EXPECT_EQ(song.loadStatus, 2);
  // Offset 44 is where an S3M file has its signature, so testing for that format takes at least 48
  // bytes.
  Write(fixture::Bytes(47, 1));  // too short for the 4 bytes at 44
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(song.loadStatus, 2);
  std::filesystem::remove(dir / "tunedata.mod");
  // A directory now bears the file's name, so the name exists but cannot be opened as a file.
  std::filesystem::create_directories(dir / "tunedata.mod");
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(song.loadStatus, 2);
  EXPECT_EQ(song.loaded, 0);
}

// A file whose first bytes name a kind that has no loader is not read as a 15-instrument
// MOD (whose layout would take anything): it is refused, the song untouched. A MOD's
// signature is found before most such tags (all but XM's and IT's long ones).
TEST_F(ModLoader, AKnownKindWithoutALoaderIsNotReadAsAMod) {
  ModFile mod = Basic();
  mod.signature.clear();
  fixture::Bytes bytes = mod.Build();
  ASSERT_EQ(Load(), 0);  // no file
  Write(bytes);
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);  // as it is, a 15-instrument MOD
  player::FreeSong();
  for (const char* tag : {"MMD0", "OKTASONG", "MThd"}) {
    SCOPED_TRACE(tag);
    fixture::Bytes tagged = bytes;
    std::memcpy(tagged.data(), tag, std::strlen(tag));
    Write(tagged);
    song.title.length = 5;
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(song.loadStatus, 2);
    EXPECT_EQ(song.loaded, 0);
    EXPECT_EQ(song.title.length, 5);
    ASSERT_NE(player::IdentifyModule(tagged.data(), tagged.size()), nullptr);
    EXPECT_EQ(player::IdentifyModule(tagged.data(), tagged.size())->load, nullptr);
  }
  ModFile signed31 = Basic();
  fixture::Bytes withSignature = signed31.Build();
  std::memcpy(withSignature.data(), "MThd", 4);  // in its title
  Write(withSignature);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(song.loaded, 1);
}

TEST_F(ModLoader, PeriodsBecomeTheNearestNote) {
  struct Case {
    std::uint16_t period;
    std::uint8_t note;
  };
  // The note table runs from 1712, note 0x20, to 56, note 0x6B. Periods outside it take the nearer
  // end, so 4095 becomes 0x20 and 1 becomes 0x6B. Only 0 means no note. In the two ties the
  // distances are 27 and 48 on either side.
  const Case cases[] = {
      {1712, 0x20}, {428, 0x40}, {56, 0x6B},  {906, 0x2B},  {907, 0x2B}, {905, 0x2B},
      {959, 0x2A},  {4095, 0x20}, {1713, 0x20}, {50, 0x6B}, {1, 0x6B},
      {933, 0x2B},   // halfway between 960 and 906: the smaller period wins
      {1664, 0x21},  // halfway between 1712 and 1616
      {0, player::kNoNote},
  };
  ModFile mod = Basic();
  for (std::size_t i = 0; i < std::size(cases); ++i) mod.SetCell(0, static_cast<int>(i), 1, cases[i].period, 1, 1, 3);
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Cell(0, static_cast<int>(i), 1).note, cases[i].note) << cases[i].period;
  }
}

TEST_F(ModLoader, CellFieldsInstrumentAndEffect) {
  struct Case {
    std::uint8_t instrument, effect, param;
    std::uint8_t wantInstrument, wantEffect, wantParam;
  };
  // A MOD cell splits the instrument number over two bytes, the high digit in the first and the
  // low digit in the third; 17 and 31 need both. The table ends at 99, so 100 and up turn into 0
  // while the effect beside them is kept. Effect 0 counts as none only when its parameter is 0
  // too.
  const Case cases[] = {
      {0, 0, 0, 0, player::kNoEffect, 0},  // an arpeggio that does nothing
      {1, 0, 0x37, 1, 0, 0x37},
      {17, 0xE, 0x61, 17, 14, 0x61},
      {31, 0xF, 0x7D, 31, 15, 0x7D},
      {99, 0xA, 0x0F, 99, 10, 0x0F},
      {100, 0x1, 0x02, 0, 1, 0x02},  // beyond the instrument table: none
      {255, 0xC, 0x40, 0, 12, 0x40},
  };
  ModFile mod = Basic();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    mod.SetCell(0, static_cast<int>(i), 2, 0, cases[i].instrument, cases[i].effect, cases[i].param);
  }
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const player::PatternCell& cell = Cell(0, static_cast<int>(i), 2);
    EXPECT_EQ(cell.instrument, cases[i].wantInstrument);
    EXPECT_EQ(cell.effect, cases[i].wantEffect);
    EXPECT_EQ(cell.param, cases[i].wantParam);
    // MOD cells have no volume column, so this field is empty even beside effect 12, which sets a
    // volume through its parameter.
    EXPECT_EQ(cell.volume, player::kNoVolume);
  }
}

TEST_F(ModLoader, LastCellIsTheLastFiveBytesOfTheBlock) {
  ModFile mod = Basic();
  mod.signature = "6CHN";
  mod.channels = 6;
  mod.patterns.clear();
  mod.AddPattern();
  mod.SetCell(0, 63, 5, 1712, 2, 0x8, 0x80);
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(hooks::patternSize, 1920);
  const auto* block = reinterpret_cast<const std::uint8_t*>(hooks::patternStore.Fetch(0));
  // The bytes are note, instrument, volume, effect and parameter, with 255 for no volume. Cells
  // lie row by row, so this one is number 63 * 6 + 5 = 383 and starts at 383 * 5 = 1915, the fifth
  // byte from the end.
  const std::uint8_t last[5] = {0x20, 2, 255, 8, 0x80};
  EXPECT_EQ(std::memcmp(block + 1920 - 5, last, 5), 0);
}

TEST_F(ModLoader, InstrumentLoopsAndFinetune) {
  struct Case {
    const char* what;
    ModSample sample;
    std::int32_t loopStart, loopEnd;
    std::uint8_t looped;
    std::int32_t c2Speed;
  };
  // Loop points are doubled into bytes and the end is cut to the sample: start 90 and length 20
  // give 180 and 220, cut to 200. A loop must then be longer than 2 bytes, so 198 to 200 is
  // dropped and 0 to 4 stays. The rate uses only the low four bits of the finetune as a signed
  // value: 7 raises it to 8757, 8 means -8, and 0x1F means -1.
  const Case cases[] = {
      {"loop of one word", {"a", 100, 0, 64, 10, 1}, 0, 0, 0, 8363},
      {"loop inside", {"b", 100, 1, 64, 10, 20}, 20, 60, 1, 8413},
      {"loop of exactly 2 words", {"c", 100, 7, 64, 0, 2}, 0, 4, 1, 8757},
      {"loop running past the end", {"d", 100, 8, 64, 90, 20}, 180, 200, 1, 7895},
      {"loop starting at the end", {"e", 100, 0x1F, 64, 100, 10}, 0, 0, 0, 8280},
      {"loop starting beyond the end", {"f", 100, 0, 64, 150, 10}, 0, 0, 0, 8363},
      {"loop cut to 2 bytes by the end", {"g", 100, 0, 64, 99, 10}, 0, 0, 0, 8363},
      {"empty sample", {"h", 0, 0, 64, 0, 1}, 0, 0, 0, 8363},
  };
  ModFile mod;
  mod.AddPattern();
  for (const Case& c : cases) mod.samples.push_back(c.sample);
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const player::Instrument& in = song.instruments[i + 1];
    EXPECT_EQ(in.kind, 1);
    EXPECT_EQ(in.length, c.sample.lengthWords * 2);
    EXPECT_EQ(in.loopStart, c.loopStart);
    EXPECT_EQ(in.loopEnd, c.loopEnd);
    EXPECT_EQ(in.looped, c.looped);
    EXPECT_EQ(in.c2Speed, c.c2Speed);
    // The stored finetune keeps the whole byte, 0x1F included, although the rate takes only its
    // low four bits.
    EXPECT_EQ(in.finetune, c.sample.finetune);
    EXPECT_EQ(in.name.length, 22);
    // The name fills 22 bytes, and a zero follows it so that the text can also be read as a C
    // string.
    EXPECT_EQ(in.name.text[22], 0);
    EXPECT_EQ(in.name.text[0], c.sample.name[0]);
  }
  // Slots the file leaves unused are empty, beyond the 31 too.
  EXPECT_EQ(song.instruments[0].kind, 0);
  // All 31 slots of the file's header become kind 1, even with length 0. Kind 0 is left for slot 0
  // and for those beyond the header, so a kind of 1 doesn't promise any sample data.
  EXPECT_EQ(song.instruments[20].kind, 1);
  EXPECT_EQ(song.instruments[20].length, 0);
  EXPECT_EQ(song.instruments[32].kind, 0);
  EXPECT_EQ(song.instruments[32].c2Speed, 8363);
}

TEST_F(ModLoader, VolumeIsTakenAsStored) {
  ModFile mod = Basic();
  mod.samples[0].volume = 70;
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  // 70 is above the 64 at which the volume effects stop. The loader doesn't cut it, so code that
  // reads the field can't count on that limit.
  EXPECT_EQ(song.instruments[1].volume, 70);
}

TEST_F(ModLoader, OrderEntriesBeyondTheSongStillCountForPatterns) {
  ModFile mod = Basic();
  mod.songLength = 1;
  // The sample data begins after the last stored pattern, so the count must cover all order
  // entries, played or not. Stopping at songLength would give one pattern here and take the other
  // two for samples.
  mod.orders[5] = 2;  // outside the song
  mod.AddPattern();
  mod.AddPattern();
  mod.SetCell(2, 1, 1, 214, 2, 0, 0);
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_EQ(song.patternCount, 3);
  ASSERT_NE(hooks::patternStore.Fetch(2), nullptr);
  EXPECT_EQ(Cell(2, 1, 1).note, 0x50);
}

TEST_F(ModLoader, OrderEntryAbove127IsRefused) {
  ModFile mod = Basic();
  // The entry lies far outside the song, but since unplayed entries count as well, it is enough to
  // refuse the file. 127 is the highest pattern number accepted.
  mod.orders[100] = 128;
  Write(mod.Build());
  std::uint32_t heapBefore = pc::MemAvail();
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(song.loadStatus, 2);
  EXPECT_EQ(song.loaded, 0);
  EXPECT_EQ(pc::MemAvail(), heapBefore);
}

TEST_F(ModLoader, FileEndingInsideThePatternsEndsTheProgramWithError100) {
  ModFile mod = Basic();
  mod.orders[1] = 3;  // four patterns named, one in the file
  Write(mod.Build());
  // The file is closed on the way out: more failing loads than DOS has handles.
  for (int i = 0; i < 20; ++i) {
    // Running out of data in the middle of a read is a runtime error that ends the program, so it
    // shows in the return value and not as a loadStatus.
    ASSERT_EQ(Load(), pc::rt::kDiskReadError);
    EXPECT_EQ(pc::rt::ErrorCode, pc::rt::kDiskReadError);
  }
  EXPECT_EQ(song.loaded, 0);
  // The ended programs gave back none of their memory through FreeSong, so the good file is loaded
  // on a fresh machine.
  PowerOn();
  Write(Basic().Build());
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(song.loaded, 1);
}

TEST_F(ModLoader, WithoutAnOutputPathNoSampleDataIsRead) {
  ModFile mod = Basic();
  mod.samples[0].lengthWords = 30000;
  mod.withSampleData = false;
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(song.loaded, 1);
  // 30000 words are taken from the header alone, as the file holds no sample data. 60000 bytes
  // also exceed a signed 16-bit number, so the field must be wider than that.
  EXPECT_EQ(song.instruments[1].length, 60000);
}

TEST_F(ModLoader, HeapExhaustedByPatternsIsError203) {
  // A pattern of 4 channels takes 1280 bytes, so 20 of them need 25600, more than the whole
  // 24576-byte heap even without the buffers.
  PowerOn(24 * 1024);  // the two buffers and a few patterns
  ModFile mod = Basic();
  mod.songLength = 1;
  for (int p = 0; p < 20; ++p) {
    if (p > 0) mod.AddPattern();
    mod.orders[p] = static_cast<std::uint8_t>(p);
  }
  Write(mod.Build());
  EXPECT_EQ(Load(), pc::rt::kHeapOverflow);
}

// A store that refuses one pattern, and records what it is asked.
namespace refusing {
std::vector<std::string> calls;
// The pattern number to refuse. Pattern numbers are unsigned, so -1 matches none and each
// allocation succeeds.
int refuse = -1;
void Init(std::uint16_t count, std::uint16_t size) { calls.push_back("Init " + std::to_string(count) + " " + std::to_string(size)); }
void ReleaseAll() { calls.push_back("ReleaseAll"); }
std::uint16_t Allocate(std::uint16_t p) {
  calls.push_back("Allocate " + std::to_string(p));
  // 7 is a value for the test to recognise: the loader has to hand the store's own code on as
  // loadStatus.
  return p == refuse ? 7 : 0;
}
void Store(std::uint16_t p, const void*) { calls.push_back("Store " + std::to_string(p)); }
void Release(std::uint16_t) {}
std::uint8_t* Fetch(std::uint16_t) { return nullptr; }
void Nothing(std::uint16_t) {}
// The functions are matched to the table by position, so their order here must follow the
// declaration of PatternStore.
const hooks::PatternStore table{Init, ReleaseAll, Allocate, Store, Release, Fetch, Nothing, Nothing, Nothing};
}  // namespace refusing

TEST_F(ModLoader, RefusedAllocationReleasesAllAndStops) {
  ModFile mod = Basic();
  mod.orders[0] = 2;
  mod.AddPattern();
  mod.AddPattern();
  Write(mod.Build());
  hooks::patternStore = refusing::table;
  refusing::calls.clear();
  refusing::refuse = 1;
  std::uint32_t heapBefore = pc::MemAvail();
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(song.loadStatus, 7);
  EXPECT_EQ(song.loaded, 0);
  EXPECT_EQ(pc::MemAvail(), heapBefore);
  // Each pattern is stored right after its own allocation, before the next one is asked for. When
  // pattern 1 is refused, it is not stored, pattern 2 is never tried, and a single ReleaseAll
  // gives back pattern 0. The size 1280 is 4 channels * 320.
  const std::vector<std::string> expected = {"Init 3 1280", "Allocate 0", "Store 0", "Allocate 1", "ReleaseAll"};
  EXPECT_EQ(refusing::calls, expected);
}

TEST_F(ModLoader, FreeSongEmptiesTheSongOnceAndIsSafeTwice) {
  ModFile mod = Basic();
  mod.songLength = 2;
  mod.orders[1] = 1;
  mod.AddPattern();
  Write(mod.Build());
  std::uint32_t heapBefore = pc::MemAvail();
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  EXPECT_LT(pc::MemAvail(), heapBefore);
  // 5000 stands for samples placed by the load, so that the fall back to 16 below can be seen as
  // the work of FreeSong.
  hooks::sampleCursor = 5000;
  player::playerState.playing = 1;

  player::FreeSong();
  EXPECT_EQ(player::playerState.playing, 0);  // playback stopped first
  EXPECT_EQ(song.loaded, 0);
  EXPECT_EQ(pc::MemAvail(), heapBefore);
  EXPECT_EQ(hooks::patternStore.Fetch(0), nullptr);
  EXPECT_EQ(hooks::sampleCursor, 16u);
  for (const player::Instrument& in : song.instruments) {
    EXPECT_EQ(in.kind, 0);
    EXPECT_EQ(in.length, 0);
    EXPECT_EQ(in.c2Speed, 8363);
  }
  // The header part and the order list keep their values.
  EXPECT_EQ(song.songLength, 2);
  EXPECT_EQ(song.OrderList[1], 1);

  // A value other than 16 tells a cursor left alone from one set back again. The second call still
  // stops playback, so that step must come before the test for a loaded song.
  hooks::sampleCursor = 700;
  player::playerState.playing = 1;
  player::FreeSong();
  EXPECT_EQ(player::playerState.playing, 0);
  EXPECT_EQ(pc::MemAvail(), heapBefore);
  EXPECT_EQ(hooks::sampleCursor, 700u);  // nothing loaded: nothing to free
  EXPECT_EQ(song.loaded, 0);

  // The song loads again after being freed.
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(song.loaded, 1);
}

}  // namespace
