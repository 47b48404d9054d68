// The UltraSound driver against the emulated GF1: voice counts and rates, the voice
// requests of a tick, volume ramps and their exact end, the card's timer, start and stop.
#include <cmath>
#include <fstream>
#include <vector>

#include "devices/gus_fixture.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "player/timer.h"

namespace {

using gustest::GusTest;
using hooks::voiceStates;

// Places voice requests in the shared voiceStates records, lets UpdateVoices carry them out, and
// reads the card's registers back to see what was programmed. Volume changes take two steps: the
// card ramps by high bytes while emulated time advances, then FinishRamps writes the exact value.
// Later tests cover the reset state, tick pacing by either timer and the port probe. The constants
// are the GF1's read numbers for its per-voice registers, which are the write numbers plus 80h.
constexpr std::uint8_t kControl = 0x80;
constexpr std::uint8_t kFc = 0x81;
constexpr std::uint8_t kStart = 0x82;
constexpr std::uint8_t kEnd = 0x84;
constexpr std::uint8_t kRampStart = 0x87;
constexpr std::uint8_t kRampEnd = 0x88;
constexpr std::uint8_t kVolume = 0x89;
constexpr std::uint8_t kPosition = 0x8A;
constexpr std::uint8_t kPan = 0x8C;
constexpr std::uint8_t kRamp = 0x8D;

class UltraSound : public GusTest {
 protected:
  void SetUp() override { PowerOn(11); }

  // Instrument 1: 1000 bytes at address 16, one-shot or looped over 100..600.
  void Instrument1(bool looped) {
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    Store(1, data, 0, looped ? 100 : 0, looped ? 600 : 0);
  }

  void Request(int v, std::uint8_t flags, std::uint16_t volume = 64, std::uint8_t pan = 3,
               std::uint32_t offset = 0) {
    hooks::VoiceState& s = voiceStates[v];
    s.instrument = 1;
    s.period = 1712;
    s.volume = volume;
    s.pan = pan;
    s.offset = offset;
    s.flags = flags;
    if (hooks::lastVoice < v) hooks::lastVoice = static_cast<std::int16_t>(v);
  }

