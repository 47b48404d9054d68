/*
 * Gives the host tests their common tools: a temporary directory, readers that turn PNG and WAV
 * files back into pixels and samples, measurements on interleaved samples, and small programs that
 * run against the emulated PC. The programs reach the machine through its interrupts, ports,
 * memory and audio calls, with thin wrappers for the BIOS and VGA steps. ToneProgram shows known
 * colours and plays a known tone, which the readers and measurements can check in captured output.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pc/audio.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/time.h"
#include "pc/trace.h"
#include "pc/vga.h"

// SDL's D-Bus connection (the window's and the audio device's tests) is never freed by the
// library; leak checking ignores it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace hosttest {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X characters in place, so the name goes through a writable,
  // null-terminated buffer.
  std::string base = (std::filesystem::path(testing::TempDir()) / "hosttest-XXXXXX").string();
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  char* made = mkdtemp(name.data());
  path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path(base);
}

ScratchDir::~ScratchDir() {
  // With an error code, a failed removal is dropped instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, which ReadWav turns down by its size
// check.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes only 8-bit RGB or palette images and gives pixels as 0xRRGGBB, row by row from the top. A
// failure after the header may leave the outputs partly written.
bool ReadPng(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp so that a libpng error, which jumps back there, does not skip the
  // vector's destructor.
  std::vector<png_byte> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  if ((type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_PALETTE) || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  // Palette indexes become RGB triples, as the three bytes per pixel in row require; the update
  // below must come before the first row is read.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  png_read_update_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  row.resize(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y) * width + x] =
          (std::uint32_t{row[x * 3]} << 16) | (std::uint32_t{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

namespace {
std::uint32_t Le32(const std::string& s, std::size_t at) {
  // The casts to unsigned bytes prevent sign extension, and the top byte is widened first because
  // shifting 80h or more by 24 would not fit an int.
  return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8) |
         (static_cast<std::uint8_t>(s[at + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24);
}
std::uint16_t Le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}
}  // namespace

// Accepts only 16-bit PCM with a plain 44-byte header and sizes that agree exactly: 1,000 data
// bytes need a RIFF size of 1,036 and a file of 1,044.
bool ReadWav(const std::string& path, Wav& wav) {
  std::string s = ReadFile(path);
  if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return false;
  if (s.compare(12, 4, "fmt ") != 0 || Le16(s, 20) != 1 || s.compare(36, 4, "data") != 0) return false;
  wav.channels = Le16(s, 22);
  wav.rate = Le32(s, 24);
  wav.bits = Le16(s, 34);
  std::uint32_t bytes = Le32(s, 40);
  if (wav.bits != 16 || 44 + std::size_t{bytes} != s.size() || Le32(s, 4) != 36 + bytes) return false;
  wav.samples.resize(bytes / 2);
  for (std::size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = static_cast<std::int16_t>(Le16(s, 44 + i * 2));
  return true;
}

// Counts rising crossings; n of them span n - 1 periods. At 8,000 Hz, crossings at frames 5, 13
// and 21 give 2 * 8000 / 16 = 1000 Hz. Fewer than two give 0.
double ZeroCrossingHz(const std::vector<std::int16_t>& samples, int channels, int channel, std::size_t from,
                      std::size_t to, std::uint32_t rate) {
  std::size_t first = 0, last = 0, count = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (samples[(i - 1) * channels + channel] < 0 && samples[i * channels + channel] >= 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  }
  if (count < 2) return 0;
  return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

double Rms(const std::vector<std::int16_t>& samples, int channels, int channel, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    double v = samples[i * channels + channel];
    sum += v * v;
  }
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

void SetMode(std::uint8_t mode) {
  pc::Regs r;
  // The mode lands in AL and leaves AH zero, the BIOS function that sets the mode.
  r.ax = mode;
  pc::Int(0x10, r);
}

void WaitRetrace() {
  // A retrace already under way is waited out first, so the return falls at the start of a new
  // one.
  while ((pc::In8(0x3DA) & 8) != 0) {}
  while ((pc::In8(0x3DA) & 8) == 0) {}
}

void SetDac(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The index is written once; the DAC then takes red, green and blue in that order, each 0 to 63.
  pc::Out8(0x3C8, index);
  pc::Out8(0x3C9, r);
  pc::Out8(0x3C9, g);
  pc::Out8(0x3C9, b);
}

std::uint16_t ReadKey() {
  pc::Regs r;
  r.ax = 0;
  pc::Int(0x16, r);
  return r.ax;
}

void ToneProgram() {
  SetMode(pc::kModeGraphics);
  SetDac(1, 63, 0, 0);
  SetDac(2, 0, 63, 0);
  SetDac(3, 10, 20, 30);
  std::uint8_t* screen = pc::PhysPtr(pc::kGraphicsMemory);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) screen[y * 320 + x] = static_cast<std::uint8_t>(y == 100 ? 3 : x < 160 ? 1 : 2);
  }
  const std::uint32_t blockFrames = kToneRate / 10;  // 100 ms
  std::vector<std::int16_t> tone(blockFrames);
  for (int b = 0; b < kToneBlocks; ++b) {
    const pc::Nanos start = kToneStartMs * pc::kMillisecond + b * 100 * pc::kMillisecond;
    for (std::uint32_t i = 0; i < blockFrames; ++i) {
      // Time counts from the first block, not the current one, so the sine runs on without a jump
      // at block borders.
      double t = static_cast<double>(b * blockFrames + i) / kToneRate;
      tone[i] = static_cast<std::int16_t>(std::lround(std::sin(2 * M_PI * kToneHz * t) * kToneAmplitude));
    }
    pc::AdvanceTo(start);
    pc::AudioBlock block;
    block.start = start;
    block.rate = kToneRate;
    block.format = pc::SampleFormat::S16Mono;
    block.data = tone.data();
    block.frames = tone.size();
    pc::WriteAudio(block);
  }
  // The high byte of the key is its scan code; the program ends only once a key arrives.
  pc::Trace("key " + std::to_string(ReadKey() >> 8));
}

void EndlessProgram() {
  while (true) pc::Idle();
}

}  // namespace hosttest
