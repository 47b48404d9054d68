#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "hooks/voices.h"
#include "intro/globals.h"
#include "intro/intro.h"
#include "intro/typewriter.h"
#include "machine_fixture.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace {

using introtest::Rgb;

// Runs the whole intro on a fresh machine. A director looks at the run every millisecond
// and plays the part of the music (setting the song position) and of the user (keys).
class IntroRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory = std::filesystem::temp_directory_path() /
                ("zq-intro-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    cfg.directory = directory.string();
    cfg.powerOffAt = 120 * pc::kSecond;  // a run that hangs ends with 124
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  // A 320x200 picture in runs of 16 pixels of (x / 16 + y) mod 192, and a grey palette.
  void WritePicture() {
    std::ofstream out(directory / "zq1.pcx", std::ios::binary);
    std::string bytes(128, '\0');
    bytes[0] = 10;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; x += 16) {
        bytes += static_cast<char>(0xC0 | 16);
        bytes += static_cast<char>((x / 16 + y) % 192);
      }
    }
    bytes += '\x0C';
    for (int i = 0; i < 768; ++i) bytes += static_cast<char>(i / 3);
    out << bytes;
  }

  int Run() {
    introtest::PowerOnWith(cfg, &host);
    if (atPowerOn) atPowerOn();
    if (director) pc::Schedule(pc::kMillisecond, Tick, this);
    return pc::rt::RunProgram(intro::IntroMain);
  }

  static void Tick(void* ctx, std::uint64_t) {
    auto* self = static_cast<IntroRun*>(ctx);
    self->director();
    pc::Schedule(pc::Now() + pc::kMillisecond, Tick, ctx);
  }

  // Milliseconds since the scene began, or -1 before it.
  double Since(int scene) const {
    const pc::Nanos t = host.TimeOf("scene " + std::to_string(scene));
    return t < 0 ? -1.0 : static_cast<double>(pc::Now() - t) / pc::kMillisecond;
  }

  static void SetPosition(std::uint8_t order, std::uint8_t row) {
    player::playerState.order = order;
    player::playerState.row = row;
  }

  // Plays the music's part: scene 3, 4 and 5 end a while after they begin.
  void DriveTo6() {
    if (Since(3) >= 100 && player::playerState.order < 2) SetPosition(2, 56);
    if (Since(4) >= 1500 && player::playerState.order < 3) SetPosition(3, 56);
    if (Since(5) >= 2500 && player::playerState.order < 4) SetPosition(4, 56);
  }

  // What both endings leave behind.
  void ExpectReleased() {
    EXPECT_EQ(pc::VideoMode(), pc::kModeText);
    EXPECT_EQ(pc::MemAvail(), cfg.heapBytes) << "buffers and stores freed";
    EXPECT_EQ(pc::GetVector(0x08), &pc::BiosTimerHandler) << "the player's vector restored";
    EXPECT_EQ(host.bells, 0) << "the player was shut down, so its exit handler did not run";
    EXPECT_EQ(player::playerState.playing, 0);
    EXPECT_EQ(hooks::lastVoice, -1);
    EXPECT_EQ(pc::rt::ExitProc, nullptr);
  }

  pc::Nanos ExitTime(int code) const { return host.TimeOf("exit " + std::to_string(code)); }

  std::filesystem::path directory;
  pc::MachineConfig cfg;
  introtest::RecordingHost host;
  std::function<void()> director;
  std::function<void()> atPowerOn;
};

TEST_F(IntroRun, WithoutSoundTheSongStandsStillAndEscEndsSceneThree) {
  atPowerOn = [] { pc::ScheduleKeyEvent(20000 * pc::kMillisecond, pc::kScanEsc); };
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(host.console.find("Sound Device:-1\r\nPort : 000  IRQ : 0  DMA : 0\r\n"), std::string::npos)
      << host.console;
  EXPECT_TRUE(host.Saw("scene 1"));
  EXPECT_TRUE(host.Saw("scene 2"));
  EXPECT_TRUE(host.Saw("scene 3"));
  EXPECT_FALSE(host.Saw("scene 4"));
  const pc::Nanos exit = ExitTime(1);
  EXPECT_GE(exit, 20000 * pc::kMillisecond);
  EXPECT_LT(exit, 20000 * pc::kMillisecond + 2 * pc::kFramePeriod);
  ExpectReleased();
}