  // Lets every ramp end and puts the exact targets in place, as the interrupt does.
  void SettleRamps() {
    pc::Advance(10 * pc::kMillisecond);
    devices::FinishRamps();
  }
};

TEST_F(UltraSound, VoiceCountSetsTheRateWordAndTheActiveVoices) {
  struct Case {
    int lastVoice;
    std::uint16_t rateWord;
    int voices;
    double rate;
  };
  // The card's rate is 617400 divided by the active voices, which never drop below 14 here. The
  // rate words match the rate in whole hundreds times 16: 38587.5 Hz gives 385 x 16 = 6160.
  const Case cases[] = {
      {3, 7056, 14, 44100.0},    // a 4-channel song
      {15, 6160, 16, 38587.5},   // 16 channels
      {31, 3072, 32, 19293.75},  // 32 channels
      {-1, 7056, 14, 44100.0},   // after a stop
  };
  for (const Case& c : cases) {
    devices::SetVoiceCount(c.lastVoice);
    EXPECT_EQ(devices::rateWord, c.rateWord) << c.lastVoice;
    EXPECT_EQ(pc::UltraSoundActiveVoices(), c.voices) << c.lastVoice;
    EXPECT_NEAR(pc::UltraSoundOutputRate(), c.rate, 0.01) << c.lastVoice;
  }
}

TEST_F(UltraSound, FrequencyControlFollowsThePeriodAndTheRateWord) {
  struct Case {
    std::uint32_t period;
    int lastVoice;
    std::uint16_t fc;
  };
  // Half the period doubles the word, 194 to 388. With 32 voices the output rate is lower, so the
  // word grows to hold the pitch: 446 x 19293.75 / 1024 is about 8403 Hz.
  const Case cases[] = {
      {1712, 3, 194},  // C-4: 194 x 44100 / 1024 = 8355 Hz
      {856, 3, 388},
      {1712, 31, 446},
      {5, 3, 969},     // beyond 16 bits: the low 16 bits of 66505
      {0, 3, 0},       // no pitch: the voice stands still
  };
  for (const Case& c : cases) {
    // Comes first because the frequency word depends on the rate word set here.
    devices::SetVoiceCount(c.lastVoice);
    EXPECT_EQ(devices::FrequencyControl(c.period), c.fc) << c.period << " " << c.lastVoice;
  }
}

TEST_F(UltraSound, FrequencyControlOfAFrequencyFollowsTheCardsOwnRate) {
  struct Case {
    std::uint32_t hz256;
    int lastVoice;
    std::uint16_t fc;
  };
  const Case cases[] = {
      {8363 * 256, 3, 194},         // 8363 x 1024 / 44100.4 = 194.18
      {44100 * 256, 3, 1024},       // the output rate: a point per frame
      {8363 * 256, 31, 444},        // 32 voices: 19,293 frames a second
      {10000000u * 256, 3, 0xFFFF}, // beyond 16 bits
  };
  for (const Case& c : cases) {
    devices::SetVoiceCount(c.lastVoice);
    EXPECT_EQ(devices::FrequencyControlOfHz(c.hz256), c.fc) << c.hz256 << " " << c.lastVoice;
  }
}

// The values fit a table entry times 15 plus 20000: entry 0 gives 4E20h and 2782 gives F122h.
// Volume 0 is therefore not register value 0.
TEST_F(UltraSound, VolumeTableGivesTheGf1Volumes) {
  EXPECT_EQ(devices::GusVolume(0), 0x4E20);
  EXPECT_EQ(devices::GusVolume(64), 0xF122);
  EXPECT_EQ(devices::GusVolume(32), 2526 * 15 + 20000);
}

TEST_F(UltraSound, StartRequestProgramsTheSampleAndRampsUpToTheExactVolume) {
  // The second pass restarts a voice already at full volume, and its ramp must still begin at 4Eh,
  // not at the old level.
  for (bool looped : {false, true}) {
    // Puts the second pass's sample at address 16 again, where the address checks expect it.
    hooks::sampleCursor = 16;
    Instrument1(looped);
    Request(0, hooks::VF_START, 64, 3, 10);
    devices::UpdateVoices();
    EXPECT_EQ(voiceStates[0].flags, 0);
    EXPECT_EQ(Reg16(0, kFc), 194);
    // Bits 0 and 1 are the stop bits and bit 3 is looping.
    EXPECT_EQ(Reg8(0, kControl) & 0x0B, looped ? 0x08 : 0x00);  // running
    // A one-shot voice has the requested offset in its start register (16 + 10 = 26); a looped one
    // needs the loop start there (116) and gets the offset through its position alone.
    EXPECT_EQ(Address(0, kStart), looped ? 16u + 100 : 16u + 10);
    EXPECT_EQ(Address(0, kEnd), looped ? 16u + 600 : 16u + 1000 + 1);
    // The voice is already running, so it may have moved past the offset by the time it is read.
    EXPECT_GE(Address(0, kPosition), 16u + 10);
    EXPECT_EQ(Reg8(0, kPan), 3);
    // The ramp runs up from 4Eh towards the target's high byte.
    EXPECT_EQ(Reg8(0, kRamp) & 0x43, 0x00);
    EXPECT_EQ(Reg8(0, kRampStart), 0x4E);
    EXPECT_EQ(Reg8(0, kRampEnd), 0xF1);
    // The record holds the final volume as soon as the ramp is started, well before the card
    // reaches it.
    EXPECT_EQ(voiceStates[0].gusVolume, 0xF122);
    EXPECT_EQ(voiceStates[0].gusTarget, 0xF122);
    pc::Advance(10 * pc::kMillisecond);
    EXPECT_EQ(Reg16(0, kVolume), 0xF100);  // the ramp reaches the high byte only
    devices::FinishRamps();
    // The register's low four bits carry no volume, so F122h reads back as F120h.
    EXPECT_EQ(Reg16(0, kVolume), 0xF122 & 0xFFF0);
    EXPECT_EQ(Reg8(0, kRamp) & 3, 3);  // stopped on request: not rewritten again
  }
}

// A 16-bit sample starts in the card's 16-bit mode at the word addresses of its bank; a
// ping-pong loop in the bidirectional mode.
TEST_F(UltraSound, SixteenBitAndPingPongSamplesStartInTheCardsModes) {
  hooks::sampleCursor = 0x40010;
  StoreWide(1, std::vector<std::int16_t>(1000, 100), hooks::kPingPongLoop, 100, 600);
  Request(0, hooks::VF_START, 64, 3, 10);
  devices::UpdateVoices();
  EXPECT_EQ(Reg8(0, kControl) & 0x1F, 0x04 | 0x08 | 0x10);
  const std::uint32_t first = 0x40000 | (0x40010 >> 1 & 0x1FFFF);  // bank 1, word 8
  EXPECT_EQ(Address(0, kStart), first + 100);
  EXPECT_EQ(Address(0, kEnd), first + 600);
  EXPECT_GE(Address(0, kPosition), first + 10);
  Request(0, hooks::VF_OFFSET, 64, 3, 500);
  devices::UpdateVoices();
  EXPECT_GE(Address(0, kPosition), first + 500);
  EXPECT_LE(Address(0, kPosition), first + 510);
  // A sample longer than 65,535 points, started and moved past them (8-bit, as a 16-bit
  // one that long does not fit a bank).
  hooks::sampleCursor = 16;
  Store(1, std::vector<std::uint8_t>(100000, 0x40), 0);
  for (std::uint8_t flags : {hooks::VF_START, hooks::VF_OFFSET}) {
    Request(0, flags, 64, 3, 70000 + flags);
    devices::UpdateVoices();
    EXPECT_GE(Address(0, kPosition), 16u + 70000 + flags);
    EXPECT_LE(Address(0, kPosition), 16u + 70010 + flags);
  }
}

// A sample with a sustain loop starts in it; the release gives the voice the sample's loop
// (or its end) in its place, as a player reprograms a running voice.
TEST_F(UltraSound, ReleaseMovesAVoiceFromItsSustainLoopToItsLoop) {
  struct Case {
    const char* what;
    std::uint8_t sustain, loop;
    std::uint8_t startFlags;
    std::uint8_t modeAtStart;  // loop and bidirectional bits
    std::uint32_t startAt, endAt;
    std::uint8_t modeAfter;
    std::uint32_t startAfter, endAfter;
  };
  const Case cases[] = {
      {"forward sustain, then a ping-pong loop", 1, 2, hooks::VF_START, 0x08, 200, 400, 0x18, 600, 900},
      {"ping-pong sustain, then to the end", 2, 0, hooks::VF_START, 0x18, 200, 400, 0x00, 0, 1001},
      {"started released: the loop at once", 1, 1, hooks::VF_START | hooks::VF_RELEASE, 0x08, 600, 900, 0x08, 600, 900},
      {"no sustain loop: the release changes nothing", 0, 1, hooks::VF_START, 0x08, 600, 900, 0x08, 600, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hooks::sampleCursor = 0x40010;
    hooks::Sample shape{};
    shape.kind = 1;
    shape.looped = c.loop;
    shape.loopStart = c.loop != 0 ? 600 : 0;
    shape.loopEnd = c.loop != 0 ? 900 : 0;
    shape.sustainLooped = c.sustain;
    shape.sustainStart = 200;
    shape.sustainEnd = 400;
    StoreWide(1, std::vector<std::int16_t>(1000, 100), shape);
    const std::uint32_t first = 0x40000 | (0x40010 >> 1 & 0x1FFFF);
    Request(0, c.startFlags);
    devices::UpdateVoices();
    EXPECT_EQ(Reg8(0, kControl) & 0x1F, 0x04 | c.modeAtStart);
    EXPECT_EQ(Address(0, kStart), c.modeAtStart != 0 ? first + c.startAt : first);
    EXPECT_EQ(Address(0, kEnd), first + c.endAt);
    Request(0, hooks::VF_RELEASE);
    devices::UpdateVoices();
    EXPECT_EQ(Reg8(0, kControl) & 0x5F, 0x04 | c.modeAfter);  // running, forward
    if (c.modeAfter != 0) {
      EXPECT_EQ(Address(0, kStart), first + c.startAfter);
    }
    EXPECT_EQ(Address(0, kEnd), first + c.endAfter);
  }
  // A voice stopped by a cut stays stopped when released.
  Request(0, hooks::VF_CUT);
  devices::UpdateVoices();
  Request(0, hooks::VF_RELEASE);
  devices::UpdateVoices();
  EXPECT_NE(Reg8(0, kControl) & 0x01, 0);
}

// A stereo sample keeps its right channel's copy after its left's; the two voices of a
// pair play one each, on their sides, at the shares of the volume that the card's pan law
// gives each side of one voice at their pan. A voice alone plays the left at its pan.
TEST_F(UltraSound, PairsOfVoicesPlayAStereoSamplesChannelsOnTheirSides) {
  hooks::sampleCursor = 0x40010;
  std::vector<std::int16_t> both(1000, 100);
  both.resize(2000, -100);  // the right channel
  {
    std::ofstream out(dir / "sample.bin", std::ios::binary | std::ios::trunc);
    for (std::int16_t p : both) {
      const char b[2] = {static_cast<char>(p & 0xFF), static_cast<char>((p >> 8) & 0xFF)};
      out.write(b, 2);
    }
  }
  hooks::Sample s{1, 1000, 0, 0, 0, 0x06, 0, 0};  // 16-bit, stereo
  s.wide = s.whole = true;
  pc::rt::File file;
  pc::rt::Reset(file, "SAMPLE.BIN");
  devices::StoreSampleGus(file, hooks::sampleCursor, 1, s, 0);
  EXPECT_EQ(pc::rt::FilePos(file), 4000u);
  pc::rt::Close(file);
  ASSERT_GE(s.rightAt, 2000u);
  const std::uint32_t first = 0x40000 | (0x40010 >> 1 & 0x1FFFF);
  struct Case {
    std::uint8_t side;
    std::uint32_t at;
    std::uint8_t pan;
    std::uint16_t volume;  // of 64 at pan 3
  };
  const Case cases[] = {
      {hooks::kSideLeft, first, 0, static_cast<std::uint16_t>(std::lround(64 * std::cos(std::acos(0.0) * 3 / 15)))},
      {hooks::kSideRight, first + s.rightAt / 2, 15, static_cast<std::uint16_t>(std::lround(64 * std::sin(std::acos(0.0) * 3 / 15)))},
      {hooks::kSideAlone, first, 3, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.side));
    Request(0, hooks::VF_START, 64, 3);
    voiceStates[0].side = c.side;
    devices::UpdateVoices();
    EXPECT_GE(Address(0, kPosition), c.at);
    EXPECT_LE(Address(0, kPosition), c.at + 2);
    EXPECT_EQ(Reg8(0, kPan), c.pan);
    EXPECT_EQ(voiceStates[0].gusTarget, devices::GusVolume(c.volume));
  }
}

TEST_F(UltraSound, VolumeChangesRampFromTheOldVolumeToTheNew) {
  Instrument1(true);
  Request(0, hooks::VF_START, 64);
  devices::UpdateVoices();
  SettleRamps();
  struct Case {
    std::uint16_t volume;
    std::uint8_t direction;
  };
  std::uint16_t previous = devices::GusVolume(64);
  // One step down, one up and one down to zero. Bit 6 of the ramp control means falling.
  for (Case c : {Case{20, 0x40}, Case{48, 0x00}, Case{0, 0x40}}) {
    Request(0, hooks::VF_VOLUME, c.volume);
    devices::UpdateVoices();
    const std::uint16_t target = devices::GusVolume(c.volume);
    EXPECT_EQ(Reg8(0, kRamp) & 0x43, c.direction) << c.volume;
    // The ramp start register takes the lower bound and the end register the higher, whatever the
    // direction. Falling from 64 to 20 thus puts the old volume's F1h in the end register.
    EXPECT_EQ(Reg8(0, c.direction != 0 ? kRampEnd : kRampStart), previous >> 8) << c.volume;
    EXPECT_EQ(Reg8(0, c.direction != 0 ? kRampStart : kRampEnd), target >> 8) << c.volume;
    EXPECT_EQ(voiceStates[0].gusVolume, target);
    SettleRamps();
    EXPECT_EQ(Reg16(0, kVolume), target & 0xFFF0) << c.volume;
    previous = target;
  }
  // The same volume again: no ramp.
  Request(0, hooks::VF_VOLUME, 0);
  devices::UpdateVoices();
  EXPECT_EQ(Reg8(0, kRamp) & 3, 3);
}

TEST_F(UltraSound, InaudibleVoiceStartsAt2000hAndIgnoresVolumeChanges) {
  Instrument1(false);
  // Request does not touch this field, so it holds for both updates below.
  voiceStates[0].audible = 0;
  Request(0, hooks::VF_START, 64);
  devices::UpdateVoices();
  EXPECT_EQ(voiceStates[0].gusTarget, 0x2000);
  SettleRamps();
  EXPECT_EQ(Reg16(0, kVolume), 0x2000);
  Request(0, hooks::VF_VOLUME, 10);
  devices::UpdateVoices();
  EXPECT_EQ(Reg8(0, kRamp) & 3, 3);  // no ramp started
  EXPECT_EQ(Reg16(0, kVolume), 0x2000);
  EXPECT_EQ(voiceStates[0].gusVolume, 0x2000);
}

TEST_F(UltraSound, StartWinsOverACutOfTheSameTick) {
  Instrument1(false);
  Request(0, hooks::VF_START | hooks::VF_CUT, 40);
  devices::UpdateVoices();
  EXPECT_EQ(Reg8(0, kControl) & 1, 0);
  // A cut carried out would have left 0 here and in the target.
  EXPECT_EQ(voiceStates[0].volume, 40);
  EXPECT_EQ(voiceStates[0].gusTarget, devices::GusVolume(40));
}

TEST_F(UltraSound, CutOffsetAndPanRequests) {
  Instrument1(true);
  Request(0, hooks::VF_START, 64);
  devices::UpdateVoices();
  Request(0, hooks::VF_PAN | hooks::VF_OFFSET, 64, 12, 300);
  devices::UpdateVoices();
  EXPECT_EQ(Reg8(0, kPan), 12);
  // Without a start flag the running voice is moved to 16 + 300 = 316; the tolerance allows for it
  // playing on.
  EXPECT_NEAR(static_cast<double>(Address(0, kPosition)), 16.0 + 300, 1.0);
  Request(0, hooks::VF_CUT | hooks::VF_VOLUME, 0);
  devices::UpdateVoices();
  EXPECT_EQ(Reg8(0, kControl) & 3, 3);
  // A cut writes a true 0, unlike a change to volume 0, which ends at 4E20h.
  EXPECT_EQ(Reg16(0, kVolume), 0);
  EXPECT_EQ(voiceStates[0].volume, 0);
  EXPECT_EQ(voiceStates[0].gusTarget, 0);
  // Voices beyond lastVoice are left alone.
  Request(5, hooks::VF_START, 64);
  // Request has just raised this to at least 5; lowering it puts voice 5 out of range, so its flag
  // stays pending.
  hooks::lastVoice = 4;
  devices::UpdateVoices();
  EXPECT_EQ(voiceStates[5].flags, hooks::VF_START);
}

TEST_F(UltraSound, ResetLeavesFourteenSilentVoicesAndTheOutputOn) {
  EXPECT_EQ(pc::UltraSoundActiveVoices(), 14);
  // Checks all 32 voices, though only 14 are active, since a later song may enable the rest.
  for (int v = 0; v < 32; ++v) {
    EXPECT_EQ(Reg8(v, kControl) & 3, 3) << v;
    EXPECT_EQ(Reg16(v, kVolume), 0) << v;
  }
  EXPECT_EQ(devices::DramPeek(0), 0);
  EXPECT_EQ(devices::DramPeek(1), 0);
  // Drops blocks delivered earlier, so that what arrives below proves the output runs even with
  // silent voices.
  host.blocks.clear();
  pc::Advance(20 * pc::kMillisecond);
  pc::FlushUltraSound();
  EXPECT_FALSE(host.blocks.empty());
}

// Ticks as the sequencer sees them, with nothing to play.
std::vector<pc::Nanos> tickTimes;
void RecordTick(bool) { tickTimes.push_back(pc::Now()); }

TEST_F(UltraSound, CardTimerPacesTicksUntilStopped) {
  pc::Out8(0xA1, static_cast<std::uint8_t>(pc::In8(0xA1) & ~0x08));
  pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~0x04));
  hooks::lastVoice = -1;
  devices::StartUltraSound(0x73);
  EXPECT_EQ(pc::GetVector(0x73), devices::UltraSoundInterrupt);
  EXPECT_EQ(hooks::pacing.budgetRefill, 200);
  EXPECT_EQ(hooks::pacing.chainStep, 1909);
  player::playerState.playing = 1;  // speed 0: ticks that change nothing
  tickTimes.clear();
  player::tickObserver = RecordTick;
  pc::Advance(pc::kSecond);
  // One tick every 20 ms, the pace of tempo 125 (2.5 / 125 s).
  EXPECT_NEAR(static_cast<double>(tickTimes.size()), 50.0, 1.0);
  devices::StopUltraSound();
  const std::size_t ticks = tickTimes.size();
  // Long enough for about five more ticks if the timer were still running.
  pc::Advance(100 * pc::kMillisecond);
  EXPECT_EQ(tickTimes.size(), ticks);
  EXPECT_EQ(hooks::pacing.chainStep, 0xFFFF);
}

