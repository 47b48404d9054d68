// IT's compressed samples: 2.14 and 2.15 blocks, 8 and 16 bits, decoded as libxmp decodes
// them (hand-made files and the corpus's songs), read in parts through the sample reader,
// and damaged blocks.
#include <gtest/gtest.h>
#if ZQ_HAVE_LIBXMP
#include <xmp.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "devices/itpacked.h"
#include "devices/samplereader.h"
#include "hooks/output.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "player/it_fixture.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

struct MemorySource {
  const Bytes* bytes;
  std::size_t at = 0;
};

void ReadMemory(void* context, std::uint8_t* out, std::uint32_t count) {
  auto* source = static_cast<MemorySource*>(context);
  ASSERT_LE(source->at + count, source->bytes->size()) << "read past the data";
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// Decodes `count` points in the uneven parts a store may ask for.
std::vector<std::int16_t> Unpack(const Bytes& data, bool sixteen, bool it215, std::size_t count,
                                  std::size_t* used = nullptr) {
  devices::ItUnpacker state;
  state.sixteenBit = sixteen;
  state.secondSum = it215;
  MemorySource source{&data};
  std::vector<std::int16_t> out(count);
  std::size_t done = 0;
  for (std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{40000}, count}) {
    const std::size_t n = std::min(part, count - done);
    devices::UnpackItPoints(state, ReadMemory, &source, out.data() + done, static_cast<std::uint32_t>(n));
    done += n;
  }
  if (used != nullptr) *used = source.at;
  return out;
}

#if ZQ_HAVE_LIBXMP
constexpr bool kHaveLibxmp = true;
#else
constexpr bool kHaveLibxmp = false;
#endif
constexpr const char* kNoLibxmp = "libxmp is not installed (Debian libxmp-dev): no comparison with its decoding";

// The points of every sample of an IT file as libxmp decodes them (empty when it does not
// load the file, or without libxmp). libxmp's bit reader reads ahead and loses the last
// point of data that ends with the file: it is given a few bytes more.
std::vector<std::vector<std::int16_t>> XmpSamples(Bytes file) {
#if !ZQ_HAVE_LIBXMP
  static_cast<void>(file);
  return {};
#else
  file.resize(file.size() + 16, 0);
  std::vector<std::vector<std::int16_t>> samples;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, const_cast<std::uint8_t*>(file.data()), static_cast<long>(file.size())) != 0) {
    xmp_free_context(context);
    return samples;
  }
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  for (int i = 0; i < info.mod->smp; ++i) {
    const xmp_sample& s = info.mod->xxs[i];
    std::vector<std::int16_t> points(static_cast<std::size_t>(s.len));
    for (int k = 0; k < s.len; ++k) {
      points[static_cast<std::size_t>(k)] = (s.flg & XMP_SAMPLE_16BIT) != 0
                                                ? reinterpret_cast<const std::int16_t*>(s.data)[k]
                                                : static_cast<std::int8_t>(s.data[k]);
    }
    samples.push_back(std::move(points));
  }
  xmp_release_module(context);
  xmp_free_context(context);
  return samples;
#endif
}

std::vector<std::int16_t> Signal(const char* kind, std::size_t count, bool sixteen) {
  std::vector<std::int16_t> points(count);
  const int top = sixteen ? 32767 : 127;
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    double v = 0;
    if (std::string(kind) == "sine") v = std::sin(static_cast<double>(i) * 0.01) * top;
    if (std::string(kind) == "ramp") v = static_cast<double>(i % 64) - 32;
    if (std::string(kind) == "noise") {
      noise = noise * 1103515245u + 12345u;
      v = static_cast<double>(static_cast<std::int32_t>(noise >> 8) % (2 * top + 1) - top);
    }
    if (std::string(kind) == "bursts") v = (i / 300) % 2 == 0 ? 0.0 : std::sin(static_cast<double>(i)) * top;
    points[i] = static_cast<std::int16_t>(std::lround(v));
  }
  return points;
}

