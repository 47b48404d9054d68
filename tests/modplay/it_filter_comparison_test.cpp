// IT's resonant filter on the Sound Blaster 16 against libopenmpt: one channel of noise
// whose filter an instrument's cutoff, Z commands (cutoff and resonance) and a filter
// envelope move, rendered by modplay and by libopenmpt at the card's rate. Each player's
// render is measured against its own render of the same song unfiltered, so that what is
// compared is the filter alone: its loudness over time (RMS in 50 ms windows) and, on the
// steady stretches, its response at a set of frequencies. A second song pauses and resumes
// a volume and a filter envelope (S77..S7C), measured against its own unfiltered note.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "player/it_fixture.h"
#include "player/libopenmpt_module.h"
#include "run_fixture.h"

namespace {

using fixture::ItCell;
using fixture::ItFile;
using fixture::ItInstrument;
using fixture::ItSample;
using modplaytest::ModplayRun;

constexpr int C5 = 60, S = 19, Z = 26;
constexpr double kRowSeconds = 0.12;  // speed 6 at 125 BPM

// A looped second of white noise at C-5 (22,050 points a second: up to 11 kHz), and the
// song: an instrument's cutoff of 40 (415 Hz), then Z60 (2.1 kHz), Z8C (resonance 96),
// Z30 (523 Hz); a note whose filter envelope closes the filter from 127 to 0 over 16 rows;
// a last note unfiltered. `filtered` false leaves every filter out of the same song.
ItSample Noise() {
  ItSample noise;
  std::uint32_t seed = 1;
  for (int i = 0; i < 22050; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.points.push_back(static_cast<std::int16_t>(static_cast<int>((seed >> 16) % 24001) - 12000));
  }
  noise.sixteenBit = true;
  noise.loop = true;
  noise.loopEnd = 22050;
  noise.c5Speed = 22050;
  return noise;
}

ItFile Song(bool filtered) {
  ItFile it;
  it.samples = {Noise()};
  ItInstrument low, closing, open;
  if (filtered) {
    low.cutoff = 0x80 | 40;
    closing.cutoff = 0x80 | 127;
    closing.resonance = 0x80 | 0;
    closing.pitch = {0x81, {{32, 0}, {-32, 96}}};
  }
  it.instruments = {low, closing, open};
  std::vector<ItCell>& cells = it.patterns[0].cells;
  cells = {{0, 0, C5, 1}, {32, 0, C5, 2}, {48, 0, C5, 3}};
  if (filtered) {
    for (const auto& [row, param] : {std::pair{8, 0x60}, {16, 0x8C}, {24, 0x30}}) cells.push_back({row, 0, -1, -1, -1, Z, param});
  }
  cells.push_back({63, 0, -1, -1, -1, S, 0xC0});  // the end: silence before the song starts again
  return it;
}

// The envelope switches: a note whose volume envelope falls over 8 rows, S77 holding it
// and S78 going on, S77 beside a note; a note whose filter envelope closes the filter over
// 8 rows, S7B and S7C, S7B beside a note; an unfiltered note at full volume, the level the
// others are measured against.
constexpr int kSwitchChanges[] = {0, 2, 4, 8, 10, 16, 18, 20, 24, 28, 32};
ItFile SwitchedSong() {
  ItFile it;
  it.samples = {Noise()};
  ItInstrument falling, closing, plain;
  falling.volume = {0x01, {{64, 0}, {0, 48}}};
  closing.cutoff = 0x80 | 127;
  closing.pitch = {0x81, {{32, 0}, {-32, 48}}};
  it.instruments = {falling, closing, plain};
  it.patterns[0].rows = 40;
  it.patterns[0].cells = {{0, 0, C5, 1},          {2, 0, -1, -1, -1, S, 0x77},  {4, 0, -1, -1, -1, S, 0x78},
                          {8, 0, C5, 1, -1, S, 0x77}, {10, 0, -1, -1, -1, S, 0x78}, {16, 0, C5, 2},
                          {18, 0, -1, -1, -1, S, 0x7B}, {20, 0, -1, -1, -1, S, 0x7C}, {24, 0, C5, 2, -1, S, 0x7B},
                          {28, 0, -1, -1, -1, S, 0x7C}, {32, 0, C5, 3},          {39, 0, -1, -1, -1, S, 0xC0}};
  return it;
}

struct Render {
  int rate = 0;
  std::vector<float> samples;  // mono
};

// Where the sound begins: the first sample louder than the 8-bit step.
std::ptrdiff_t Onset(const Render& r) {
  const auto first = std::find_if(r.samples.begin(), r.samples.end(), [](float s) { return std::abs(s) > 256 / 32768.0f; });
  return first - r.samples.begin();
}

// The filtered and the unfiltered render of one player, both from where the unfiltered
// one begins (the filter softens the first sound).
std::pair<Render, Render> FromOnset(Render filtered, Render plain) {
  const std::ptrdiff_t at = Onset(plain);
  for (Render* r : {&filtered, &plain}) {
    r->samples.erase(r->samples.begin(), r->samples.begin() + std::min<std::ptrdiff_t>(at, std::ssize(r->samples)));
  }
  return {filtered, plain};
}

double Rms(const Render& r, double from, double to) {
  const auto a = static_cast<std::size_t>(from * r.rate), b = std::min(r.samples.size(), static_cast<std::size_t>(to * r.rate));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(r.samples[i]) * r.samples[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// The magnitude at `hz` over a stretch (a Hann window's DFT bin).
double Magnitude(const Render& r, double from, double to, double hz) {
  const auto a = static_cast<std::size_t>(from * r.rate), b = std::min(r.samples.size(), static_cast<std::size_t>(to * r.rate));
  std::complex<double> sum = 0;
  for (std::size_t i = a; i < b; ++i) {
    const double t = static_cast<double>(i - a) / static_cast<double>(b - a);
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * t);
    sum += w * double(r.samples[i]) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(i) / r.rate);
  }
  return std::abs(sum);
}

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

class ItFilterAgainstLibopenmpt : public ModplayRun {
 protected:
  Render Ours(const ItFile& it, const std::string& name) {
    const std::string song = Write(name + ".it", it.Build());
    const modplaytest::fs::path wav = dir / (name + ".wav");
    std::string errors;
    // At the card's own level: each song's default gain would differ with its loudness.
    EXPECT_EQ(Run("-d sb16 --gain 0 --mono --wav " + wav.string() + " " + song, &errors), 0) << errors;
    const modplaytest::Wav w = modplaytest::ReadWav(wav);
    Render r;
    r.rate = w.rate;
    for (std::int16_t s : w.samples) r.samples.push_back(s / 32768.0f);
    return r;
  }
};

#ifdef ZQ_HAVE_LIBOPENMPT

Render Theirs(const ItFile& it, int rate) {
  Render r;
  r.rate = rate;
  const fixture::LibopenmptModule mod = fixture::OpenInLibopenmpt(it.Build());
  if (!mod) return r;
  openmpt_module_set_render_param(mod.get(), OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear, as the card's mix
  std::vector<float> block(4096);
  for (std::size_t n; (n = openmpt_module_read_float_mono(mod.get(), rate, block.size(), block.data())) > 0;) {
    r.samples.insert(r.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return r;
}

// The two levels, ours and libopenmpt's in dB, over 50 ms windows up to `until` seconds that
// are clear of the rows in `changes` (where a level moves by a step) and not both below
// -40 dB: how many windows were measured, the largest difference, and each window's pair.
struct WindowedLevels {
  int measured = 0;
  double worst = 0;
  std::string windows;
};
template <typename Levels>
WindowedLevels CompareWindows(double until, std::span<const int> changes, Levels levels) {
  WindowedLevels out;
  for (double t = 0; t + 0.05 <= until; t += 0.05) {
    const double row = t / kRowSeconds, end = (t + 0.05) / kRowSeconds;
    bool step = false;
    for (int change : changes) step = step || (row < change + 0.1 && end > change - 0.1);
    if (step) continue;
    const auto [a, b] = levels(t, t + 0.05);
    if (a < -40 && b < -40) continue;  // both closed
    ++out.measured;
    out.worst = std::max(out.worst, std::abs(a - b));
    char text[48];
    std::snprintf(text, sizeof text, " %.2fs:%.1f/%.1f", t, a, b);
    out.windows += text;
  }
  return out;
}

// Over the song, 50 ms windows clear of the rows where the filter changes by a step: the
// filter's effect on the loudness, in dB, is libopenmpt's within 1 dB in every window (the
// envelope's stretch differs most, by up to 0.7 dB; the steady ones by 0.1 dB); at 300 Hz
// .. 5 kHz on each steady stretch its response is within 0.5 dB wherever it is above
// -30 dB (within 0.05 dB but for the deepest cuts), resonance peaks of 14 and 16 dB
// included.
TEST_F(ItFilterAgainstLibopenmpt, AFilteredNoteSoundsAsInLibopenmpt) {
  const auto [ours, oursPlain] = FromOnset(Ours(Song(true), "filtered"), Ours(Song(false), "plain"));
  ASSERT_GT(ours.rate, 0);
  const auto [theirs, theirsPlain] = FromOnset(Theirs(Song(true), ours.rate), Theirs(Song(false), ours.rate));
  ASSERT_GT(theirs.samples.size(), static_cast<std::size_t>(ours.rate * 7));

  const WindowedLevels levels = CompareWindows(63 * kRowSeconds, std::array{8, 16, 24, 32, 48}, [&](double from, double to) {
    return std::pair{Db(Rms(ours, from, to) / Rms(oursPlain, from, to)),
                     Db(Rms(theirs, from, to) / Rms(theirsPlain, from, to))};
  });
  SCOPED_TRACE("time:ours/libopenmpt dB" + levels.windows);
  EXPECT_GT(levels.measured, 100);
  EXPECT_LE(levels.worst, 1.0);

  struct Stretch {
    const char* what;
    int fromRow, toRow;
  };
  for (const Stretch& s : {Stretch{"cutoff 40", 1, 8}, Stretch{"Z60", 9, 16}, Stretch{"Z60 with Z8C", 17, 24},
                           Stretch{"Z30 with Z8C", 25, 32}}) {
    SCOPED_TRACE(s.what);
    const double from = s.fromRow * kRowSeconds, to = s.toRow * kRowSeconds - 0.02;
    for (double hz : {300.0, 500.0, 700.0, 1000.0, 1500.0, 2000.0, 2500.0, 3000.0, 4000.0, 5000.0}) {
      const double a = Db(Magnitude(ours, from, to, hz) / Magnitude(oursPlain, from, to, hz));
      const double b = Db(Magnitude(theirs, from, to, hz) / Magnitude(theirsPlain, from, to, hz));
      if (b < -30) continue;
      EXPECT_NEAR(a, b, 0.5) << hz << " Hz";
    }
  }
}

// S77..S7C over the song, in 50 ms windows clear of the rows where something changes: the
// level against the unfiltered note's, in dB, is libopenmpt's within 0.5 dB in every window
// (0.2 dB at most, now). A filter envelope paused beside its note gives no filter, as in
// libopenmpt 0.6 and xmp.
TEST_F(ItFilterAgainstLibopenmpt, EnvelopeSwitchesSoundAsInLibopenmpt) {
  const ItFile song = SwitchedSong();
  Render ours = Ours(song, "switched");
  ours.samples.erase(ours.samples.begin(), ours.samples.begin() + Onset(ours));
  ASSERT_GT(ours.rate, 0);
  Render theirs = Theirs(song, ours.rate);
  theirs.samples.erase(theirs.samples.begin(), theirs.samples.begin() + Onset(theirs));
  const double oursFull = Rms(ours, 33 * kRowSeconds, 39 * kRowSeconds);
  const double theirsFull = Rms(theirs, 33 * kRowSeconds, 39 * kRowSeconds);
  const WindowedLevels levels = CompareWindows(32 * kRowSeconds, kSwitchChanges, [&](double from, double to) {
    return std::pair{Db(Rms(ours, from, to) / oursFull), Db(Rms(theirs, from, to) / theirsFull)};
  });
  SCOPED_TRACE("time:ours/libopenmpt dB" + levels.windows);
  EXPECT_GT(levels.measured, 40);
  EXPECT_LE(levels.worst, 0.5);
}

#else

TEST_F(ItFilterAgainstLibopenmpt, AFilteredNoteSoundsAsInLibopenmpt) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which the filter is compared with";
}

TEST_F(ItFilterAgainstLibopenmpt, EnvelopeSwitchesSoundAsInLibopenmpt) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which the envelope switches are compared with";
}

#endif

}  // namespace
