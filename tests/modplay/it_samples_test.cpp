// IT samples as the cards play them, against libopenmpt's render of the same file: a
// sustain loop held until the note off and the loop or the end after it, by the sound's
// level row by row; a stereo sample's two channels, by the level of each side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "player/it_fixture.h"
#include "run_fixture.h"

#ifdef ZQ_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

using fixture::ItCell;
using fixture::ItFile;
using fixture::ItSample;
using modplaytest::ModplayRun;
namespace fs = std::filesystem;

constexpr int C5 = 60;
constexpr int kOff = 255;
constexpr int kRows = 32;
constexpr double kRowSeconds = 6 * 2.5 / 125;

// A square wave of `amplitude`, 16 points a cycle.
void Square(std::vector<std::int16_t>& points, std::size_t from, std::size_t to, int amplitude) {
  for (std::size_t i = from; i < to; ++i) points[i] = static_cast<std::int16_t>((i / 8) % 2 == 0 ? amplitude : -amplitude);
}

// A song without instruments: sample 1 at C-5 on row 0 and its note off on row 12. The
// sample is loud over its first 1,500 points (where its sustain loop lies) and quiet after
// them (where its loop lies), 0.18 s each at C-5.
ItFile SustainSong(bool pingPong, bool loopAfter) {
  ItFile it;
  it.flags = 0x09;  // stereo, linear slides, samples alone
  ItSample s;
  s.points.assign(3000, 0);
  Square(s.points, 0, 1500, 100);
  Square(s.points, 1500, 3000, 25);
  s.sustain = true;
  s.sustainPingPong = pingPong;
  s.sustainStart = 200;
  s.sustainEnd = 600;
  s.loop = loopAfter;
  s.loopStart = 2000;
  s.loopEnd = 3000;
  it.samples = {s};
  it.patterns[0].rows = kRows;
  it.patterns[0].cells = {ItCell{0, 0, C5, 1}, ItCell{12, 0, kOff}};
  return it;
}

// The level of each row from the sound's start (a sample beyond `threshold`), as a part of
// the loudest row's: mono frames at `rate`.
std::vector<double> RowLevels(const std::vector<float>& mono, int rate, float threshold) {
  std::size_t start = 0;
  while (start < mono.size() && std::abs(mono[start]) <= threshold) ++start;
  const auto rowFrames = static_cast<std::size_t>(kRowSeconds * rate);
  std::vector<double> levels;
  for (std::size_t at = start; at + rowFrames <= mono.size() && levels.size() < kRows; at += rowFrames) {
    double sum = 0;
    for (std::size_t i = at; i < at + rowFrames; ++i) sum += double{mono[i]} * mono[i];
    levels.push_back(std::sqrt(sum / static_cast<double>(rowFrames)));
  }
  const double loudest = levels.empty() ? 1 : std::max(*std::max_element(levels.begin(), levels.end()), 1e-9);
  for (double& l : levels) l /= loudest;
  return levels;
}

std::string Text(const std::vector<double>& levels) {
  std::string out;
  for (double l : levels) out += " " + std::to_string(static_cast<int>(std::lround(l * 100)));
  return out;
}

// Sample 1 stereo, its left channel loud and its right one a quarter of it; sample 2 mono,
// the left channel alone. Each plays 16 rows at C-5 on channel 0, the stereo one first.
ItFile StereoSong() {
  ItFile it;
  it.flags = 0x09;
  ItSample stereo;
  stereo.points.assign(1600, 0);
  Square(stereo.points, 0, stereo.points.size(), 100);
  stereo.right = stereo.points;
  for (auto& p : stereo.right) p = static_cast<std::int16_t>(p / 4);
  stereo.stereo = true;
  stereo.loop = true;
  stereo.loopEnd = 1600;
  ItSample mono = stereo;
  mono.stereo = false;
  it.samples = {stereo, mono};
  it.patterns[0].rows = kRows;
  it.patterns[0].cells = {ItCell{0, 0, C5, 1}, ItCell{16, 0, C5, 2}};
  return it;
}