TEST_F(UltraSound, StartAndStopOnTheSystemTimer) {
  PowerOn(0);
  // Must be read before the start below puts the player's handler on vector 8.
  player::savedVector = pc::GetVector(8);
  hooks::lastVoice = 3;
  devices::StartUltraSound(8);
  EXPECT_EQ(pc::GetVector(8), player::TimerInterrupt);
  // 1193182 / 1909 is about 625 interrupts a second; the stop returns the divisor to 65535, about
  // 18.2 a second.
  EXPECT_EQ(pc::PitDivisor(), 1909u);
  for (int v = 0; v < 14; ++v) EXPECT_EQ(Reg8(v, kControl) & 3, 3) << v;
  devices::StopUltraSound();
  EXPECT_EQ(pc::PitDivisor(), 65535u);
  for (int v = 0; v < 32; ++v) {
    EXPECT_EQ(Reg8(v, kControl) & 3, 3) << v;
    EXPECT_EQ(Reg16(v, kVolume), 0) << v;
  }
}

TEST_F(UltraSound, ProbeFindsTheCardByItsMemoryEcho) {
  struct Case {
    bool card;
    std::uint16_t preset;
    std::uint16_t port;
  };
  // The card answers at 240h in the first case; without one the port ends at 200h. A port set
  // beforehand is kept, even though the same machine's card would be found at 240h.
  for (Case c : {Case{true, 0, 0x240}, Case{false, 0, 0x200}, Case{true, 0x250, 0x250}}) {
    PowerOn(0, c.card);
    devices::deviceConfig.port = c.preset;
    devices::ProbeUltraSound();
    EXPECT_EQ(devices::deviceConfig.port, c.port) << c.card << " " << c.preset;
    if (c.port != 0x200) {
      // The data port follows whichever base was chosen: 250h + 104h = 354h.
      EXPECT_EQ(devices::gusPorts.dataLow, c.port + 0x104);
    }
  }
}

}  // namespace

