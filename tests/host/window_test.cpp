// The window host under a display (Xvfb in CI) and its sound through SDL's disk driver.
// (tests/host/live-sound plays through a real sound server; the audio device alone:
// audiodevice_test.cpp.)
#if ZQ_WINDOW
#include "host/live/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fixtures.h"
#include "host/run.h"
#include "pc/audio.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/trace.h"
#include "pc/vga.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZQ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_ASAN 1
#endif
#endif

namespace host {
namespace {

bool pushKeys = false;  // the window run presses its key through SDL, the headless one by script

void PushKey(Uint32 type, SDL_Scancode code) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  SDL_PushEvent(&e);
}

// A picture, a key through the BIOS, then a second picture that depends on the key.
void KeyPictureProgram() {
  hosttest::SetMode(pc::kModeGraphics);
  for (int i = 0; i < 256; ++i) {
    hosttest::SetDac(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i & 63),
                     static_cast<std::uint8_t>((i * 2) & 63), static_cast<std::uint8_t>((i * 3) & 63));
  }
  std::uint8_t* screen = pc::PhysPtr(pc::kGraphicsMemory);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) screen[y * 320 + x] = static_cast<std::uint8_t>(x / 4 + y / 4 * 7);
  }
  for (int i = 0; i < 3; ++i) hosttest::WaitRetrace();
  if (pushKeys) PushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
  const int key = hosttest::ReadKey() >> 8;
  pc::Trace("key " + std::to_string(key));
  if (pushKeys) PushKey(SDL_KEYUP, SDL_SCANCODE_A);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) screen[y * 320 + x] = static_cast<std::uint8_t>((x ^ y ^ key) & 0xFF);
  }
  hosttest::SetDac(static_cast<std::uint8_t>(key), 63, 63, 0);
  for (int i = 0; i < 3; ++i) hosttest::WaitRetrace();
}

void QuitProgram() {
  hosttest::WaitRetrace();
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  while (true) pc::Idle();
}

void AltEnterProgram() {
  hosttest::WaitRetrace();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&e);
  for (int i = 0; i < 2; ++i) hosttest::WaitRetrace();
  PushKey(SDL_KEYUP, SDL_SCANCODE_RETURN);
  for (int i = 0; i < 2; ++i) hosttest::WaitRetrace();
}

// Sound as a card writes it (each 20 ms block once it has played, 44,100 Hz mono, a tone
// over a level that never reaches 0) and a frame of its own colour every retrace, for
// about a second and a half; the program ends while the tone plays.
constexpr pc::Nanos kSoundEnd = 1500 * pc::kMillisecond;
void SoundAndPicturesProgram() {
  hosttest::SetMode(pc::kModeGraphics);
  for (int i = 0; i < 256; ++i) hosttest::SetDac(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i & 63), 0, 0);
  std::uint8_t* screen = pc::PhysPtr(pc::kGraphicsMemory);
  constexpr std::uint32_t kRate = 44'100, kBlock = 882;
  std::vector<std::int16_t> tone(kBlock);
  std::uint32_t written = 0;
  for (std::uint64_t frame = 0;; ++frame) {
    hosttest::WaitRetrace();
    std::memset(screen, static_cast<int>(frame & 0xFF), 64'000);
    // The blocks that have played by now.
    while (static_cast<pc::Nanos>(written + kBlock) * pc::kSecond / kRate <= pc::Now()) {
      for (std::uint32_t i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(written + i) / kRate;
        tone[i] = static_cast<std::int16_t>(8000 + std::lround(6000 * std::sin(2 * M_PI * 440 * t)));
      }
      pc::AudioBlock b;
      b.start = static_cast<pc::Nanos>(written) * pc::kSecond / kRate;
      b.rate = kRate;
      b.format = pc::SampleFormat::S16Mono;
      b.data = tone.data();
      b.frames = kBlock;
      pc::WriteAudio(b);
      written += kBlock;
    }
    if (pc::Now() >= kSoundEnd) return;
  }
}

// The left channel of 16-bit stereo in a file of the disk driver.
std::vector<std::int16_t> DiskLeft(const std::string& file) {
  const std::string raw = hosttest::ReadFile(file);
  std::vector<std::int16_t> left(raw.size() / 4);
  for (std::size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], raw.data() + 4 * i, 2);
  return left;
}