// The level of each side over rows 2..13 of each note: left and right of the stereo one,
// then of the mono one, as parts of the mono one's left. Frames of `channels` at `rate`.
std::vector<double> SideLevels(const std::vector<float>& frames, int channels, int rate) {
  const auto rowFrames = static_cast<std::size_t>(kRowSeconds * rate);
  const auto n = static_cast<std::size_t>(channels);
  std::vector<double> levels;
  for (std::size_t note = 0; note < 2; ++note) {
    for (std::size_t side = 0; side < 2; ++side) {
      double sum = 0;
      std::size_t count = 0;
      for (std::size_t f = (16 * note + 2) * rowFrames; f < (16 * note + 14) * rowFrames && (f + 1) * n <= frames.size(); ++f) {
        const float s = frames[f * n + std::min(side, n - 1)];
        sum += double{s} * s;
        ++count;
      }
      levels.push_back(count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count)));
    }
  }
  const double mono = std::max(levels[2], 1e-9);
  for (double& l : levels) l /= mono;
  return levels;
}

class ItSamples : public ModplayRun {
 protected:
  // modplay's render of the song on a card, as its frames of `channels`.
  std::vector<float> Frames(const std::string& song, const std::string& device, int& rate, int& channels) {
    const fs::path wav = dir / (device + ".wav");
    std::string errors;
    EXPECT_EQ(Run("-d " + device + " --force --wav " + wav.string() + " " + song, &errors), 0) << errors;
    const modplaytest::Wav w = modplaytest::ReadWav(wav);
    rate = w.rate;
    channels = w.channels;
    std::vector<float> frames;
    for (std::int16_t s : w.samples) frames.push_back(s / 32768.0f);
    return frames;
  }
  // The same, its sides (if two) mixed to one.
  std::vector<float> Ours(const std::string& song, const std::string& device, int& rate) {
    const fs::path wav = dir / (device + ".wav");
    std::string errors;
    EXPECT_EQ(Run("-d " + device + " --force --wav " + wav.string() + " " + song, &errors), 0) << errors;
    const modplaytest::Wav w = modplaytest::ReadWav(wav);
    rate = w.rate;
    std::vector<float> mono;
    const auto channels = static_cast<std::size_t>(std::max(w.channels, 1));
    for (std::size_t i = 0; i + channels <= w.samples.size(); i += channels) {
      float sum = 0;
      for (std::size_t k = 0; k < channels; ++k) sum += w.samples[i + k] / 32768.0f;
      mono.push_back(sum / static_cast<float>(channels));
    }
    return mono;
  }
};

// 16-bit points written high byte first play as the same points written low byte first,
// plain or as differences, on both cards.
TEST_F(ItSamples, BigEndianSamplesPlayAsTheirLittleEndianTwins) {
  for (bool delta : {false, true}) {
    SCOPED_TRACE(delta ? "differences" : "plain");
    ItFile it = SustainSong(false, true);
    ItSample& s = it.samples[0];
    s.sixteenBit = true;
    s.delta = delta;
    for (std::size_t i = 0; i < s.points.size(); ++i) s.points[i] = static_cast<std::int16_t>(s.points[i] * 300 + i % 7);
    const std::string little = Write("little.it", it.Build());
    s.bigEndian = true;
    const std::string big = Write("big.it", it.Build());
    for (const char* device : {"sb16", "gus"}) {
      SCOPED_TRACE(device);
      int rate = 0, channels = 0;
      const std::vector<float> expected = Frames(little, device, rate, channels);
      EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.05f);
      EXPECT_EQ(Frames(big, device, rate, channels), expected);
    }
  }
}

// SAx moves a note's start past 65,535 points: a long sample silent up to its point 70,000
// sounds at once from O20 after SA1 (point 73,728), on both cards.
TEST_F(ItSamples, HighOffsetsPlayFromWhereTheySay) {
  ItFile it;
  it.flags = 0x09;
  ItSample s;
  s.points.assign(100000, 0);
  Square(s.points, 70000, s.points.size(), 100);
  it.samples = {s};
  it.patterns[0].rows = kRows;
  it.patterns[0].cells = {ItCell{0, 0, -1, -1, -1, 19, 0xA1}, ItCell{1, 0, C5, 1, -1, 15, 0x20}};
  const std::string song = Write("offset.it", it.Build());
  for (const char* device : {"sb16", "gus"}) {
    SCOPED_TRACE(device);
    int rate = 0, channels = 0;
    const std::vector<float> frames = Frames(song, device, rate, channels);
    // Rows 1 and 2: the note's first quarter second.
    const auto from = static_cast<std::size_t>(kRowSeconds * rate) * static_cast<std::size_t>(channels);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = from; i < 3 * from && i < frames.size(); ++i, ++count) sum += double{frames[i]} * frames[i];
    EXPECT_GT(std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1))), 0.05);
  }
}

