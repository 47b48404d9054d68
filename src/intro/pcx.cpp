#include "intro/pcx.h"

#include <cstring>

#include "intro/globals.h"
#include "pc/ports.h"
#include "pc/runtime.h"

namespace intro {
namespace {

constexpr const char* kPictureFile = "zq1.pcx";
constexpr std::uint32_t kHeaderBytes = 128;
constexpr std::uint32_t kPaletteBytes = 768;
constexpr std::uint8_t kRunMark = 0xC0;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;

// Offset just past the run-length encoded pixels of a file of `size` bytes, walking the
// runs as the decoder does (a run crossing the 64000th pixel is cut there), or 0 when the
// pixels run off the end of the file.
std::uint32_t PixelDataEnd(const std::uint8_t* data, std::uint32_t size) {
  std::uint32_t pos = kHeaderBytes;
  std::uint32_t remaining = kFrameBytes;
  while (remaining != 0) {
    if (pos >= size) return 0;
    const std::uint8_t b = data[pos++];
    if (b >= kRunMark) {
      if (pos >= size) return 0;
      ++pos;
      const std::uint32_t count = b & 0x3Fu;
      remaining -= count < remaining ? count : remaining;
    } else {
      --remaining;
    }
  }
  return pos;
}

}  // namespace

// The picture must fit PictureData and hold all 64000 pixels, the marker byte and the
// palette; anything else is refused as a read error (100) naming the file, so the decoder
// never reads past the file's bytes.
void ReadPicture() {
  pc::rt::File file;
  pc::rt::Reset(file, kPictureFile);
  const std::uint32_t size = pc::rt::FileSize(file);
  if (size > kFrameBytes) {
    pc::rt::Close(file);
    pc::rt::RunError(pc::rt::kDiskReadError, kPictureFile);
  }
  pc::rt::BlockRead(file, PictureData, size);
  pc::rt::Close(file);
  const std::uint32_t end = PixelDataEnd(PictureData, size);
  if (end == 0 || size - end < 1 + kPaletteBytes) {
    pc::rt::RunError(pc::rt::kDiskReadError, kPictureFile);
  }
}

void DecodePcx(bool loadPalette, const std::uint8_t* source, std::uint8_t* target,
               std::uint8_t* palette) {
  const std::uint8_t* s = source + kHeaderBytes;
  std::uint8_t* t = target;
  std::uint32_t remaining = kFrameBytes;
  while (remaining != 0) {
    const std::uint8_t b = *s++;
    if (b >= kRunMark) {
      std::uint32_t count = b & 0x3Fu;
      if (count > remaining) count = remaining;  // never past the frame
      std::memset(t, *s++, count);
      t += count;
      remaining -= count;
    } else {
      *t++ = b;
      --remaining;
    }
  }
  ++s;  // the palette marker, not checked
  for (std::uint32_t i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>(s[i] >> 2);

  if (!loadPalette) return;
  // Load the whole palette at the start of a retrace: let a running one pass, then wait
  // for the next to begin.
  while ((pc::In8(kInputStatus) & kRetraceBit) != 0) {
  }
  while ((pc::In8(kInputStatus) & kRetraceBit) == 0) {
  }
  pc::Out8(0x3C8, 0);
  for (std::uint32_t i = 0; i < kPaletteBytes; ++i) pc::Out8(0x3C9, palette[i]);
}

}  // namespace intro
