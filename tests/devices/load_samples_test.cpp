// Modules loaded on the UltraSound path: sample data reaches card memory one byte per
// point, MOD samples one after another, S3M 16-bit and stereo samples reduced to 8 bits.
#include <gtest/gtest.h>

#include "devices/gus_fixture.h"
#include "player/load/module.h"
#include "player/module_fixture.h"

namespace {

using fixture::Entry;
using fixture::S3mInstrument;
using player::song;

// Each test writes its own module to the same file name, loads it as a program, and then checks
// the song record and the card memory it filled.
class LoadSamples : public gustest::GusTest {
 protected:
  void SetUp() override {
    PowerOn(0);
    player::InstallHeapStore();
  }
  void Write(const fixture::Bytes& bytes) {
    std::ofstream(dir / "tunedata.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The loader runs as a whole program, so a load that ends with a runtime error comes back as an
  // exit code the test can compare; 0 is success.
  static int Load() {
    return pc::rt::RunProgram([] { player::LoadModule("tunedata.mod"); });
  }
};

TEST_F(LoadSamples, S3mSamplesBecomeSigned8BitPoints) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    // In a 16-bit sample, point i takes bytes 2i and 2i + 1, low byte first, and only the high one
    // is kept. A stereo case expects the same points as its mono one.
    std::uint8_t (*point)(std::uint32_t i);  // the file's value of point i (the fixture's bytes)
  };
  const Case cases[] = {
      {"8-bit", 0, [](std::uint32_t i) { return static_cast<std::uint8_t>(i); }},
      {"16-bit", 4, [](std::uint32_t i) { return static_cast<std::uint8_t>(2 * i + 1); }},
      {"8-bit stereo", 2, [](std::uint32_t i) { return static_cast<std::uint8_t>(i); }},
      {"16-bit stereo", 6, [](std::uint32_t i) { return static_cast<std::uint8_t>(2 * i + 1); }},
  };
  fixture::S3mFile s3m;
  s3m.patterns = {fixture::Pack({{Entry{0, 0x40, 1}}})};
  const std::uint32_t length = 5000;  // more than one upload block
  // Records count from 1, so cases[0] becomes instrument 1.
  for (const Case& c : cases) s3m.instruments.push_back(S3mInstrument{1, c.what, length, 0, 0, 64, c.flags, 8363, {}});
  Write(s3m.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  for (std::size_t n = 1; n <= std::size(cases); ++n) {
    const Case& c = cases[n - 1];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(song.instruments[n].length, static_cast<std::int32_t>(length));
    const std::uint32_t at = hooks::SampleAddress[n];
    if (n > 1) {
      EXPECT_EQ(at, hooks::SampleAddress[n - 1] + length + 2);  // points, not file bytes
    }
    // The first and last points, and both sides of the 4096-byte boundary.
    for (std::uint32_t i : {0u, 1u, 2u, 777u, 4095u, 4096u, length - 1}) {
      // Subtracting 128 turns unsigned into signed. For 16-bit point 777, file byte 1555 holds 19,
      // and 19 - 128 wraps to 147.
      EXPECT_EQ(devices::DramPeek(at + i), static_cast<std::uint8_t>(c.point(i) - 128)) << i;
    }
  }
}

TEST_F(LoadSamples, ModSamplesFollowEachOther) {
  fixture::ModFile mod;
  // Lengths are in words: 3000 gives 6000 bytes, 10 gives 20.
  mod.samples = {fixture::ModSample{"a", 3000, 0, 64, 0, 1}, fixture::ModSample{"b", 10, 0, 64, 0, 1}};
  mod.AddPattern();
  Write(mod.Build());
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(song.loaded, 1);
  // Record 0 is stored too, as an empty sample of two bytes.
  EXPECT_EQ(hooks::SampleAddress[0], 16u);
  EXPECT_EQ(hooks::SampleAddress[1], 18u);
  EXPECT_EQ(hooks::SampleAddress[2], 18u + 6000 + 2);
  for (std::uint32_t k : {0u, 5999u}) EXPECT_EQ(devices::DramPeek(18 + k), static_cast<std::uint8_t>(k));
  // The second sample's bytes count up from 1 instead of 0, so reading the first one's data here
  // would show.
  for (std::uint32_t k : {0u, 19u}) EXPECT_EQ(devices::DramPeek(hooks::SampleAddress[2] + k), static_cast<std::uint8_t>(1 + k));
}

TEST_F(LoadSamples, PatternsBeyondTheFileTakeInSampleDataAndEndWithError100) {
  fixture::ModFile mod;
  mod.samples = {fixture::ModSample{"a", 600, 0, 64, 0, 1}};
  mod.AddPattern();
  // The order raises the pattern count to two. The second pattern's 1024 bytes come out of the
  // sample's 1200, and the sample read then hits the end of the file.
  mod.orders[10] = 1;  // outside the song: read from the sample data
  Write(mod.Build());
  EXPECT_EQ(Load(), pc::rt::kDiskReadError);
  EXPECT_EQ(song.loaded, 0);
}

TEST_F(LoadSamples, EveryCorpusFileLoadsWithItsSamples) {
  for (const char* kind : {"mod", "s3m"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ZQ_CORPUS_DIR) / kind)) {
      SCOPED_TRACE(entry.path().filename().string());
      std::filesystem::copy_file(entry.path(), dir / "tunedata.mod", std::filesystem::copy_options::overwrite_existing);
      ASSERT_EQ(Load(), 0);
      EXPECT_EQ(song.loadStatus, 0);
      EXPECT_EQ(song.loaded, 1);
      EXPECT_GT(hooks::sampleCursor, 16u);
      // Freeing returns the cursor to 16, its empty position, so the next file starts with the
      // whole store.
      player::FreeSong();
      EXPECT_EQ(hooks::sampleCursor, 16u);
    }
  }
}

}  // namespace