TEST(ItPacked, FixturesDecodeAsLibxmpDecodesThem) {
  for (bool sixteen : {false, true}) {
    for (int version : {214, 215}) {
      for (const char* kind : {"silence", "sine", "ramp", "noise", "bursts"}) {
        SCOPED_TRACE(testing::Message() << (sixteen ? "16-bit " : "8-bit ") << version << " " << kind);
        // Longer than a block of either depth, so that the second block starts over.
        const std::size_t count = 0x8000 + 777;
        fixture::ItSample s;
        s.points = Signal(kind, count, sixteen);
        s.sixteenBit = sixteen;
        s.compressed = version;
        const Bytes data = fixture::ItFile::SampleData(s);
        std::size_t used = 0;
        const std::vector<std::int16_t> mine = Unpack(data, sixteen, version == 215, count, &used);
        ASSERT_EQ(mine, s.points);
        EXPECT_EQ(used, data.size());
        if (!kHaveLibxmp) continue;
        fixture::ItFile it;
        it.flags = 0x09;
        it.samples = {s};
        const auto theirs = XmpSamples(it.Build());
        ASSERT_EQ(theirs.size(), 1u);
        ASSERT_EQ(theirs[0].size(), s.points.size());
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(theirs[0][i], s.points[i]) << "point " << i;
      }
    }
  }
}

// Each block is left at its byte count, used or not; a block whose bits end early, or
// that names a width beyond the widest, is zero from there on, and the next block starts
// over as it should.
TEST(ItPacked, DamagedBlocksAndUnusedBytes) {
  const std::vector<std::int16_t> points = Signal("sine", 0x8000 + 100, false);
  Bytes padded = fixture::ItCompress(points, false, false, 5);
  EXPECT_EQ(Unpack(padded, false, false, points.size()), points);

  Bytes cut = fixture::ItCompress(points, false, false);
  const std::size_t firstBytes = cut[0] | cut[1] << 8;
  fixture::SetLe(cut, 0, static_cast<std::uint32_t>(firstBytes / 2), 2);
  // The rest of the first block's bytes are now the second's: rebuild the second after it.
  Bytes second = fixture::ItCompress(std::vector<std::int16_t>(points.begin() + 0x8000, points.end()), false, false);
  cut.resize(2 + firstBytes / 2);
  cut.insert(cut.end(), second.begin(), second.end());
  const std::vector<std::int16_t> got = Unpack(cut, false, false, points.size());
  std::size_t good = 0;
  while (good < 0x8000 && got[good] == points[good]) ++good;
  EXPECT_GT(good, 100u);
  for (std::size_t i = good + 1; i < 0x8000; ++i) ASSERT_EQ(got[i], 0) << i;
  for (std::size_t i = 0x8000; i < points.size(); ++i) ASSERT_EQ(got[i], points[i]) << i;

  // A 9-bit code with its top bit set and the low bits naming width 12.
  fixture::BitWriter w;
  w.Put(0x100 | 11, 9);
  Bytes wrong = {static_cast<std::uint8_t>(w.bytes.size()), 0};
  wrong.insert(wrong.end(), w.bytes.begin(), w.bytes.end());
  EXPECT_EQ(Unpack(wrong, false, false, 50), std::vector<std::int16_t>(50, 0));
}

class ItPackedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = devicetest::FreshDirectory("itpacked");
    pc::MachineConfig config;
    config.directory = dir.string();
    pc::PowerOn(config, nullptr);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Every sample of the corpus's IT songs, read through the sample reader as the stores
