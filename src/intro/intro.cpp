/*
 * Runs the intro from start-up through six scenes to the clean-up. The scenes draw into
 * WorkBuffer, copy it to video memory and fade by way of SavedPalette and the DAC; three of them
 * last until the music player reaches a set order and row. There are two ways out: NormalCleanup
 * after the last scene, and AbortCleanup for Esc or a run-time error in a guarded step. Both free
 * the buffers and return to text mode.
 */
#include "intro/intro.h"

#include <cstring>

#include "devices/config.h"
#include "intro/display.h"
#include "intro/fire.h"
#include "intro/globals.h"
#include "intro/hexdigits.h"
#include "intro/lens.h"
#include "intro/pcx.h"
#include "intro/tables.h"
#include "intro/text.h"
#include "intro/typewriter.h"
#include "music/music.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/heap.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/trace.h"
#include "pc/vga.h"
#include "player/engine/state.h"

namespace intro {
namespace {

constexpr std::uint16_t kKeyboardData = 0x60;
constexpr std::uint8_t kEscPressed = 0x01;

// Lens phase counters of the picture scene.
std::int16_t lensA = 0;
std::int16_t lensB = 0;

std::uint8_t* DisplayMemory() { return pc::PhysPtr(pc::kGraphicsMemory); }

void SetVideoMode(std::uint8_t mode) {
  pc::Regs regs;
  regs.ax = mode;  // AH 00h: set mode
  pc::Int(0x10, regs);
}

// An exact match, not "at or after": a loop waiting on it has to look while that very row is
// playing.
bool AtPosition(std::uint8_t order, std::uint8_t row) {
  return player::playerState.order == order && player::playerState.row == row;
}

// One step of a white-to-palette fade over all 256 entries: S * t + 63 * (1 - t).
void WhiteFadeStep(int i) {
  const double t = i / 63.0;
  BlendSavedPalette(0, 255, t, 63.0 * (1.0 - t));
}

void AllWhite() {
  for (int c = 0; c <= 255; ++c) SetDacColor(static_cast<std::uint8_t>(c), 255, 255, 255);
}

// Lowers every component of entries first..255 by one, not below 0.
void DarkenPalette(int first) {
  // Works on the DAC's present colours, so repeated calls add up; 64 of them take any six-bit
  // component to 0.
  for (int c = first; c <= 255; ++c) {
    pc::Out8(0x3C7, static_cast<std::uint8_t>(c));
    std::uint8_t rgb[3];
    for (std::uint8_t& v : rgb) {
      v = pc::In8(0x3C9);
      v = v > 0 ? static_cast<std::uint8_t>(v - 1) : 0;
    }
    SetDacColor(static_cast<std::uint8_t>(c), rgb[0], rgb[1], rgb[2]);
  }
}

void FreeBuffers() {
  pc::FreeMem(WorkBuffer, kWorkBufferBytes);
  WorkBuffer = nullptr;
  pc::FreeMem(PictureData, kFrameBytes);
  PictureData = nullptr;
}

// The Esc path's release order; also run before a run-time error's report so that the
// report appears in text mode with the card silenced.
void AbortCleanup() {
  music::Abort();
  // When the heap request for WorkBuffer fails, the pointer is still null here and clearing would
  // write through it.
  if (WorkBuffer != nullptr) ClearBuffer(WorkBuffer);
  FreeBuffers();
  SetVideoMode(pc::kModeText);
}

// Runs a step whose failure is a run-time error (heap, picture file): the abort clean-up
// runs before the error travels on to the report.
template <typename Step>
void ReleasingOnError(Step step) {
  try {
    step();
  } catch (const pc::rt::ProgramEnd&) {
    // ProgramEnd also carries ends without an error; those pass through with no clean-up here.
    if (pc::rt::ErrorCode != 0) AbortCleanup();
    throw;
  }
}

void DeviceReport() {
  const devices::DeviceConfig& d = devices::deviceConfig;
  pc::con::Write("Sound Device:");
  pc::con::WriteInt(d.deviceId);
  pc::con::WriteLn();
  pc::con::Write("Port : ");
  pc::con::Write(HexDigits3(d.port));
  pc::con::Write("  IRQ : ");
  pc::con::WriteUInt(d.irq);
  pc::con::Write("  DMA : ");
  pc::con::WriteUInt(d.dma);
  pc::con::WriteLn();
}

void AllocateBuffers() {
  ReleasingOnError([] {
    WorkBuffer = static_cast<std::uint8_t*>(pc::GetMem(kWorkBufferBytes));
    PictureData = static_cast<std::uint8_t*>(pc::GetMem(kFrameBytes));
  });
  std::memset(WorkBuffer, 0, kWorkBufferBytes);  // the fire's margin rows start clear too
}

void StartUp() {
  music::Setup setup;
  setup.steps.afterUnitInit = [] { SetVideoMode(pc::kModeText); };
  setup.steps.afterDevice = [] {
    DeviceReport();
    Precalculate();
  };
  // The only place AllocateBuffers is used: the scenes have their buffers only once this step has
  // run.
  setup.steps.beforePlayer = AllocateBuffers;
  music::Open("tunedata.mod", setup);  // without a song the intro waits in its third scene
  GetFont16();
  GetFont8();
  music::Start();
  SetVideoMode(pc::kModeGraphics);
}

void SceneWarning() {
  pc::Trace("scene 1");
  for (int i = 1; i <= 20; ++i) {
    const auto grey = static_cast<std::uint8_t>(2 * i + 10);
    SetDacColor(static_cast<std::uint8_t>(i), grey, grey, grey);
  }
  ClearBuffer(WorkBuffer);
  // Saved before the black is written, because SavePalette reads the DAC. The text is then copied
  // to the screen unseen and appears with the fade.
  SavePalette();
  BlackPalette();
  DrawText16(85, 60, 1, "***WARNING***");
  DrawText16(40, 80, 1, "The Stuff That This Intro");
  DrawText16(70, 100, 1, "Contains, Sucks :)");
  ShowBuffer(WorkBuffer);
  FadeInFromBlack(1, 20, 40);
  pc::con::Delay(200);
  FadeOut(1, 20, 40);
  ClearBuffer(DisplayMemory());
  ClearBuffer(WorkBuffer);
}

void SceneHeading() {
  pc::Trace("scene 2");
  DrawText16(20, 20, 121, "Tha ZQ Membas:");
  // The DAC keeps the low six bits: entries 64..120 wrap to red 0..56.
  for (int c = 120; c >= 1; --c) SetDacColor(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c), 0, 0);
  // g runs on through both loops: 64 at entry 121 down to 42 at 143, then 41 at 144 down to 5 at
  // 180.
  int g = 64;
  for (int c = 121; c <= 143; ++c, --g) {
    SetDacColor(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(g - 10), static_cast<std::uint8_t>(g - 10),
                static_cast<std::uint8_t>(g));
  }
  for (int c = 144; c <= 180; ++c, --g) SetDacColor(static_cast<std::uint8_t>(c), 10, 10, static_cast<std::uint8_t>(g));
  SavePalette();
  AllWhite();
  for (int i = 0; i <= 63; ++i) {
    // Row 200 is the first below the visible rows 0..199. ShowBuffer does not copy it, so the raw
    // random seeds stay off the screen and only their averages rise into view.
    FireSeed(0, 320, 200);
    FireStep(0, 320, 165, 200);
    WaitRetrace();
    ShowBuffer(WorkBuffer);
    WhiteFadeStep(i);
  }
  // SavePalette skips entry 0, so its colour is set here instead of resting on what
  // SavedPalette[0] held.
  SetDacColor(0, 0, 0, 0);
}

void SceneTypewriter() {
  pc::Trace("scene 3");
  // The work buffer and palette are not reset: the heading and the fire of the scene before carry
  // on under the typed text.
  typewriter.position = 0;
  typewriter.lineBase = 0;
  typewriter.colour = 130;
  do {
    ++typewriter.frameCounter;
    TypewriterStep();
    FireSeed(0, 320, 200);
    FireStep(0, 320, 150, 200);
    WaitRetrace();
    ShowBuffer(WorkBuffer);
    CheckEscape();
  } while (!AtPosition(2, 56));
  CheckEscape();
  FireFadeOut();
  ClearBuffer(DisplayMemory());
  ClearBuffer(WorkBuffer);
}

void LensFrame() {
  // The picture is decoded afresh for each frame, so that a frame does not start from the last
  // one's lens result.
  DecodePcx(false, PictureData, WorkBuffer, &SavedPalette[0][0]);
  LensApply(SineTable[lensB] + 125, SineTable[lensA] + 70);
}

void AdvanceLens() {
  ++lensA;
  lensB = static_cast<std::int16_t>(lensB + 2);
  // The counters start together at 0 and reach 128 and 256 in the same step, so SineTable is read
  // at most at 127 and 254. Setting only one of them elsewhere would make this test miss and let
  // the indices run on.
  if (lensA == 128 && lensB == 256) {
    lensA = 0;
    lensB = 0;
  }
}

void ScenePicture() {
  pc::Trace("scene 4");
  ReleasingOnError([] { ReadPicture(); });
  DecodePcx(true, PictureData, DisplayMemory(), &SavedPalette[0][0]);
  lensA = 0;
  lensB = 0;
  AllWhite();
  for (int i = 0; i <= 63; ++i) {
    WhiteFadeStep(i);
    CheckEscape();
    LensFrame();
    ShowBuffer(WorkBuffer);
    WaitRetrace();
    AdvanceLens();
  }
  do {
    LensFrame();
    WaitRetrace();
    ShowBuffer(WorkBuffer);
    AdvanceLens();
    CheckEscape();
  } while (!AtPosition(3, 56));
  // The lens goes on from where the main loop left it, while 64 darkening steps take the palette
  // to black.
  for (int i = 0; i < 64; ++i) {
    LensFrame();
    WaitRetrace();
    ShowBuffer(WorkBuffer);
    AdvanceLens();
    CheckEscape();
    DarkenPalette(0);
    CheckEscape();
  }
  ClearBuffer(DisplayMemory());
  ClearBuffer(WorkBuffer);
}

void SceneCredits() {
  pc::Trace("scene 5");
  GradientRamp(0, 0, 63, 63, 63, 63, 1, 30);
  GradientRamp(63, 63, 63, 0, 0, 63, 35, 65);
  GradientRamp(63, 0, 0, 0, 0, 63, 70, 100);
  DrawText16(10, 10, 1, "Code&Shit: Pallid Storm");
  DrawText16(150, 180, 35, "Music: Tribolex");
  ShowBuffer(WorkBuffer);
  SavePalette();
  // The ramps end at entry 100, hence the range. They had to be saved first, as the flash begins
  // by overwriting these entries with white.
  FlashFromWhite(0, 100, 10);
  while (!AtPosition(4, 56)) pc::Idle();  // no Esc check and no frames here
  FadeOut(0, 255, 10);
}

void SceneGreets() {
  pc::Trace("scene 6");
  ClearBuffer(WorkBuffer);
  GradientRamp(63, 63, 63, 0, 0, 0, 1, 30);
  DrawText8(10, 30, 1, "Greets to:");
  DrawText8(10, 50, 1, "ZQ posse,Varjoniekat at Talvileirit");
  DrawText8(10, 60, 1, "Kvarts 99, Moniliitti, Orvokki");
  DrawText8(10, 70, 1, "Ukko Vesi tms.");
  ShowBuffer(WorkBuffer);
  // The key is left in the buffer; Esc here only ends the wait.
  while (!pc::con::KeyPressed()) pc::Idle();
  FadeOut(0, 255, 20);
}

void NormalCleanup() {
  ClearBuffer(WorkBuffer);
  FreeBuffers();
  music::End();
  SetVideoMode(pc::kModeText);
  pc::rt::Halt(0);
}

}  // namespace

