// What the default level reads from a song's file: who saved an XM, an S3M's pre-amp.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "level.h"

namespace {

std::vector<std::uint8_t> CorpusFile(const std::string& name) {
  std::ifstream in(std::string(ZQ_CORPUS_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SongLevel, TellsWhoSavedAnXm) {
  struct Case {
    const char* file;
    modplay::MixStyle style;
  };
  const Case cases[] = {
      {"xm/mario_is_a_weenie.xm", modplay::MixStyle::FastTracker2},
      {"xm/zb-tnt.xm", modplay::MixStyle::FastTracker2},
      // A title ended by a zero byte and an empty instrument with a full header.
      {"xm/cerror-bobmberclone.xm", modplay::MixStyle::OldModPlug},
      {"xm/cerror-bomberclone_numero_2.xm", modplay::MixStyle::OldModPlug},
      {"xm/slice_me_nice.xm", modplay::MixStyle::Plain},  // DigiBooster Pro
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = CorpusFile(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(modplay::XmMixStyle(bytes), c.style) << c.file;
  }
}

TEST(SongLevel, ReadsADamagedXmWithinItsBytes) {
  // Cut anywhere, the headers' sizes point past the end: the walk stops there.
  const std::vector<std::uint8_t> whole = CorpusFile("xm/cerror-bobmberclone.xm");
  ASSERT_GT(whole.size(), 4000u);
  for (std::size_t length : {0, 40, 63, 64, 336, 400, 1000, 4000}) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_NE(modplay::XmMixStyle(cut), modplay::MixStyle::OldModPlug) << length;
  }
  std::vector<std::uint8_t> huge = whole;
  for (int i = 0; i < 4; ++i) huge[336 + i] = 0xFF;  // the first pattern's header: 4 GB
  EXPECT_EQ(modplay::XmMixStyle(huge), modplay::MixStyle::Plain);
}

TEST(SongLevel, TakesAnS3msMasterVolumeAsItsPreAmp) {
  EXPECT_DOUBLE_EQ(modplay::S3mPreAmp(0xB0), 48.0);             // stereo, 30h
  EXPECT_DOUBLE_EQ(modplay::S3mPreAmp(0x70), 112.0 * 8 / 11);   // mono: 8/11 of it
  EXPECT_DOUBLE_EQ(modplay::S3mPreAmp(0x85), 16.0);             // 10h at least
}

}  // namespace
