// The event queue, the interrupt flag, the PIC and the PIT, seen from the ports.
#include <gtest/gtest.h>

#include <vector>

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace {

// Line numbers in the order their handlers ran. It outlives a test, so SetUp empties it.
std::vector<int> served;

void Record(int line) { served.push_back(line); }
void Line3(pc::Regs&) { Record(3); pc::Out8(0x20, 0x20); }
void Line5(pc::Regs&) { Record(5); pc::Out8(0x20, 0x20); }
void Line0NoEoi(pc::Regs&) { Record(0); }
void Line11(pc::Regs&) {
  Record(11);
  pc::Out8(0xA0, 0x20);
  pc::Out8(0x20, 0x20);
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::PowerOn(pc::MachineConfig{}, nullptr);
    served.clear();
  }
};

// The two events at +300 must keep the order they were scheduled in, and the cancelled one at +200
// must leave no trace. Advance goes past all of them and lands on the full 1000, not on the last
// event.
TEST_F(Interrupts, EventsFireInTimeOrderAndTiesFirstComeFirst) {
  std::vector<int> order;
  auto fn = [](void* ctx, std::uint64_t arg) {
    static_cast<std::vector<int>*>(ctx)->push_back(static_cast<int>(arg));
  };
  pc::Nanos base = pc::Now();
  pc::Schedule(base + 300, fn, &order, 3);
  pc::Schedule(base + 100, fn, &order, 1);
  pc::Schedule(base + 300, fn, &order, 4);
  pc::EventId cancelled = pc::Schedule(base + 200, fn, &order, 2);
  pc::Cancel(cancelled);
  pc::Advance(1000);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(pc::Now(), base + 1000);
}

TEST_F(Interrupts, MaskedLineWaitsUntilUnmasked) {
  pc::SetVector(0x0D, Line5);
  pc::RaiseIrq(5);  // masked at power-on
  pc::Advance(10);
  EXPECT_TRUE(served.empty());
  // Clearing bit 5 of the mask delivers the waiting request during the port write itself; no time
  // has to pass.
  pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~0x20));
  EXPECT_EQ(served, (std::vector<int>{5}));
}

TEST_F(Interrupts, ClearedFlagHoldsRequestsAndPopfReleasesThem) {
  pc::SetVector(0x0B, Line3);
  pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~0x08));
  std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  pc::RaiseIrq(3);
  pc::Advance(10);
  EXPECT_TRUE(served.empty());
  pc::PopFlags(flags);
  EXPECT_EQ(served, (std::vector<int>{3}));
}

TEST_F(Interrupts, PriorityOrderAndEndOfInterrupt) {
  // Lines 3, 5 and slave line 11 pending together: 11 (through line 2) comes before 3 and 5.
  pc::SetVector(0x0B, Line3);
  pc::SetVector(0x0D, Line5);
  pc::SetVector(0x73, Line11);
  pc::Out8(0x21, 0x00);
  pc::Out8(0xA1, static_cast<std::uint8_t>(~0x08));
  pc::Cli();
  // Raised in the reverse of the expected order, so the result can only come from priority, not
  // from arrival.
  pc::RaiseIrq(5);
  pc::RaiseIrq(3);
  pc::RaiseIrq(11);
  pc::Sti();
  EXPECT_EQ(served, (std::vector<int>{11, 3, 5}));
  EXPECT_EQ(pc::PicInService(false), 0);
  EXPECT_EQ(pc::PicInService(true), 0);
}

TEST_F(Interrupts, LineInServiceBlocksEqualAndLowerPriority) {
  pc::SetVector(0x08, Line0NoEoi);
  pc::SetVector(0x0B, Line3);
  pc::Out8(0x21, 0x00);
  pc::Cli();
  pc::RaiseIrq(0);
  pc::Sti();
  ASSERT_EQ(served, (std::vector<int>{0}));  // line 0 stays in service: no EOI
  pc::RaiseIrq(3);
  pc::RaiseIrq(0);
  pc::Advance(10);
  EXPECT_EQ(served, (std::vector<int>{0}));
  pc::Out8(0x20, 0x20);  // ends line 0: the waiting line 0 comes first, then 3
  EXPECT_EQ(served, (std::vector<int>{0, 0}));
  pc::Out8(0x20, 0x20);
  EXPECT_EQ(served, (std::vector<int>{0, 0, 3}));
}

