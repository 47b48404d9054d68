// Real MOD and S3M files load completely, with the values they hold (read from the files
// with a hex dump).
#include <gtest/gtest.h>

#include <filesystem>

#include "module_fixture.h"

namespace {

using player::song;
namespace fs = std::filesystem;

// Gives the tests real song files in place of built ones: a file is copied under the one name that
// Load() reads, loaded, and its contents compared through the global `song` and the pattern store.
// S3M files go under the same .mod name, so their format has to be told from their bytes.
class CorpusLoad : public fixture::ModuleTest {
 protected:
  // Overwriting is needed because tests that loop put one file after another under the same name.
  // The three checks differ: Load() returns the program's error code, while a refused file shows
  // in loadStatus and loaded. A failed ASSERT leaves only this helper, not the calling test.
  void LoadCopy(const fs::path& file) {
    fs::copy_file(file, dir / "tunedata.mod", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Load(), 0) << file;
    ASSERT_EQ(song.loadStatus, 0) << file;
    ASSERT_EQ(song.loaded, 1) << file;
  }
  // The name includes the kind's folder, as in "mod/starpaws.mod".
  static fs::path Corpus(const char* name) { return fs::path(ZQ_CORPUS_DIR) / name; }
};

TEST_F(CorpusLoad, EveryFileLoadsAndFrees) {
  int files = 0;
  for (const char* kind : {"mod", "s3m"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(ZQ_CORPUS_DIR) / kind)) {
      SCOPED_TRACE(entry.path().filename().string());
      PowerOn();
      // Read after PowerOn and before the load, so that the comparison after FreeSong covers this
      // one file.
      std::uint32_t heapBefore = pc::MemAvail();
      LoadCopy(entry.path());
      // The folder decides the expected format: 'm' of "mod" or else S3M.
      EXPECT_EQ(song.format, kind[0] == 'm' ? player::kFormatMod : player::kFormatS3m);
      EXPECT_GE(song.activeChannels, 1);
      // The two counts can differ: gd-giirm.s3m has 32 channels and 12 active ones.
      EXPECT_LE(song.activeChannels, song.channelCount);
      // Every pattern the song plays was stored.
      for (int i = 0; i < song.songLength; ++i) {
        std::uint8_t entryNumber = song.OrderList[i];
        // Order lists also hold entries that name no pattern, such as the 254 and 255 in the S3M
        // lists below; those are passed over.
        if (entryNumber < 128) {
          EXPECT_NE(hooks::patternStore.Fetch(entryNumber), nullptr) << "order " << i;
        }
      }
      player::FreeSong();
      EXPECT_EQ(pc::MemAvail(), heapBefore);
      ++files;
    }
  }
  // Without this an empty corpus would pass, since the loops would check nothing.
  EXPECT_GT(files, 0);
}