// read it (16-bit points whole), against libxmp's decoding.
TEST_F(ItPackedFile, CorpusSamplesDecodeAsLibxmpDecodesThem) {
  if (!kHaveLibxmp) GTEST_SKIP() << kNoLibxmp;
  int compressed = 0;
  for (const char* name : {"IHaveNoTomatoes.it", "biniax_common02.it", "biniax_common04.it", "bizjung.it", "cuyo.it"}) {
    SCOPED_TRACE(name);
    std::ifstream in(fs::path(ZQ_CORPUS_DIR) / "it" / name, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::copy_file(fs::path(ZQ_CORPUS_DIR) / "it" / name, dir / "song.it", fs::copy_options::overwrite_existing);
    const auto theirs = XmpSamples(file);
    const int orders = file[0x20] | file[0x21] << 8, instruments = file[0x22] | file[0x23] << 8;
    const int samples = file[0x24] | file[0x25] << 8;
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(samples));
    for (int n = 0; n < samples; ++n) {
      SCOPED_TRACE(n + 1);
      const std::size_t pointer = 0xC0 + static_cast<std::size_t>(orders + 4 * instruments + 4 * n);
      const std::uint8_t* h = file.data() + (file[pointer] | file[pointer + 1] << 8 | file[pointer + 2] << 16);
      const std::uint8_t flags = h[18], convert = h[46];
      if ((flags & 1) == 0) continue;
      const std::uint32_t length = h[48] | h[49] << 8 | h[50] << 16;
      const std::uint32_t at = h[72] | h[73] << 8 | h[74] << 16 | static_cast<std::uint32_t>(h[75]) << 24;
      hooks::Sample sample{};
      sample.flags = (flags & 2) != 0 ? devices::kSample16Bit : 0;
      sample.wide = true;
      sample.unsignedPoints = (convert & 1) == 0;
      if ((flags & 8) != 0) {
        sample.encoding = (convert & 4) != 0 ? hooks::kItPacked215 : hooks::kItPacked;
        sample.unsignedPoints = false;
        ++compressed;
      }
      devices::SampleFormatInfo format = devices::SampleFormatOf(sample);
      const std::uint32_t width = devices::StoredBytes(format);
      pc::rt::File f;
      pc::rt::Reset(f, "song.it");
      pc::rt::Seek(f, at);
      std::vector<std::uint8_t> bytes(length * width);
      const std::uint32_t first = std::min<std::uint32_t>(length, 999);
      devices::ReadSampleBytes(f, bytes.data(), first, format);
      devices::ReadSampleBytes(f, bytes.data() + first * width, length - first, format);
      pc::rt::Close(f);
      // libxmp puts what its interpolation reads after a loop's end over the points there,
      // which a forward loop never plays: a looped sample is compared up to its loop's end.
      std::size_t compare = std::min<std::size_t>(length, theirs[static_cast<std::size_t>(n)].size());
      const std::uint32_t loopEnd = h[56] | h[57] << 8 | h[58] << 16;
      if ((flags & 0x30) == 0x10) compare = std::min<std::size_t>(compare, loopEnd);
      EXPECT_GT(compare, 0u);
      for (std::size_t i = 0; i < compare; ++i) {
        const std::int16_t mine = width == 2 ? static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)
                                             : static_cast<std::int8_t>(bytes[i]);
        ASSERT_EQ(mine, theirs[static_cast<std::size_t>(n)][i]) << "point " << i;
      }
    }
  }
  EXPECT_GT(compressed, 10);  // the 2.14 song's samples are compressed
}

// Stereo data: the right channel's points after the left's, read on once the reader is
// told the left is whole; compressed, the right channel starts a block of its own after
// the left's last, partly used one.
TEST_F(ItPackedFile, StereoDataGivesItsRightChannelAfterItsLeft) {
  const std::size_t count = 1000;
  for (bool sixteen : {false, true}) {
    for (int compressed : {0, 214, 215}) {
      SCOPED_TRACE(testing::Message() << (sixteen ? "16-bit " : "8-bit ") << compressed);
      fixture::ItSample s;
      s.points = Signal("sine", count, sixteen);
      s.right = Signal("noise", count, sixteen);
      s.stereo = true;
      s.sixteenBit = sixteen;
      s.compressed = compressed;
      const Bytes data = fixture::ItFile::SampleData(s);
      std::ofstream(dir / "stereo.bin", std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                                static_cast<std::streamsize>(data.size()));
      hooks::Sample sample{};
      sample.flags = static_cast<std::uint8_t>(devices::kSampleStereo | (sixteen ? devices::kSample16Bit : 0));
      sample.wide = true;
      sample.encoding = compressed == 0 ? hooks::kPlainPoints : compressed == 215 ? hooks::kItPacked215 : hooks::kItPacked;
      devices::SampleFormatInfo format = devices::SampleFormatOf(sample);
      const std::uint32_t width = devices::StoredBytes(format);
      std::vector<std::uint8_t> left(count * width), right(count * width);
      pc::rt::File f;
      pc::rt::Reset(f, "stereo.bin");
      devices::ReadSampleBytes(f, left.data(), count, format);
      devices::StartRightChannel(format);
      devices::ReadSampleBytes(f, right.data(), count, format);
      EXPECT_EQ(pc::rt::FilePos(f), data.size());
      pc::rt::Close(f);
      auto point = [&](const std::vector<std::uint8_t>& b, std::size_t i) {
        return width == 2 ? static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8) : static_cast<std::int8_t>(b[i]);
      };
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(point(left, i), s.points[i]) << "left " << i;
        ASSERT_EQ(point(right, i), s.right[i]) << "right " << i;
      }
    }
  }
}

}  // namespace
