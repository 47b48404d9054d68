// Tick pacing: the budget rule, the system timer at 625 Hz with the BIOS clock chained
// at 18.2 Hz, and the card's own timer, at the lowest, the usual and the highest tempo.
#include <cmath>
#include <set>
#include <vector>

#include "devices/gus_fixture.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/bios.h"
#include "pc/pit.h"
#include "player/rules.h"
#include "player/timer.h"

namespace {

using gustest::GusTest;

std::vector<pc::Nanos> tickTimes;
std::vector<int> tickAt;  // interrupt numbers, for the pure budget runs
int interruptNumber = 0;
// Notes both the clock and the interrupt number; a test reads the one it drives, as the clock is
// not advanced in the pure budget runs.
void RecordTick(bool) {
  tickTimes.push_back(pc::Now());
  tickAt.push_back(interruptNumber);
}

class Timer : public GusTest {
 protected:
  // Starts playback on the given line at the given tempo and clears the records, so a test only
  // has to advance the clock.
  void Pace(std::uint16_t irq, std::int16_t tempo) {
    PowerOn(irq);
    player::deviceVector = static_cast<std::uint8_t>(irq > 7 ? irq + 0x68 : irq + 8);
    if (irq > 7) {
      pc::Out8(0xA1, static_cast<std::uint8_t>(pc::In8(0xA1) & ~(1u << (irq - 8))));
      pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~0x04));
    }
    // Read before the device is started on this vector, so that the BIOS clock test can put the
    // old handler back.
    player::savedVector = pc::GetVector(player::deviceVector);
    hooks::lastVoice = -1;
    devices::StartUltraSound(player::deviceVector);
    // Interrupts stay off so that none sees the new refill with the old budget.
    pc::Cli();
    // An interrupt spends 16, so tempo 125 gives 25000 / 125 = 200 and a tick every 12.5
    // interrupts, or 50 a second at 625 Hz.
    hooks::pacing.budgetRefill = static_cast<std::uint16_t>(25000 / tempo);
    hooks::pacing.tickBudget = hooks::pacing.budgetRefill;
    pc::Sti();
    player::playerState.playing = 1;  // speed 0: ticks that change nothing
    tickTimes.clear();
    tickAt.clear();
    player::tickObserver = RecordTick;
  }
};

TEST_F(Timer, DivisorProgramsChannelZero) {
  PowerOn(0);
  for (std::uint16_t d : {std::uint16_t{1909}, std::uint16_t{65535}}) {
    // Interrupts are turned off first so that the last check shows SetTimerDivisor turning them on
    // itself.
    pc::Cli();
    player::SetTimerDivisor(d);
    EXPECT_EQ(pc::PitDivisor(), d);
    EXPECT_TRUE(pc::InterruptsEnabled());
  }
}

struct TempoCase {
  std::int16_t tempo;
  std::uint16_t refill;
  std::set<int> spacings;  // interrupts between ticks
};
// The mean gap is refill / 16: 48.8, 12.5 and 6.125 interrupts. Gaps are whole, so they take the
// two values around the mean.
const TempoCase kTempos[] = {
    {32, 781, {48, 49}},   // 12.8 ticks a second
    {125, 200, {12, 13}},  // 50
    {255, 98, {6, 7}},     // 102
};

TEST_F(Timer, BudgetLetsATickThroughEveryRefillSixteenthsOfAnInterrupt) {
  PowerOn(0);
  player::tickObserver = RecordTick;
  for (const TempoCase& c : kTempos) {
    EXPECT_EQ(25000 / c.tempo, c.refill);
    hooks::pacing.budgetRefill = c.refill;
    hooks::pacing.tickBudget = c.refill;
    player::playerState.playing = 1;
    hooks::lastVoice = -1;
    tickAt.clear();
    // 6250 interrupts are ten seconds at 625 Hz, about 500 ticks for a refill of 200.
    for (interruptNumber = 1; interruptNumber <= 6250; ++interruptNumber) {
      player::RunTickBudget();
      // The refill is added to what is left, not put in its place. From 200, twelve interrupts
      // leave 8, which becomes 208; thirteen more leave 0, which becomes 200 again. Dropping the
      // remainder would lose the 12 and 13 pattern.
      EXPECT_GE(hooks::pacing.tickBudget, 16) << c.tempo;
    }
    EXPECT_NEAR(static_cast<double>(tickAt.size()), 6250.0 * 16 / c.refill, 1.0) << c.tempo;
    std::set<int> spacings;
    for (std::size_t i = 1; i < tickAt.size(); ++i) spacings.insert(tickAt[i] - tickAt[i - 1]);
    EXPECT_EQ(spacings, c.spacings) << c.tempo;
  }
}

