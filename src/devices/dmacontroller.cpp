#include "devices/dmacontroller.h"

#include "devices/config.h"
#include "devices/mixer.h"
#include "pc/ports.h"

namespace devices {
namespace {

constexpr std::uint16_t kPagePort[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
constexpr std::uint16_t kAddressPort[8] = {0x00, 0x02, 0x04, 0x06, 0xC0, 0xC4, 0xC8, 0xCC};

// The registers of the channel's controller.
struct Ports {
  std::uint16_t mask, mode, flipFlop, address, count, page;
};

Ports PortsOf(std::uint16_t c) {
  const bool words = c >= 4;
  Ports p{};
  p.mask = words ? 0xD4 : 0x0A;
  p.mode = words ? 0xD6 : 0x0B;
  p.flipFlop = words ? 0xD8 : 0x0C;
  p.address = kAddressPort[c];
  p.count = static_cast<std::uint16_t>(kAddressPort[c] + (words ? 2 : 1));
  p.page = kPagePort[c];
  return p;
}

// The mask byte: the channel within its controller, plus 4 to mask. Channels 4-7 already
// carry bit 2, so their own number masks them.
std::uint8_t MaskOn(std::uint16_t c) { return static_cast<std::uint8_t>(c >= 4 ? c : c + 4); }
std::uint8_t MaskOff(std::uint16_t c) { return static_cast<std::uint8_t>(c & 3); }

void WritePair(std::uint16_t port, std::uint16_t value) {
  pc::Out8(port, static_cast<std::uint8_t>(value));
  pc::Out8(port, static_cast<std::uint8_t>(value >> 8));
}

void PointAtHalf(const Ports& p) {
  WritePair(p.address, static_cast<std::uint16_t>(dmaOffset + halfOffset));
  pc::Out8(p.page, dmaPage);
}

}  // namespace

std::uint8_t dmaPage = 0;
std::uint16_t dmaOffset = 0;

void SetDmaAddress(pc::FarPtr buffer, std::uint16_t channel) {
  if (channel >= 4) {
    // Bits 17-19 of the physical address; the offset counts words in the 128 KB page.
    dmaPage = static_cast<std::uint8_t>((buffer.seg >> 13) * 2);
    dmaOffset = static_cast<std::uint16_t>(buffer.seg * 8u + buffer.off / 2u);
  } else {
    dmaPage = static_cast<std::uint8_t>(buffer.seg >> 12);
    dmaOffset = static_cast<std::uint16_t>(buffer.seg * 16u + buffer.off);
  }
}

void ProgramDma() {
  const std::uint16_t c = deviceConfig.dma;
  if (c > 7) return;  // the tables have no other rows
  const Ports p = PortsOf(c);
  pc::Out8(p.mask, MaskOn(c));
  pc::Out8(p.flipFlop, 0);
  pc::Out8(p.mode, static_cast<std::uint8_t>((c & 3) + 0x48));  // single, increment, read
  PointAtHalf(p);
  // One half on the byte controller; both halves on the word controller, whose count is
  // written only here and then runs on through terminal count block after block.
  WritePair(p.count, c >= 4 ? 2047 : 1023);
  pc::Out8(p.mask, MaskOff(c));
}

void RepointDma() {
  const std::uint16_t c = deviceConfig.dma;
  if (c > 7) return;
  const Ports p = PortsOf(c);
  pc::Out8(p.mask, MaskOn(c));
  pc::Out8(p.flipFlop, 0);
  PointAtHalf(p);
  pc::Out8(p.mask, MaskOff(c));
}

void StopDma() {
  const std::uint16_t c = deviceConfig.dma;
  if (c > 7) return;
  const Ports p = PortsOf(c);
  pc::Out8(p.mask, MaskOn(c));
  pc::Out8(p.flipFlop, 0);
}

}  // namespace devices