TEST_F(IntroRun, WithoutSoundAndKeyItIsStillInSceneThreeAtSixtySeconds) {
  cfg.powerOffAt = 60 * pc::kSecond;
  EXPECT_EQ(Run(), 124);
  ASSERT_GE(host.traces.size(), 2u);
  EXPECT_EQ(host.traces.back().event, "power off 124");
  EXPECT_TRUE(host.Saw("scene 3"));
  EXPECT_FALSE(host.Saw("scene 4"));
}

TEST_F(IntroRun, DeviceReportShowsWhatDetectionRecorded) {
  struct Case {
    const char* name;
    const char* value;
    const char* report;
  };
  const Case cases[] = {
      {"BLASTER", "A240 I5 D1 T1", "Sound Device:2\r\nPort : 240  IRQ : 5  DMA : 1\r\n"},
      {"BLASTER", "A220 I7", "Sound Device:-1\r\nPort : 000  IRQ : 7  DMA : 0\r\n"},  // no D: port untouched
      {"ULTRASND", "240,3,3,11,5", "Sound Device:1\r\nPort : 240  IRQ : 11  DMA : 0\r\n"},
  };
  for (const Case& c : cases) {
    cfg.environment = {{c.name, c.value}};
    cfg.blaster = pc::BlasterCardFromEnv(std::string(c.name) == "BLASTER" ? c.value : "");
    cfg.ultrasound = pc::UltraSoundCardFromEnv(std::string(c.name) == "ULTRASND" ? c.value : "");
    cfg.powerOffAt = 500 * pc::kMillisecond;
    host = {};
    EXPECT_EQ(Run(), 124);
    EXPECT_EQ(host.console.substr(0, std::string(c.report).size()), c.report) << c.value;
  }
}

// The warning is drawn in colours 1..23 over a grey ramp in 1..20 that fades in to
// 13, 15, ... 51, while 21..23 stay black.
TEST_F(IntroRun, WarningFrameAtTheEndOfItsFadeIn) {
  cfg.powerOffAt = 6 * pc::kSecond;
  bool got = false;
  host.want = [&](const pc::FrameView& v) {
    if (got || v.mode != pc::kModeGraphics || v.dac[20 * 3] != 51) return false;
    return got = true;
  };
  Run();
  ASSERT_EQ(host.frames.size(), 1u);
  const introtest::Frame& f = host.frames[0];
  for (int c = 1; c <= 20; ++c) {
    const auto v = static_cast<std::uint8_t>(2 * c + 11);
    EXPECT_EQ(f.Entry(c), (Rgb{v, v, v})) << c;
  }
  for (int c : {0, 21, 22, 23, 255}) EXPECT_EQ(f.Entry(c), (Rgb{0, 0, 0})) << c;
  const std::uint8_t* font = pc::PhysPtr(pc::kFont8x16Address);
  int lit = 0;
  for (int r = 0; r < 16; ++r) {
    for (int s = 0; s < 8; ++s) {
      const bool set = (font['*' * 16 + r] & (0x80 >> s)) != 0;
      EXPECT_EQ(f.Pixel(93 + s, 60 + r), set ? 1 + r + s : 0) << r << "," << s;
      lit += set;
    }
  }
  EXPECT_GT(lit, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_LE(f.Pixel(x, y), 23) << x << "," << y;
  }
}

