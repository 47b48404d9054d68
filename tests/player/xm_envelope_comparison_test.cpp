// XM volume envelopes, fade-out and volume commands against libopenmpt, tick by tick: a note
// of a constant looped sample, whose level in libopenmpt's render (a tick at a time, at a
// rate at which a tick is a whole number of samples) is the volume FastTracker 2 gives it,
// against the volume the engine asks of the voice. The cases are hand-made and the volume
// envelopes of an envelope-heavy song of the corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hooks/voices.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/instruments.h"
#include "tracker_fixture.h"
#include "xm_fixture.h"

#ifdef ZQ_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

using fixture::XmCell;
using fixture::XmEnvelope;
using fixture::XmFile;
using fixture::XmInstrument;
using fixture::XmSample;

constexpr std::uint8_t C4 = 49;
constexpr std::uint8_t kKeyOff = 97;
constexpr int kTicks = 120;
constexpr int kRate = 50000;  // a tick of 1000 samples at 125 BPM
constexpr std::size_t kTail = 20;  // the samples at a tick's end that tell its level

fixture::Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return fixture::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

XmInstrument Constant(const XmEnvelope& volume, std::uint16_t fadeOut) {
  XmInstrument in;
  XmSample s;
  s.points.assign(256, 100);
  s.loopType = 1;
  s.loopLength = 256;
  in.samples = {s};
  in.volume = volume;
  in.fadeOut = fadeOut;
  return in;
}

// The song: the note on row 0 with its commands, a key-off on row `release` (none: 0).
XmFile Song(const XmInstrument& in, int release, std::vector<XmCell> more = {}) {
  XmFile xm;
  xm.channels = 1;
  xm.speed = 4;
  xm.bpm = 125;
  xm.patterns[0].cells = {{0, 0, C4, 1}};
  if (release > 0) xm.patterns[0].cells.push_back({release, 0, kKeyOff});
  for (const XmCell& c : more) xm.patterns[0].cells.push_back(c);
  xm.instruments = {in};
  return xm;
}

class XmEnvelopes : public fixture::TrackerTest {
 protected:
  // The voice's volume (0..64) after each tick.
  std::vector<double> Ours(const XmFile& xm) {
    LoadAndStart(xm.Build());
    std::vector<double> out;
    for (int t = 0; t < kTicks; ++t) {
      player::SequencerTick();
      out.push_back(hooks::voiceStates[0].volume);
    }
    player::playerState.playing = 0;
    return out;
  }
};

#ifdef ZQ_HAVE_LIBOPENMPT

// libopenmpt's level of each tick, scaled so that the note's full volume is 64.
std::vector<double> Theirs(const fixture::Bytes& file, double full) {
  openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  std::vector<double> out;
  if (mod == nullptr) return out;
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<float> tick(kRate * 5 / (2 * 125));
  for (int t = 0; t < kTicks; ++t) {
    if (openmpt_module_read_float_mono(mod, kRate, tick.size(), tick.data()) != tick.size()) break;
    // The level the tick reaches: libopenmpt ramps a change of volume across the tick.
    double sum = 0;
    for (std::size_t i = tick.size() - kTail; i < tick.size(); ++i) sum += std::abs(tick[i]);
    out.push_back(sum / kTail);
  }
  openmpt_module_destroy(mod);
  for (double& v : out) v = v / full * 64;
  return out;
}