#ifdef ZQ_HAVE_LIBOPENMPT

// libopenmpt's render of the file at `rate`, in frames of 1 or 2 channels.
std::vector<float> Theirs(const fixture::Bytes& file, int rate, int channels = 1) {
  openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  std::vector<float> out;
  if (mod == nullptr) return out;
  std::vector<float> block(4096 * 2);
  for (;;) {
    const std::size_t n = channels == 2 ? openmpt_module_read_interleaved_float_stereo(mod, rate, 4096, block.data())
                                        : openmpt_module_read_float_mono(mod, rate, 4096, block.data());
    if (n == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * static_cast<std::size_t>(channels)));
  }
  openmpt_module_destroy(mod);
  return out;
}

// A stereo sample's channels: each on its side on the UltraSound (two voices), mixed into
// the mono sum on the Sound Blaster, at the levels libopenmpt gives them beside a mono
// sample's, within 10%.
TEST_F(ItSamples, StereoSamplesPlayBothChannelsAsInLibopenmpt) {
  const ItFile it = StereoSong();
  const std::string song = Write("stereo.it", it.Build());
  for (const char* device : {"sb16", "gus"}) {
    SCOPED_TRACE(device);
    int rate = 0, channels = 0;
    const std::vector<float> rendered = Frames(song, device, rate, channels);
    const std::vector<double> ours = SideLevels(rendered, channels, rate);
    const std::vector<double> theirs = SideLevels(Theirs(it.Build(), rate, channels), channels, rate);
    SCOPED_TRACE("stereo left, right, mono left, right: ours" + Text(ours) + ", libopenmpt" + Text(theirs));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(ours[i], theirs[i], 0.1 * theirs[i] + 0.02) << i;
  }
}

// Row by row, the level of a note held in its sample's sustain loop, then released into
// the loop after it (or to the sample's end), within a tenth of the loudest row of
// libopenmpt's on both cards.
TEST_F(ItSamples, SustainLoopsHoldUntilTheNoteOffAsInLibopenmpt) {
  struct Case {
    const char* what;
    bool pingPong, loopAfter;
  };
  const Case cases[] = {
      {"forward sustain loop, then the loop", false, true},
      {"ping-pong sustain loop, then the loop", true, true},
      {"sustain loop, then the sample's end", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ItFile it = SustainSong(c.pingPong, c.loopAfter);
    const std::string song = Write("sustain.it", it.Build());
    for (const char* device : {"sb16", "gus"}) {
      SCOPED_TRACE(device);
      int rate = 0;
      const std::vector<float> rendered = Ours(song, device, rate);
      const std::vector<double> ours = RowLevels(rendered, rate, 0.01f);
      const std::vector<double> theirs = RowLevels(Theirs(it.Build(), rate), rate, 0.01f);
      ASSERT_GE(ours.size(), 24u);
      ASSERT_GE(theirs.size(), 24u);
      SCOPED_TRACE("ours:" + Text(ours) + "\nlibopenmpt:" + Text(theirs));
      for (std::size_t row = 0; row < 24; ++row) EXPECT_NEAR(ours[row], theirs[row], 0.1) << "row " << row;
      // Held loud until the note off: the sustain loop plays, not the sample on to its loop.
      EXPECT_GT(ours[10], 0.8);
      EXPECT_LT(ours[20], c.loopAfter ? 0.4 : 0.05);
    }
  }
}

#else

TEST_F(ItSamples, SustainLoopsHoldUntilTheNoteOffAsInLibopenmpt) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which the renders are compared with";
}

#endif

}  // namespace
