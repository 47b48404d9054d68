// modplay's outputs as users ask for them: several files into one, stdout, the file's
// rate and channels, FLAC, a start at a song time, --info of several files, --version.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "options.h"
#include "pc/machine.h"
#include "pc/sbdsp.h"
#include "run_fixture.h"

namespace {

namespace fs = std::filesystem;
using modplaytest::Effect;
using modplaytest::Millis;
using modplaytest::ModplayRun;
using modplaytest::ReadWav;
using modplaytest::Slurp;
using modplaytest::TinyMod;
using modplaytest::Wav;

constexpr const char* kS3m = ZQ_CORPUS_DIR "/s3m/ritam.s3m";
constexpr const char* kXm = ZQ_CORPUS_DIR "/xm/cerror-bomberclone_numero_2.xm";

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
}

// Several files play one after another: the file holds each one's first pass as it
// would be alone, back to back; a file that cannot be played is said in one line and
// skipped, and the exit code says so.
TEST_F(ModplayRun, APlaylistRendersEachFirstPassBackToBack) {
  const std::string a = Write("a.mod", TinyMod(1, {}));
  const std::string b = Write("b.mod", TinyMod(2, {{1, 63, 0x0B, 0}}));
  const std::string bad = Write("bad.mod", std::vector<std::uint8_t>(2000, 0xFF));
  struct Case {
    const char* device;
    std::string second;  // the other file
  };
  for (const Case& c : {Case{"sb16", kS3m}, Case{"gus", b}}) {
    SCOPED_TRACE(c.device);
    const std::string device = std::string("--device ") + c.device;
    ASSERT_EQ(Run(device + " --force --wav " + (dir / "a.wav").string() + " " + a), 0);
    ASSERT_EQ(Run(device + " --force --wav " + (dir / "b.wav").string() + " " + c.second), 0);
    std::string errors;
    ASSERT_EQ(Run(device + " --force --wav " + (dir / "ab.wav").string() + " " + a + " " + bad + " " + c.second, &errors), 1);
    EXPECT_EQ(errors, "modplay: " + bad +
                          ": not a known module (no tag of one, and as a 15-instrument MOD its instrument volumes are out "
                          "of range)\n");
    const std::string one = Slurp(dir / "a.wav"), two = Slurp(dir / "b.wav"), both = Slurp(dir / "ab.wav");
    ASSERT_GT(one.size(), 44u);
    ASSERT_GT(two.size(), 44u);
    EXPECT_EQ(both.substr(0, 40), one.substr(0, 40).replace(4, 4, both.substr(4, 4)));  // the same format
    EXPECT_EQ(Le32(both, 40), both.size() - 44);
    EXPECT_TRUE(both.substr(44) == one.substr(44) + two.substr(44));
  }
}