std::vector<std::int16_t> WithoutSilence(const std::vector<std::int16_t>& samples) {
  std::vector<std::int16_t> out;
  for (std::int16_t s : samples) {
    if (s != 0) out.push_back(s);
  }
  return out;
}

// `renderer` names one of SDL's renderers; SDL's own choice when it is empty.
std::unique_ptr<Window> OpenOrSkip(std::string& why, const std::string& renderer = "") {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    why = "no DISPLAY or WAYLAND_DISPLAY";
    return nullptr;
  }
  std::string driver = renderer;
#ifdef ZQ_ASAN
  // Mesa's software GL, which SDL would load under Xvfb, leaks from libraries it unloads
  // again; the sanitizer build draws with SDL's own software renderer instead.
  driver = "software";
#endif
  if (driver == "software") {
    // Straight into the window, not through OpenGL under it.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  std::unique_ptr<Window> w = Window::Open({2, false}, why);
  if (w) w->SetPacing(false);
  return w;
}

// On SDL's choice of renderer (a GPU's, or Mesa's under Xvfb), which scales the frame
// itself, and on SDL's software renderer, which the window hands the picture scaled.
class WindowHostRenderers : public ::testing::TestWithParam<std::string> {};

TEST_P(WindowHostRenderers, ShowsWhatTheHeadlessHostRecordsAndGivesTheSameTrace) {
  std::string why;
  std::unique_ptr<Window> window = OpenOrSkip(why, GetParam());
  if (!window) GTEST_SKIP() << "no window: " << why;
  window->SetCapture(true);
  hosttest::ScratchDir dir;

  HostOptions live;
  live.traceFile = dir / "window.txt";
  pushKeys = true;
  ASSERT_EQ(RunHost(live, pc::MachineConfig{}, KeyPictureProgram, window.get()), 0);
  pushKeys = false;
  const WindowCapture capture = window->LastCapture();
  const std::vector<TimedKey> keys = window->DeliveredKeys();
  window.reset();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].scanCode, 0x1E);
  EXPECT_EQ(keys[1].scanCode, 0x9E);
  EXPECT_LT(keys[0].when, keys[1].when);

  HostOptions headless;
  headless.headless = true;
  headless.keys = keys;
  headless.traceFile = dir / "headless.txt";
  headless.recordDir = dir / "rec";
  ASSERT_EQ(RunHost(headless, pc::MachineConfig{}, KeyPictureProgram), 0);
  const std::string trace = hosttest::ReadFile(dir / "window.txt");
  EXPECT_NE(trace.find(" key 30\n"), std::string::npos) << trace;
  EXPECT_EQ(trace, hosttest::ReadFile(dir / "headless.txt"));

  std::vector<std::uint32_t> frame;
  int w = 0, h = 0;
  ASSERT_TRUE(hosttest::ReadPng(dir / ("rec/" + FrameFileName(capture.frame)), frame, w, h)) << capture.frame;
  ASSERT_EQ(w, 640);  // mode 13h doubled
  ASSERT_EQ(h, 400);
  // 320x200 stretched to a 4:3 picture: sample the window at each source pixel's centre.
  EXPECT_EQ(capture.width, 640);  // --scale 2
  EXPECT_EQ(capture.height, 480);
  EXPECT_EQ(capture.pictureWidth * 3, capture.pictureHeight * 4);
  int mismatches = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int wx = capture.pictureX + (2 * x + 1) * capture.pictureWidth / 640;
      int wy = capture.pictureY + (2 * y + 1) * capture.pictureHeight / 400;
      std::uint32_t shown = capture.pixels[static_cast<std::size_t>(wy) * capture.width + wx];
      const std::uint32_t recorded = frame[static_cast<std::size_t>(2 * y) * 640 + 2 * x];
      if (shown != recorded && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": window " << std::hex << shown << ", headless " << recorded;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowRenderers, WindowHostRenderers, ::testing::Values("", "software"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return p.param.empty() ? std::string("SdlsChoice") : p.param;
                         });