// The first frame of the typewriter scene shows the fire palette exactly as written, the
// heading in 121.., and nothing typed yet.
TEST_F(IntroRun, FirePaletteAndHeadingAfterTheFlashIn) {
  cfg.powerOffAt = 12 * pc::kSecond;
  bool got = false;
  host.want = [&](const pc::FrameView&) {
    if (got || !host.Saw("scene 3")) return false;
    return got = true;
  };
  Run();
  ASSERT_EQ(host.frames.size(), 1u);
  const introtest::Frame& f = host.frames[0];
  struct Entry {
    int c;
    Rgb rgb;
  };
  for (const Entry e : {Entry{0, {0, 0, 0}}, Entry{1, {1, 0, 0}}, Entry{63, {63, 0, 0}}, Entry{64, {0, 0, 0}},
                        Entry{120, {56, 0, 0}}, Entry{121, {54, 54, 0}}, Entry{143, {32, 32, 42}},
                        Entry{144, {10, 10, 41}}, Entry{180, {10, 10, 5}}, Entry{181, {0, 0, 0}}, Entry{255, {0, 0, 0}}}) {
    EXPECT_EQ(f.Entry(e.c), e.rgb) << e.c;
  }
  const std::uint8_t* font = pc::PhysPtr(pc::kFont8x16Address);
  for (int r = 0; r < 16; ++r) {
    for (int s = 0; s < 8; ++s) {
      const bool set = (font['T' * 16 + r] & (0x80 >> s)) != 0;
      EXPECT_EQ(f.Pixel(28 + s, 20 + r), set ? 121 + r + s : 0) << r << "," << s;
    }
  }
  for (int x = 0; x < 320; ++x) ASSERT_EQ(f.Pixel(x, 50), 0) << "no letter typed on the first frame";
}

// Esc during the flash-in is seen at scene 3's first check, after one typewriter frame.
TEST_F(IntroRun, EscDuringTheFlashInTakesEffectAfterOneTypewriterFrame) {
  bool pressed = false;
  director = [&] {
    if (!pressed && Since(2) >= 300) {
      pc::KeyEvent(pc::kScanEsc);
      pressed = true;
    }
  };
  EXPECT_EQ(Run(), 1);
  ASSERT_TRUE(host.Saw("scene 3"));
  EXPECT_LE(ExitTime(1) - host.TimeOf("scene 3"), pc::kFramePeriod + pc::kMillisecond);
  EXPECT_EQ(intro::typewriter.frameCounter, 1);
  ExpectReleased();
}

// A release in between is a newer key event: the check no longer sees Esc.
TEST_F(IntroRun, EscReleasedDuringTheFlashInIsNotSeen) {
  cfg.powerOffAt = 12 * pc::kSecond;
  int step = 0;
  director = [&] {
    if (step == 0 && Since(2) >= 300) {
      pc::KeyEvent(pc::kScanEsc);
      step = 1;
    } else if (step == 1 && Since(2) >= 310) {
      pc::KeyEvent(pc::kScanEsc | pc::kBreak);
      step = 2;
    }
  };
  EXPECT_EQ(Run(), 124);
  EXPECT_TRUE(host.Saw("scene 3"));
}

// Scene 5's wait on order 4 makes no check; the fade after it does, at its first step.
TEST_F(IntroRun, EscDuringTheOrderFourWaitTakesEffectAtTheFade) {
  WritePicture();
  pc::Nanos reached = 0;
  director = [&] {
    if (Since(3) >= 100 && player::playerState.order < 2) SetPosition(2, 56);
    if (Since(4) >= 1500 && player::playerState.order < 3) SetPosition(3, 56);
    if (Since(5) >= 3000 && pc::LastScanCode() != pc::kScanEsc) pc::KeyEvent(pc::kScanEsc);
    if (Since(5) >= 3500 && player::playerState.order < 4) {
      SetPosition(4, 56);
      reached = pc::Now();
    }
  };
  EXPECT_EQ(Run(), 1);
  ASSERT_TRUE(host.Saw("scene 5"));
  EXPECT_FALSE(host.Saw("scene 6"));
  ASSERT_GT(reached, 0);
  EXPECT_GE(ExitTime(1), reached);
  EXPECT_LT(ExitTime(1), reached + 5 * pc::kMillisecond);
  ExpectReleased();
}