// 100 s worth of ticks on each path, at tempos whose ticks are no whole number of samples
// (at 22,222 Hz) or of sixteenths: the intro drops the rest every tick, the trackers' rules
// carry it on, so that the ticks come at exactly tempo / 2.5 a second.
TEST_F(Timer, ExactTicksCarryWhatAWholeNumberLeavesOut) {
  struct Case {
    player::RuleSet rules;
    bool mixer;  // else the 625 Hz budget
    std::uint32_t tempo;
    double seconds;  // what the ticks take
  };
  const Case cases[] = {
      {player::RuleSet::Intro, true, 255, 99.604},  // 217 samples of 217.86
      {player::RuleSet::Tracker, true, 255, 100.0},
      {player::RuleSet::Intro, false, 131, 99.56},  // 190 sixteenths of 190.84
      {player::RuleSet::Tracker, false, 131, 100.0},
  };
  PowerOn(0);
  const hooks::OutputPath path = hooks::outputPath;
  hooks::outputPath.MixRate = [] { return std::uint16_t{22222}; };
  player::playerState.playing = 1;
  player::tickObserver = RecordTick;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << player::RuleSetName(c.rules) << (c.mixer ? " mixer " : " budget ") << c.tempo);
    player::rules = player::RulesFor(c.rules, player::kFormatMod);
    hooks::pacing = {};
    player::PaceTicks(c.tempo, false);
    const int ticks = static_cast<int>(c.tempo) * 40;
    double seconds = 0;
    if (c.mixer) {
      std::uint64_t samples = 0;
      for (int t = 0; t < ticks; ++t) {
        samples += hooks::pacing.samplesPerTick;
        player::MixerTick();
      }
      seconds = static_cast<double>(samples) / 22222;
      EXPECT_NEAR(seconds, c.seconds, 1.0 / 22222);
    } else {
      hooks::pacing.tickBudget = hooks::pacing.budgetRefill;
      tickAt.clear();
      for (interruptNumber = 1; static_cast<int>(tickAt.size()) < ticks; ++interruptNumber) player::RunTickBudget();
      seconds = static_cast<double>(tickAt.back()) / 625;
      EXPECT_NEAR(seconds, c.seconds, 1.0 / 625);
    }
  }
  player::ResetRules();
  hooks::outputPath = path;
}

TEST_F(Timer, StoppedSongStillRunsTheDeviceUpdate) {
  PowerOn(0);
  player::playerState.playing = 0;
  hooks::lastVoice = 0;
  hooks::pacing.budgetRefill = 200;
  // Exactly one interrupt's worth, so the single call below uses it up and refills to 200.
  hooks::pacing.tickBudget = 16;
  player::tickObserver = RecordTick;
  tickAt.clear();
  // The cleared flag is the sign that the device update ran, while the empty record shows that no
  // song tick did.
  hooks::voiceStates[0].flags = hooks::VF_PAN;
  player::RunTickBudget();
  EXPECT_EQ(hooks::voiceStates[0].flags, 0);
  EXPECT_TRUE(tickAt.empty());
  EXPECT_EQ(hooks::pacing.tickBudget, 200);
}

// Both tick sources: the system timer (no line) and the card's timer 1 (line 11).
TEST_F(Timer, TicksComeAtTempoOverTwoPointFiveSecondsFromEitherSource) {
  for (std::uint16_t irq : {std::uint16_t{0}, std::uint16_t{11}}) {
    // Divisor 1909 gives about 625.03 Hz, slightly off the card's 625, so each source is measured
    // against its own rate.
    const double interruptHz = irq == 0 ? 1193182.0 / 1909 : 625.0;
    for (const TempoCase& c : kTempos) {
      Pace(irq, c.tempo);
      pc::Advance(4 * pc::kSecond);
      const double expected = 4.0 * interruptHz * 16 / c.refill;
      EXPECT_NEAR(static_cast<double>(tickTimes.size()), expected, 1.0) << irq << " " << c.tempo;
      std::set<int> spacings;
      for (std::size_t i = 1; i < tickTimes.size(); ++i) {
        // Turns nanoseconds into interrupts; a tick comes on an interrupt, so the gap must be
        // close to a whole number.
        const double gap = static_cast<double>(tickTimes[i] - tickTimes[i - 1]) * interruptHz / 1e9;
        EXPECT_NEAR(gap, std::round(gap), 0.01) << irq << " " << c.tempo;
        spacings.insert(static_cast<int>(std::lround(gap)));
      }
      EXPECT_EQ(spacings, c.spacings) << irq << " " << c.tempo;
    }
  }
}

TEST_F(Timer, BiosClockKeepsEighteenPointTwoHertzOnTheSystemTimer) {
  // The BIOS clock has to keep time whether or not the song is playing.
  for (bool playing : {true, false}) {
    Pace(0, 125);
    player::playerState.playing = playing ? 1 : 0;
    const std::uint32_t before = pc::BiosTicks();
    pc::Advance(10 * pc::kSecond);
    // Each interrupt stands for 1909 timer counts and the BIOS clock advances once per 65536, so
    // the divisor cancels out.
    const double expected = 10.0 * (1193182.0 / 1909) * 1909 / 65536;  // 182.06
    EXPECT_NEAR(static_cast<double>(pc::BiosTicks() - before), expected, 1.0) << playing;
  }
  // Given back, the timer runs the BIOS handler alone at its usual rate.
  devices::StopUltraSound();
  // The device is stopped before its vector goes back to the old handler.
  pc::SetVector(8, player::savedVector);
  const std::uint32_t before = pc::BiosTicks();
  pc::Advance(10 * pc::kSecond);
  EXPECT_NEAR(static_cast<double>(pc::BiosTicks() - before), 10.0 * 1193182.0 / 65535, 1.0);
}

TEST_F(Timer, CardTimerLeavesTheSystemTimerAlone) {
  Pace(11, 125);
  // 65536 is the divisor from power-on, so pacing from the card has not reprogrammed channel 0.
  EXPECT_EQ(pc::PitDivisor(), 65536u);
  const std::uint32_t before = pc::BiosTicks();
  pc::Advance(10 * pc::kSecond);
  EXPECT_NEAR(static_cast<double>(pc::BiosTicks() - before), 10.0 * 1193182.0 / 65536, 1.0);
}

}  // namespace
