// A whole song: any module bytes loaded through the Sound Blaster 16 path, started, and
// played for a few hundred ticks through the engine and the mixer.
#include "fuzz_support.h"
#include "pc/time.h"
#include "player/engine/control.h"
#include "player/load/module.h"

namespace {

void Play() {
  fuzz::InitPlayerOnDetectedCard();
  player::LoadModule("tunedata.mod");
  player::PlayerStart();
  pc::Advance(3 * pc::kSecond);  // about 150 ticks at tempo 125
  player::PlayerStop();
  player::FreeSong();
  player::PlayerShutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteScratchFile("tunedata.mod", data, size);
  fuzz::RunOnMachine(Play, {{"BLASTER", "A220 I7 D1 H5 T6"}});
  return 0;
}