TEST_F(CorpusLoad, StarPawsSixChannels) {
  LoadCopy(Corpus("mod/starpaws.mod"));
  EXPECT_EQ(std::memcmp(song.signature, "6CHN", 4), 0);
  EXPECT_EQ(song.channelCount, 6);
  EXPECT_EQ(song.activeChannels, 6);
  EXPECT_EQ(song.instrumentCount, 31);
  EXPECT_EQ(song.songLength, 22);
  const std::uint8_t orders[] = {0, 1, 2, 3, 4, 7, 5, 8, 6, 9, 10, 11, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(std::memcmp(song.OrderList, orders, sizeof orders), 0);
  // The highest order entry is 19, and patterns count from 0.
  EXPECT_EQ(song.patternCount, 20);
  // 64 rows of 6 channels at 5 bytes a cell: 64 * 6 * 5 = 1920.
  EXPECT_EQ(hooks::patternSize, 1920);
  const player::Instrument& first = song.instruments[1];
  EXPECT_EQ(std::string(first.name.text, 20), std::string(20, '-'));
  EXPECT_EQ(first.length, 50);
  EXPECT_EQ(first.volume, 31);
  EXPECT_EQ(first.loopStart, 18);
  EXPECT_EQ(first.loopEnd, 50);
  EXPECT_EQ(first.looped, 1);
  const player::Instrument& second = song.instruments[2];
  EXPECT_EQ(second.length, 15976);
  EXPECT_EQ(second.finetune, 14);
  // Finetunes 8 to 15 are the negative ones, 14 being -2, so the speed lies below the 8363 of
  // finetune 0.
  EXPECT_EQ(second.c2Speed, 8232);
  EXPECT_EQ(second.loopStart, 2404);
  EXPECT_EQ(second.loopEnd, 15668);
  // Row 0: 01AC 6F61, 00A0 9000.
  EXPECT_EQ(Cell(0, 0, 0).note, 0x40);
  EXPECT_EQ(Cell(0, 0, 0).instrument, 6);
  EXPECT_EQ(Cell(0, 0, 0).effect, 15);
  EXPECT_EQ(Cell(0, 0, 0).param, 0x61);
  EXPECT_EQ(Cell(0, 0, 1).note, 0x55);
  EXPECT_EQ(Cell(0, 0, 1).instrument, 9);
  // The second cell's effect and parameter are both 0, an arpeggio that does nothing, which is
  // stored as 255 for no effect.
  EXPECT_EQ(Cell(0, 0, 1).effect, 255);
}

TEST_F(CorpusLoad, HiscreenOnePattern) {
  LoadCopy(Corpus("mod/hiscreen.mod"));
  EXPECT_EQ(std::string(song.title.text, 7), "best-in");
  // A MOD title keeps the whole 20-byte field as its length, however short the text is.
  EXPECT_EQ(song.title.length, 20);
  EXPECT_EQ(song.songLength, 1);
  EXPECT_EQ(song.patternCount, 1);
  EXPECT_EQ(song.channelCount, 4);
  EXPECT_EQ(std::string(song.instruments[1].name.text), "roz/ph7^tficm_26/1/97");
  EXPECT_EQ(song.instruments[1].length, 12);
  EXPECT_EQ(song.instruments[1].loopEnd, 12);
  EXPECT_EQ(song.instruments[1].looped, 1);
  // The high digit is the octave and the low one the semitone: 0x37 is the seventh semitone above
  // C in octave 3.
  const std::uint8_t notes[4] = {0x40, 0x44, 0x37, 0x30};
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(Cell(0, 0, ch).note, notes[ch]) << ch;
  EXPECT_EQ(Cell(0, 0, 3).effect, 12);
  EXPECT_EQ(Cell(0, 0, 3).param, 0x20);
}

TEST_F(CorpusLoad, GooseInIsraelThirtyTwoChannels) {
  LoadCopy(Corpus("s3m/gd-giirm.s3m"));
  EXPECT_EQ(song.title.length, 15);
  EXPECT_EQ(std::string(song.title.text, 15), "Goose in Israel");
  EXPECT_EQ(song.songLength, 9);
  // The tenth entry, 255, lies just past the song length of 9, so the end mark is compared too.
  const std::uint8_t orders[] = {1, 2, 3, 4, 5, 6, 8, 9, 7, 255};
  EXPECT_EQ(std::memcmp(song.OrderList, orders, sizeof orders), 0);
  // The highest entry is 9, so ten patterns count although the list never names pattern 0.
  EXPECT_EQ(song.patternCount, 10);
  EXPECT_EQ(song.channelCount, 32);
  EXPECT_EQ(hooks::patternSize, 10240);
  EXPECT_EQ(song.activeChannels, 12);
  EXPECT_EQ(song.instrumentCount, 24);
  EXPECT_EQ(song.initialSpeed, 6);
  EXPECT_EQ(song.initialTempo, 125);
  for (int ch = 0; ch < 32; ++ch) EXPECT_EQ(song.channelPan[ch], 7) << ch;  // pan bytes 27h
  EXPECT_EQ(hooks::patternStore.Fetch(0), nullptr);  // not in the song
  const player::Instrument& strings = song.instruments[1];
  EXPECT_EQ(strings.kind, 1);
  EXPECT_EQ(std::string(strings.name.text, 7), "Strings");
  EXPECT_EQ(strings.dataOffset, 0x2810u);
  EXPECT_EQ(strings.length, 28153);
  EXPECT_EQ(strings.loopStart, 12900);
  EXPECT_EQ(strings.loopEnd, 28153);
  EXPECT_EQ(strings.looped, 1);
  EXPECT_EQ(strings.volume, 64);
  EXPECT_EQ(strings.c2Speed, 23361);
  const player::Instrument& flute = song.instruments[2];
  EXPECT_EQ(flute.dataOffset, 0x9610u);
  EXPECT_EQ(flute.length, 16132);
  EXPECT_EQ(flute.loopStart, 16032);
  EXPECT_EQ(flute.c2Speed, 52442);
}

TEST_F(CorpusLoad, S3mOrderListsAndChannels) {
  struct Case {
    const char* file;
    int songLength, patternCount, channelCount, activeChannels;
    std::uint8_t firstOrders[6];
  };
  // The checks after the loop read the song that was loaded last, so ritam has to stay the last
  // case.
  const Case cases[] = {
      {"s3m/autonom.s3m", 37, 26, 14, 14, {12, 12, 0, 15, 254, 18}},
      {"s3m/icefront.s3m", 19, 19, 8, 8, {0, 1, 2, 7, 3, 3}},
      {"s3m/monsterz-music.s3m", 18, 15, 10, 10, {0, 0, 1, 2, 2, 3}},
      {"s3m/pathogen-music.s3m", 5, 5, 32, 8, {1, 2, 4, 0, 3, 255}},
      {"s3m/ritam.s3m", 17, 10, 16, 4, {2, 0, 5, 4, 7, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PowerOn();
    LoadCopy(Corpus(c.file));
    EXPECT_EQ(song.songLength, c.songLength);
    EXPECT_EQ(song.patternCount, c.patternCount);
    EXPECT_EQ(song.channelCount, c.channelCount);
    EXPECT_EQ(song.activeChannels, c.activeChannels);
    EXPECT_EQ(std::memcmp(song.OrderList, c.firstOrders, 6), 0);
  }
  // ritam's pan bytes lack bit 5: the channel settings 0, 8, 1, 9 ... decide.
  EXPECT_EQ(song.channelPan[0], 3);
  // Settings 0 to 7 are left channels and 8 to 15 right ones, so 0, 8, 1 give pans 3, 12, 3.
  EXPECT_EQ(song.channelPan[1], 12);
  EXPECT_EQ(song.channelPan[2], 3);
}

}  // namespace