int timerCount = 0;
void CountTimer(pc::Regs&) {
  ++timerCount;
  pc::Out8(0x20, 0x20);
}

// Control byte 36h selects channel 0 with the low byte first, then the high byte.
void SetDivisor(std::uint16_t divisor) {
  pc::Out8(0x43, 0x36);
  pc::Out8(0x40, static_cast<std::uint8_t>(divisor));
  pc::Out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

TEST_F(Interrupts, PitRateFollowsDivisor) {
  struct Case {
    std::uint16_t divisor;  // 0 = 65536
    double hz;
  };
  for (Case c : {Case{0, 18.2065}, Case{1909, 625.03}, Case{11932, 100.0}}) {
    pc::PowerOn(pc::MachineConfig{}, nullptr);
    timerCount = 0;
    pc::SetVector(0x08, CountTimer);
    SetDivisor(c.divisor);
    pc::Advance(10 * pc::kSecond);
    // Over 10 seconds one interrupt more or less shifts the rate by 0.1, hence the tolerance of
    // 0.11.
    EXPECT_NEAR(timerCount / 10.0, c.hz, 0.11) << "divisor " << c.divisor;
  }
}

TEST_F(Interrupts, BiosClockCountsAt18Point2Hz) {
  pc::Advance(100 * pc::kSecond);
  EXPECT_EQ(pc::BiosTicks(), 1820u);  // 100 s * 18.2065 = 1820.65
}

TEST_F(Interrupts, BiosClockWrapsAtMidnight) {
  pc::Poke32(pc::kBiosTickCount, pc::kTicksPerDay - 1);
  // A tick takes about 54.9 ms, so 60 ms holds exactly one: the count goes from the day's last
  // value to 0 and sets the midnight byte.
  pc::Advance(60 * pc::kMillisecond);
  EXPECT_EQ(pc::BiosTicks(), 0u);
  EXPECT_EQ(pc::Peek8(pc::kBiosMidnight), 1);
}

// A 625 Hz handler that chains the BIOS handler every 1909/65536 of its interrupts keeps
// the BIOS clock at its own rate.
pc::InterruptHandler savedTimer = nullptr;
std::uint16_t chainAccumulator = 0;
void FastTimer(pc::Regs& regs) {
  std::uint16_t before = chainAccumulator;
  chainAccumulator = static_cast<std::uint16_t>(chainAccumulator + 1909);
  // A sum smaller than before means the 16-bit addition carried. From 0, 34 interrupts reach 64906
  // and the 35th wraps to 1279, so that one chains. The BIOS handler ends the interrupt itself;
  // the other path has to do it here.
  if (chainAccumulator < before) {
    pc::CallAsInterrupt(savedTimer, regs);
  } else {
    pc::Out8(0x20, 0x20);
  }
}

TEST_F(Interrupts, BiosClockKeepsItsRateWhenChainedFrom625Hz) {
  // Fetched before the vector is replaced, or FastTimer would chain to itself.
  savedTimer = pc::GetVector(0x08);
  chainAccumulator = 0;
  pc::SetVector(0x08, FastTimer);
  SetDivisor(1909);
  pc::Advance(100 * pc::kSecond);
  EXPECT_NEAR(static_cast<double>(pc::BiosTicks()), 1820.65, 2.0);
}

TEST_F(Interrupts, PitCountReadsDownThroughTheLatch) {
  SetDivisor(1000);
  pc::Advance(pc::kMicrosecond * 100);
  // Control byte 00h latches channel 0's count, so both bytes read afterwards belong to the same
  // moment.
  pc::Out8(0x43, 0x00);
  std::uint16_t count = static_cast<std::uint16_t>(pc::In8(0x40) | (pc::In8(0x40) << 8));
  EXPECT_GT(count, 0);
  EXPECT_LE(count, 1000);
}

}  // namespace