// libopenmpt's level of the same note at full volume, without envelope.
double FullLevel() {
  const fixture::Bytes plain = Song(Constant({}, 0), 0).Build();
  openmpt_module* mod = openmpt_module_create_from_memory2(plain.data(), plain.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<float> tick(kRate * 5 / (2 * 125));
  openmpt_module_read_float_mono(mod, kRate, tick.size(), tick.data());
  openmpt_module_destroy(mod);
  double sum = 0;
  for (float v : tick) sum += std::abs(v);
  return sum / static_cast<double>(tick.size());
}

// The ticks at which the two differ by more than one step of the voice's 64 (ours is
// rounded to a step).
std::string Differences(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::string out;
  for (std::size_t t = 0; t < ours.size() && t < theirs.size(); ++t) {
    if (std::abs(ours[t] - theirs[t]) > 1.0) {
      char text[64];
      std::snprintf(text, sizeof text, " tick %zu: %.1f, libopenmpt %.1f;", t, ours[t], theirs[t]);
      out += text;
    }
  }
  return out;
}

XmEnvelope Envelope(std::vector<std::pair<std::uint16_t, std::uint16_t>> points, std::uint8_t flags,
                    std::uint8_t sustain = 0, std::uint8_t loopStart = 0, std::uint8_t loopEnd = 0) {
  XmEnvelope e;
  e.points = std::move(points);
  e.flags = flags;
  e.sustain = sustain;
  e.loopStart = loopStart;
  e.loopEnd = loopEnd;
  return e;
}

TEST_F(XmEnvelopes, HandMadeAsLibopenmptPlaysThem) {
  const double full = FullLevel();
  ASSERT_GT(full, 0);
  struct Case {
    const char* what;
    XmFile song;
  };
  const Case cases[] = {
      {"points, then the last", Song(Constant(Envelope({{0, 64}, {10, 20}, {30, 48}, {50, 0}}, 1), 0), 0)},
      {"sustain, released", Song(Constant(Envelope({{0, 0}, {8, 64}, {20, 40}, {40, 0}}, 1 | 2, 1), 0), 16)},
      {"sustain and fade-out", Song(Constant(Envelope({{0, 64}, {6, 48}, {12, 48}}, 1 | 2, 2), 1024), 12)},
      {"a loop", Song(Constant(Envelope({{0, 64}, {6, 16}, {12, 64}, {20, 0}}, 1 | 4, 0, 0, 2), 0), 0)},
      {"a loop with sustain inside, released",
       Song(Constant(Envelope({{0, 32}, {4, 64}, {8, 16}, {16, 48}}, 1 | 2 | 4, 2, 1, 3), 512), 20)},
      {"fade-out without an envelope's sustain", Song(Constant(Envelope({{0, 64}}, 1), 2048), 4)},
      {"volume column and slides under the envelope",
       Song(Constant(Envelope({{0, 64}, {40, 32}}, 1), 0), 0,
            {{0, 0, 0, 0, 0x40}, {2, 0, 0, 0, 0x62}, {6, 0, 0, 0, 0, 0xA, 0x30}, {10, 0, 0, 0, 0, 0xC, 0x20}})},
      {"L moves the envelope", Song(Constant(Envelope({{0, 64}, {32, 0}}, 1), 0), 0, {{4, 0, 0, 0, 0, 0x15, 24}})},
      {"global volume", Song(Constant({}, 0), 0, {{2, 0, 0, 0, 0, 0x10, 0x20}, {4, 0, 0, 0, 0, 0x11, 0x02}})},
      {"multi-retrig's volume step", Song(Constant({}, 0), 0, {{1, 0, 0, 0, 0, 0x1B, 0x22}})},
      {"multi-retrig under a volume in the column", Song(Constant({}, 0), 0, {{1, 0, 0, 0, 0x20, 0x1B, 0xA1}})},
      {"tremor", Song(Constant({}, 0), 0, {{1, 0, 0, 0, 0, 0x1D, 0x21}, {2, 0, 0, 0, 0, 0x1D, 0}})},
      {"tremolo", Song(Constant({}, 0), 0, {{0, 0, 0, 0, 0x30, 0x7, 0x48}, {1, 0, 0, 0, 0, 0x7, 0}})},
      {"note cut and key-off", Song(Constant({}, 0), 0, {{1, 0, 0, 0, 0, 0xE, 0xC2}, {2, 0, C4, 1, 0, 0x14, 2}})},
      {"a note without an instrument after a key-off",
       Song(Constant(Envelope({{0, 64}, {8, 32}}, 1 | 2, 1), 256), 2, {{4, 0, C4, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> theirs = Theirs(c.song.Build(), full);
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kTicks));
    const auto ours = Ours(c.song);
    EXPECT_EQ(Differences(ours, theirs), "");
  }
}

// The envelope-heavy song's instruments, each with its own envelope and fade-out on the
// constant sample: held for 24 rows' worth of ticks, then released.
TEST_F(XmEnvelopes, AnEnvelopeHeavySongsAsLibopenmptPlaysThem) {
  const double full = FullLevel();
  Write(ReadFile(std::string(ZQ_CORPUS_DIR) + "/xm/cerror-bobmberclone.xm"));
  ASSERT_EQ(Load(), 0);
  std::vector<XmInstrument> instruments;
  for (int i = 1; i <= player::song.instrumentCount; ++i) {
    const player::MultiInstrument& in = player::multiInstruments[i];
    if ((in.volumeEnvelope.flags & player::kEnvelopeOn) == 0) continue;
    XmEnvelope e;
    for (int p = 0; p < in.volumeEnvelope.count; ++p) {
      e.points.push_back({in.volumeEnvelope.points[p].tick, static_cast<std::uint16_t>(in.volumeEnvelope.points[p].value)});
    }
    e.flags = in.volumeEnvelope.flags;
    e.sustain = in.volumeEnvelope.sustainStart;
    e.loopStart = in.volumeEnvelope.loopStart;
    e.loopEnd = in.volumeEnvelope.loopEnd;
    instruments.push_back(Constant(e, in.fadeOut));
  }
  ASSERT_GE(instruments.size(), 10u);
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    SCOPED_TRACE(i);
    const XmFile song = Song(instruments[i], 6);
    EXPECT_EQ(Differences(Ours(song), Theirs(song.Build(), full)), "");
  }
}

#else

TEST_F(XmEnvelopes, HandMadeAsLibopenmptPlaysThem) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which the envelopes are compared with";
}

#endif

}  // namespace