namespace {

// A sample queued for the playing one's end (instrument 1; instrument 2 after it, looped
// over 20..300 or not): the card's loop start points at the queued loop, and once the
// voice has got there the 625 Hz service sets the loop's end.
TEST_F(UltraSound, AQueuedSampleTakesOverAtTheEndOfThePlayingOne) {
  struct Case {
    const char* name;
    bool firstLooped;
    bool nextLooped;
    bool ended;  // instrument 1 has played out before the queue
  };
  const Case cases[] = {
      {"at the loop's end", true, true, false},
      {"at a one-shot's end", false, true, false},
      {"at once when ended", false, true, true},
      {"into silence without a loop", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerOn(11);
    Instrument1(c.firstLooped);
    const std::uint32_t second = hooks::sampleCursor;
    Store(2, std::vector<std::uint8_t>(400, 9), 0, c.nextLooped ? 20 : 0, c.nextLooped ? 300 : 0);
    Request(0, hooks::VF_START);
    devices::UpdateVoices();
    if (c.ended) pc::Advance(200 * pc::kMillisecond);
    voiceStates[0].queued = 2;
    devices::UpdateVoices();
    if (c.ended) {
      EXPECT_EQ(voiceStates[0].instrument, 2);
      EXPECT_EQ(Reg8(0, kControl) & 0x0B, 0x08);  // running, looped
      EXPECT_EQ(Address(0, kStart), second + 20);
      EXPECT_EQ(Address(0, kEnd), second + 300);
      continue;
    }
    if (!c.nextLooped) {
      // The voice ends with its sample's loop.
      EXPECT_EQ(Reg8(0, kControl) & 0x08, 0);
      pc::Advance(200 * pc::kMillisecond);
      EXPECT_EQ(Reg8(0, kControl) & 0x01, 0x01);
      EXPECT_EQ(voiceStates[0].instrument, 2);
      continue;
    }
    EXPECT_EQ(Address(0, kStart), second + 20);
    EXPECT_EQ(Address(0, kEnd), c.firstLooped ? 16u + 600 : 16u + 1001);
    EXPECT_EQ(Reg8(0, kControl) & 0x0B, 0x08);
    EXPECT_EQ(voiceStates[0].queued, 2);
    // 1000 points at 8363 Hz: the end is reached within 120 ms.
    for (int i = 0; i < 75; ++i) {
      pc::Advance(1600 * pc::kMicrosecond);
      devices::ServiceVoices();
    }
    EXPECT_EQ(voiceStates[0].instrument, 2);
    EXPECT_EQ(voiceStates[0].queued, 0);
    EXPECT_EQ(Address(0, kEnd), second + 300);
    EXPECT_GE(Address(0, kPosition), second + 20);
    EXPECT_LT(Address(0, kPosition), second + 300);
  }
}

TEST_F(UltraSound, AnOffsetBackWithinTheSampleIsNoChangeOver) {
  Instrument1(false);
  Store(2, std::vector<std::uint8_t>(400, 9), 0, 20, 300);
  Request(0, hooks::VF_START);
  devices::UpdateVoices();
  pc::Advance(50 * pc::kMillisecond);
  voiceStates[0].queued = 2;
  devices::UpdateVoices();
  devices::ServiceVoices();
  Request(0, hooks::VF_OFFSET, 64, 3, 10);
  voiceStates[0].queued = 2;
  devices::UpdateVoices();
  devices::ServiceVoices();
  EXPECT_EQ(voiceStates[0].instrument, 1);
  EXPECT_EQ(voiceStates[0].queued, 2);
  EXPECT_EQ(Address(0, kEnd), 16u + 1001);
}

TEST_F(UltraSound, AQueueTakenBackLeavesTheSampleItsLoop) {
  Instrument1(true);
  Store(2, std::vector<std::uint8_t>(400, 9), 0, 20, 300);
  Request(0, hooks::VF_START);
  devices::UpdateVoices();
  voiceStates[0].queued = 2;
  devices::UpdateVoices();
  voiceStates[0].queued = 0;
  devices::UpdateVoices();
  EXPECT_EQ(Address(0, kStart), 16u + 100);
  EXPECT_EQ(Address(0, kEnd), 16u + 600);
  pc::Advance(200 * pc::kMillisecond);
  devices::ServiceVoices();
  EXPECT_EQ(voiceStates[0].instrument, 1);
  EXPECT_GE(Address(0, kPosition), 16u + 100);
  EXPECT_LT(Address(0, kPosition), 16u + 600);
}

}  // namespace