// "--wav -" writes the WAV to stdout and creates no file named "-": through a pipe its
// header says "as long as the stream"; into a file (a redirection) it is the file a
// render writes.
TEST_F(ModplayRun, AWavOnStdout) {
  const std::string song = Write("a.mod", TinyMod(1, {}));
  ASSERT_EQ(Run("--device sb16 --wav " + (dir / "file.wav").string() + " " + song), 0);
  const std::string file = Slurp(dir / "file.wav");
  const std::string into = "cd " + dir.string() + " && " + ZQ_MODPLAY + " --device sb16 --wav - " + song;
  ASSERT_EQ(std::system((into + " | cat > piped.wav 2>errors.txt").c_str()), 0);
  ASSERT_EQ(std::system((into + " > redirected.wav 2>>errors.txt").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "-"));
  EXPECT_EQ(Slurp(dir / "errors.txt"), "");
  EXPECT_EQ(Slurp(dir / "redirected.wav"), file);
  const std::string piped = Slurp(dir / "piped.wav");
  ASSERT_EQ(piped.size(), file.size());
  EXPECT_EQ(Le32(piped, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(piped, 40), 0xFFFFFFFFu);
  EXPECT_EQ(piped.substr(8, 32), file.substr(8, 32));
  EXPECT_TRUE(piped.substr(44) == file.substr(44));
}

// The file's rate and channels as asked: the card's sound converted (stereo from a mono
// card, the mean of both sides for mono), for the time asked.
TEST_F(ModplayRun, TheFileTakesTheRateAndChannelsAskedFor) {
  const std::string song = Write("a.mod", TinyMod(1, {}));
  for (const char* device : {"sb16", "gus"}) {
    SCOPED_TRACE(device);
    const std::string run = std::string("--device ") + device + " --seconds 3 ";
    ASSERT_EQ(Run(run + "--samplerate 48000 --channels 2 --force --wav " + (dir / "s.wav").string() + " " + song), 0);
    const Wav s = ReadWav(dir / "s.wav");
    EXPECT_EQ(s.rate, 48000);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.samples.size(), 3u * 48000 * 2);
    ASSERT_EQ(Run(run + "--channels 2 --force --wav " + (dir / "two.wav").string() + " " + song), 0);
    ASSERT_EQ(Run(run + "--channels 1 --force --wav " + (dir / "one.wav").string() + " " + song), 0);
    const Wav two = ReadWav(dir / "two.wav"), one = ReadWav(dir / "one.wav");
    ASSERT_EQ(two.channels, 2);
    ASSERT_EQ(one.channels, 1);
    EXPECT_EQ(one.rate, two.rate);
    ASSERT_EQ(one.samples.size() * 2, two.samples.size());
    int loud = 0;
    for (std::size_t i = 0; i < one.samples.size(); ++i) {
      const int sum = two.samples[2 * i] + two.samples[2 * i + 1];
      ASSERT_EQ(one.samples[i], (sum + (sum > 0) - (sum < 0)) / 2) << i;
      loud += std::abs(one.samples[i]) > 1000;
    }
    EXPECT_GT(loud, 1000);
  }
}

// A name ending in .flac gets FLAC: the samples of the WAV render, losslessly.
TEST_F(ModplayRun, FlacHoldsTheSamplesOfTheWav) {
  const std::string song = Write("a.mod", TinyMod(2, {}));
  for (const char* device : {"sb16", "gus"}) {
    SCOPED_TRACE(device);
    const std::string run = std::string("--device ") + device + " ";
    ASSERT_EQ(Run(run + "--force --wav " + (dir / "a.wav").string() + " " + song), 0);
    ASSERT_EQ(Run(run + "--force --wav " + (dir / "a.FLAC").string() + " " + song), 0);
    const Wav wav = ReadWav(dir / "a.wav");
    SF_INFO info{};
    SNDFILE* flac = sf_open((dir / "a.FLAC").c_str(), SFM_READ, &info);
    ASSERT_NE(flac, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(info.samplerate, wav.rate);
    EXPECT_EQ(info.channels, wav.channels);
    std::vector<std::int16_t> samples(wav.samples.size() + 16);
    const sf_count_t frames = sf_readf_short(flac, samples.data(), static_cast<sf_count_t>(samples.size()) / info.channels);
    sf_close(flac);
    samples.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(info.channels));
    EXPECT_TRUE(samples == wav.samples);
  }
  std::string errors;
  EXPECT_EQ(Run("--force --wav " + (dir / "a.ogg").string() + " " + song, &errors), 2);
  EXPECT_EQ(errors, "modplay: cannot write " + (dir / "a.ogg").string() +
                        ": the format goes by the name's ending, .wav or .flac (- for a WAV on stdout)\n");
  EXPECT_FALSE(fs::exists(dir / "a.ogg"));
}

// --seek starts at the row playing at that song time; the pass still ends where the
// song's first pass ends. A time past the end plays nothing of that file.
TEST_F(ModplayRun, SeekStartsAtASongTime) {
  // Two orders of 64 rows at 0.12 s (15.36 s), the second ending with a jump back.
  const std::string song = Write("jump.mod", TinyMod(2, {{1, 63, 0x0B, 0}}));
  const std::string timeline = (dir / "t.txt").string();
  for (const char* device : {"sb16", "gus"}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(Run(std::string("--device ") + device + " --seek 8 --force --wav " + (dir / "a.wav").string() + " --timeline " +
                  timeline + " " + song),
              0);
    const std::vector<std::string> rows = Lines(timeline);
    ASSERT_EQ(rows.size(), 64u - 2u);  // 7.92 s is order 1, row 2
    EXPECT_EQ(rows.front().substr(rows.front().find(' ')), " 1 2");
    EXPECT_EQ(rows.back().substr(rows.back().find(' ')), " 1 63");
    const Wav wav = ReadWav(dir / "a.wav");
    EXPECT_NEAR(wav.Seconds() - Millis(rows.front()) / 1000.0, 15.36 - 7.92, 0.02);
  }
  std::string errors;
  EXPECT_EQ(Run("--seek 20 --wav " + (dir / "b.wav").string() + " " + song, &errors), 1);
  EXPECT_EQ(errors, "modplay: " + song + ": the song ends before --seek 0:20 (its first pass lasts 0:15)\n");
}

