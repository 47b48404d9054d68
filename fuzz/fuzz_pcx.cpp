// The picture: any bytes as "zq1.pcx" are read and decoded, or refused cleanly.
#include "fuzz_support.h"
#include "intro/globals.h"
#include "intro/pcx.h"
#include "pc/heap.h"
#include "pc/memory.h"

namespace {

void Decode() {
  intro::WorkBuffer = static_cast<std::uint8_t*>(pc::GetMem(intro::kWorkBufferBytes));
  intro::PictureData = static_cast<std::uint8_t*>(pc::GetMem(intro::kFrameBytes));
  intro::ReadPicture();
  intro::DecodePcx(false, intro::PictureData, intro::WorkBuffer, &intro::SavedPalette[0][0]);
  // The second pass takes the other value of the flag and writes straight to graphics memory, so
  // one input exercises both ways of decoding.
  intro::DecodePcx(true, intro::PictureData, pc::PhysPtr(pc::kGraphicsMemory), &intro::SavedPalette[0][0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteScratchFile("zq1.pcx", data, size);
  // The exit code is ignored: a program that stops with an error is an accepted outcome for
  // malformed input.
  fuzz::RunOnMachine(Decode);
  return 0;
}
