#include "pc/pic.h"

#include "pc/ports.h"

namespace pc {
namespace {

struct Controller {
  std::uint8_t irr = 0;   // requests waiting
  std::uint8_t isr = 0;   // in service
  std::uint8_t imr = 0;   // mask, bit set = masked
  bool readIsr = false;   // OCW3 selects which register a read of the command port gives
  int initWords = 0;      // ICW2..ICW4 still expected after an ICW1
};

Controller master;
Controller slave;

void RequestsChanged() { detail::picRequests = static_cast<std::uint16_t>(master.irr | (slave.irr << 8)); }

int LowestBit(std::uint8_t bits) {
  for (int b = 0; b < 8; ++b) {
    if (bits & (1u << b)) return b;
  }
  return 8;
}

void EndHighestService(Controller& c) {
  int b = LowestBit(c.isr);
  if (b < 8) c.isr = static_cast<std::uint8_t>(c.isr & ~(1u << b));
}

std::uint8_t ReadPort(void* ctx, std::uint16_t port) {
  Controller& c = *static_cast<Controller*>(ctx);
  if (port & 1) return c.imr;
  return c.readIsr ? c.isr : c.irr;
}

void WritePort(void* ctx, std::uint16_t port, std::uint8_t value) {
  Controller& c = *static_cast<Controller*>(ctx);
  if (port & 1) {
    if (c.initWords > 0) {  // ICW2..ICW4: the vector bases stay the PC's
      --c.initWords;
      return;
    }
    c.imr = value;
    return;
  }
  if (value & 0x10) {  // ICW1: reinitialise
    c.isr = c.irr = 0;
    c.imr = 0;
    c.readIsr = false;
    c.initWords = (value & 1) ? 3 : 2;
    RequestsChanged();
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 2) c.readIsr = (value & 1) != 0;
    return;
  }
  // OCW2: 20h non-specific EOI, 60h + n specific EOI.
  if ((value & 0xE0) == 0x20) {
    EndHighestService(c);
  } else if ((value & 0xE0) == 0x60) {
    c.isr = static_cast<std::uint8_t>(c.isr & ~(1u << (value & 7)));
  }
}

}  // namespace

void RaiseIrq(int line) {
  if (line < 0 || line > 15) return;
  if (line < 8) {
    master.irr = static_cast<std::uint8_t>(master.irr | (1u << line));
  } else {
    slave.irr = static_cast<std::uint8_t>(slave.irr | (1u << (line - 8)));
  }
  RequestsChanged();
}

namespace {

// Finds the request to serve and moves it into service. Priority: 0, 1, the slave's 8..15
// through line 2, then 3..7; a line in service blocks itself and all below.
int Arbitrate() {
  int highestInService = LowestBit(master.isr);
  for (int b = 0; b < highestInService; ++b) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << b);
    if (master.imr & bit) continue;
    if (b == 2) {
      int s = LowestBit(static_cast<std::uint8_t>(slave.irr & ~slave.imr));
      if (s >= LowestBit(slave.isr)) continue;
      slave.irr = static_cast<std::uint8_t>(slave.irr & ~(1u << s));
      slave.isr = static_cast<std::uint8_t>(slave.isr | (1u << s));
      master.isr = static_cast<std::uint8_t>(master.isr | bit);
      RequestsChanged();
      return 0x70 + s;
    }
    if (master.irr & bit) {
      master.irr = static_cast<std::uint8_t>(master.irr & ~bit);
      master.isr = static_cast<std::uint8_t>(master.isr | bit);
      RequestsChanged();
      return 0x08 + b;
    }
  }
  return -1;
}

}  // namespace

int AcknowledgeInterrupt() {
  if (master.irr == 0 && slave.irr == 0) return -1;
  return Arbitrate();
}

std::uint8_t PicMask(bool s) { return s ? slave.imr : master.imr; }
std::uint8_t PicInService(bool s) { return s ? slave.isr : master.isr; }

void ResetPic() {
  master = Controller{};
  slave = Controller{};
  master.imr = 0xF8;  // lines 0, 1 and 2 open
  slave.imr = 0xFF;
  RequestsChanged();
  RegisterPorts(0x20, 2, ReadPort, WritePort, &master);
  RegisterPorts(0xA0, 2, ReadPort, WritePort, &slave);
}

}  // namespace pc