// --info is a stable "Key: value" layout, a block for each file.
TEST_F(ModplayRun, InfoOfSeveralFiles) {
  std::vector<std::uint8_t> flt8 = TinyMod(2, {});
  std::memcpy(flt8.data() + 1080, "FLT8", 4);  // the same bytes: one pattern of 8 channels
  const std::string mk = Write("mk.mod", TinyMod(1, {}));
  const std::string pairs = Write("flt8.mod", flt8);
  std::string out, errors;
  ASSERT_EQ(Run("--info " + mk + " " + pairs + " " + kS3m + " " + kXm + " " + (dir / "none.mod").string(), &errors, &out),
            1);
  EXPECT_EQ(errors, "modplay: " + (dir / "none.mod").string() + ": no such file\n");
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find("\n\n", at), out.size());
    blocks.push_back(out.substr(at, end - at + 1));
    at = end + 2;
  }
  ASSERT_EQ(blocks.size(), 4u) << out;
  const std::regex line("[A-Z][A-Za-z/]*( [0-9]+)?: .*");
  for (const std::string& block : blocks) {
    std::istringstream in(block);
    for (std::string l; std::getline(in, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
  }
  const std::string expected[][3] = {
      {"Size:        2172 bytes\n", "Format:      MOD (M.K., 31 instruments)\n", "Instruments: 1 with sample data, of 31\n"},
      {"Format:      MOD (FLT8, 31 instruments, patterns stored in pairs)\n", "Channels:    8\n", "Patterns:    1\n"},
      {"Format:      S3M (Scream Tracker 3.20)\n", "Channels:    16\n", "Duration:    2:11 (130.560 s, first pass)\n"},
      {"Format:      XM (FastTracker v2.00, version 1.04, linear frequencies)\n",
       "Instrument 2: (1 sample, volume envelope, panning envelope, fade-out 128)\n",
       "Sample 2: (instrument 2, length 105, 16-bit, loop 0-105)\n"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    for (const std::string& l : expected[i]) EXPECT_NE(blocks[i].find(l), std::string::npos) << l << blocks[i];
  }
}

TEST_F(ModplayRun, VersionAndHelpPrintAndEndWith0) {
  std::string out, errors;
  ASSERT_EQ(Run("--version", &errors, &out), 0);
  EXPECT_EQ(out.rfind("modplay ", 0), 0u) << out;
  EXPECT_NE(out.find("sb16      Sound Blaster 16 (DSP 4.05)"), std::string::npos) << out;
  EXPECT_EQ(errors, "");
  ASSERT_EQ(Run("-h", &errors, &out), 0);
  EXPECT_EQ(out.rfind("usage: modplay [options] FILE...\n", 0), 0u) << out;
}

// What --version says of each Sound Blaster is what the emulated card answers.
TEST(ModplayVersion, NamesTheDspVersionsTheCardsAnswer) {
  struct Case {
    modplay::Device device;
    std::uint16_t dsp;
  };
  const std::string text = modplay::VersionText();
  for (const Case c : {Case{modplay::Device::Sb, 0x0201}, Case{modplay::Device::SbPro, 0x0302},
                       Case{modplay::Device::Sb16, 0x0405}}) {
    pc::MachineConfig config;
    config.blaster = pc::BlasterCardFromEnv(modplay::DeviceVariable(c.device).second);
    pc::PowerOn(config, nullptr);
    EXPECT_EQ(pc::SoundBlasterVersion(), c.dsp);
    char said[32];
    std::snprintf(said, sizeof said, "(DSP %d.%02x)", c.dsp >> 8, c.dsp & 0xFF);
    const std::string line = "  " + std::string(modplay::DeviceName(c.device));
    const std::size_t at = text.find(line + " ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(said), std::string::npos) << text;
  }
}

}  // namespace