// Paced by the device's clock, the window plays what the headless host records: the
// same samples in the same order, silence only where the device reported an underrun,
// and the last sample before the end; each frame is shown once its moment is heard.
TEST(WindowHost, PlaysWhatTheRecordingHoldsToTheEndAndShowsFramesAsTheyAreHeard) {
  hosttest::ScratchDir dir;
  hosttest::DiskAudio disk(dir / "device.raw");
  std::string why;
  std::unique_ptr<Window> window = OpenOrSkip(why);
  disk.Off();
  if (!window) GTEST_SKIP() << "no window: " << why;
  if (window->Audio() == nullptr) GTEST_SKIP() << "no disk audio driver";
  window->SetPacing(true);
  window->SetCapture(true);
  ASSERT_EQ(RunHost(HostOptions{}, pc::MachineConfig{}, SoundAndPicturesProgram, window.get()), 0);
  const int underruns = window->Audio()->Underruns();
  const std::vector<ShownFrame> shown = window->Shown();
  window.reset();

  HostOptions headless;
  headless.headless = true;
  headless.recordDir = dir / "rec";
  ASSERT_EQ(RunHost(headless, pc::MachineConfig{}, SoundAndPicturesProgram), 0);
  hosttest::Wav wav;
  ASSERT_TRUE(hosttest::ReadWav(dir / "rec/audio.wav", wav));
  ASSERT_EQ(wav.channels, 1);

  const std::vector<std::int16_t> device = DiskLeft(dir / "device.raw");
  const std::vector<std::int16_t> heard = WithoutSilence(device), recorded = WithoutSilence(wav.samples);
  ASSERT_FALSE(recorded.empty());
  ASSERT_EQ(heard.size(), recorded.size()) << "the device played " << heard.size() << " sounding samples of "
                                           << recorded.size() << ": the end is cut or sound was lost";
  EXPECT_TRUE(heard == recorded);
  // Silence inside the sound comes only from underruns, and the device said so (a slow
  // sanitizer build may stall; one stall can leave more than one gap).
  std::size_t first = 0, last = device.size();
  while (device[first] == 0) ++first;
  while (device[last - 1] == 0) --last;
  int gaps = 0;
  for (std::size_t i = first + 1; i < last; ++i) gaps += device[i] == 0 && device[i - 1] != 0;
  EXPECT_EQ(gaps > 0, underruns > 0) << gaps << " gaps, " << underruns << " underruns";

  ASSERT_GT(shown.size(), 20u);
  for (const ShownFrame& f : shown) {
    EXPECT_LE(f.time, f.heard) << "frame " << f.number << " was shown before its sound was heard";
    EXPECT_LT(f.heard - f.time, 100 * pc::kMillisecond) << "frame " << f.number << " came late";
  }
}

TEST(WindowHost, ClosingTheWindowPowersOffWith130) {
  std::string why;
  std::unique_ptr<Window> window = OpenOrSkip(why);
  if (!window) GTEST_SKIP() << "no window: " << why;
  hosttest::ScratchDir dir;
  HostOptions o;
  o.traceFile = dir / "t.txt";
  EXPECT_EQ(RunHost(o, pc::MachineConfig{}, QuitProgram, window.get()), kExitWindowClosed);
  std::string trace = hosttest::ReadFile(dir / "t.txt");
  EXPECT_NE(trace.find(" power off 130\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.substr(trace.size() - 10), " exit 130\n");
}

TEST(WindowHost, AltEnterTogglesFullScreenAndStaysWithTheHost) {
  std::string why;
  std::unique_ptr<Window> window = OpenOrSkip(why);
  if (!window) GTEST_SKIP() << "no window: " << why;
  ASSERT_FALSE(window->Fullscreen());
  EXPECT_EQ(RunHost(HostOptions{}, pc::MachineConfig{}, AltEnterProgram, window.get()), 0);
  EXPECT_TRUE(window->Fullscreen());
  EXPECT_TRUE(window->DeliveredKeys().empty()) << "neither Enter nor its release reaches the machine";
}

TEST(WindowHost, KeysBecomeSetOneScanCodes) {
  const std::pair<SDL_Scancode, std::uint8_t> cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_0, 0x0B},  {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_P, 0x19},      {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_L, 0x26},  {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_M, 0x32},      {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_UP, 0x48},     {SDL_SCANCODE_LEFT, 0x4B}, {SDL_SCANCODE_RIGHT, 0x4D}, {SDL_SCANCODE_DOWN, 0x50},
      {SDL_SCANCODE_LALT, 0},      {SDL_SCANCODE_F1, 0},
  };
  for (auto [sdl, set1] : cases) EXPECT_EQ(ScanCodeForSdl(sdl), set1) << SDL_GetScancodeName(sdl);
}

}  // namespace
}  // namespace host
#endif