// The key that ends the greets stays in the buffer; an Esc still held at the first step of
// the last fade takes the abort path instead of the normal end.
TEST_F(IntroRun, KeyEndingTheGreets) {
  struct Case {
    std::uint8_t key;
    pc::Nanos releaseAfter;  // 0: still held
    int exitCode;
  };
  for (const Case c : {Case{pc::kScanEsc, 0, 1}, Case{pc::kScanEsc, 500 * pc::kMicrosecond, 0},
                       Case{pc::kScanSpace, 0, 0}}) {
    WritePicture();
    host = {};
    pc::Nanos pressed = 0;
    director = [&] {
      DriveTo6();
      if (pressed == 0 && Since(6) >= 500) {
        pc::KeyEvent(c.key);
        pressed = pc::Now();
        if (c.releaseAfter != 0) pc::ScheduleKeyEvent(pressed + c.releaseAfter, static_cast<std::uint8_t>(c.key | pc::kBreak));
      }
    };
    EXPECT_EQ(Run(), c.exitCode) << int(c.key);
    ASSERT_GT(pressed, 0);
    const pc::Nanos exit = ExitTime(c.exitCode);
    if (c.exitCode == 1) {
      EXPECT_LT(exit - pressed, 5 * pc::kMillisecond) << "aborted at the first fade step";
    } else {
      EXPECT_GT(exit - pressed, 64 * 20 * pc::kMillisecond) << "the whole fade ran";
    }
    EXPECT_TRUE(pc::BiosKeyPending()) << "the key is left unread";
    ExpectReleased();
  }
}

// The intro never reads keys, so one typed during the warning ends the greets' wait at once.
TEST_F(IntroRun, KeyTypedEarlyEndsTheGreetsAtOnce) {
  WritePicture();
  bool typed = false;
  director = [&] {
    DriveTo6();
    if (!typed && Since(1) >= 100) {
      pc::KeyEvent(pc::kScanSpace);
      pc::ScheduleKeyEvent(pc::Now() + 50 * pc::kMillisecond, pc::kScanSpace | pc::kBreak);
      typed = true;
    }
  };
  EXPECT_EQ(Run(), 0);
  for (int scene = 1; scene <= 6; ++scene) EXPECT_TRUE(host.Saw("scene " + std::to_string(scene))) << scene;
  const pc::Nanos fade = ExitTime(0) - host.TimeOf("scene 6");
  EXPECT_GT(fade, 64 * 20 * pc::kMillisecond);
  EXPECT_LT(fade, 64 * (25 * pc::kMillisecond + pc::kFramePeriod));
  ExpectReleased();
}

// The report of a run-time error comes in text mode, after the abort clean-up.
TEST_F(IntroRun, MissingPictureEndsWithItsErrorAfterTheAbortCleanUp) {
  director = [&] { DriveTo6(); };
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(host.Saw("scene 4"));
  EXPECT_NE(host.console.find("Runtime error 2"), std::string::npos) << host.console;
  ExpectReleased();
}

TEST_F(IntroRun, ExhaustedHeapEndsWithErrorTwoHundredThree) {
  cfg.heapBytes = 100 * 1024;  // room for one frame buffer, not two
  EXPECT_EQ(Run(), 203);
  EXPECT_NE(host.console.find("Runtime error 203"), std::string::npos) << host.console;
  EXPECT_FALSE(host.Saw("scene 1"));
  EXPECT_EQ(pc::VideoMode(), pc::kModeText);
  EXPECT_EQ(pc::MemAvail(), cfg.heapBytes);
  EXPECT_EQ(host.bells, 0);
}

}  // namespace