// Port 60h gives the latest scan code, and reading it takes no key out of the buffer. Only 01h,
// Esc going down, matches, so a press counts if a poll falls before the next scan code arrives.
// Halt must not return: callers go on to draw into WorkBuffer, which AbortCleanup has just freed
// and set to null.
void CheckEscape() {
  if (pc::In8(kKeyboardData) != kEscPressed) return;
  AbortCleanup();
  pc::rt::Halt(1);
}

// The order matters: the typewriter scene builds on the heading's screen and colours, and the
// awaited song positions rise from order 2 to 4.
void IntroMain() {
  StartUp();
  SceneWarning();
  SceneHeading();
  SceneTypewriter();
  ScenePicture();
  SceneCredits();
  SceneGreets();
  NormalCleanup();
}

// Puts the statics back so that a second run in the same process starts like the first. The buffer
// pointers are dropped here, not freed.
void ResetIntro() {
  WorkBuffer = nullptr;
  PictureData = nullptr;
  std::memset(SavedPalette, 0, sizeof SavedPalette);
  Font16 = {};
  Font8 = {};
  typewriter = {};
  fireSeed = 0;
  lensA = 0;
  lensB = 0;
}

void ResetProgram() {
  ResetIntro();
  music::Reset();
}

}  // namespace intro
