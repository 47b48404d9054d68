// Shared helpers of the host tests: scratch directories, SDL's audio into a file, file and
// image reading, and small programs that run on the machine.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

// A fresh directory under the test's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sends SDL's audio to a file through its disk driver while the object lives (or until
// Off: the device, once open, keeps its driver).
struct DiskAudio {
  explicit DiskAudio(const std::string& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }
  ~DiskAudio() { Off(); }
  DiskAudio(const DiskAudio&) = delete;
  DiskAudio& operator=(const DiskAudio&) = delete;
  void Off() {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
};

std::string ReadFile(const std::string& path);

// Reads an 8-bit RGB or palette PNG into 0xRRGGBB pixels; false when it cannot.
bool ReadPng(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height);

// A 16-bit PCM WAV file as read back.
struct Wav {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::vector<std::int16_t> samples;  // interleaved
};
bool ReadWav(const std::string& path, Wav& wav);

// Frequency of a tone from its upward zero crossings between frames [from, to).
double ZeroCrossingHz(const std::vector<std::int16_t>& samples, int channels, int channel, std::size_t from,
                      std::size_t to, std::uint32_t rate);
double Rms(const std::vector<std::int16_t>& samples, int channels, int channel, std::size_t from, std::size_t to);

// Machine-side helpers for the test programs.
void SetMode(std::uint8_t mode);
void WaitRetrace();
void SetDac(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint16_t ReadKey();  // INT 16h function 0: waits for a key

// The tone program: mode 13h with a known picture, then from 200 ms a 1 kHz sine at
// half of full scale for 10 blocks of 100 ms, 16-bit mono at 22,222 Hz, each written at
// its own start; then it waits for a key and traces its scan code.
constexpr double kToneHz = 1000.0;
constexpr std::uint32_t kToneRate = 22'222;
constexpr std::int16_t kToneAmplitude = 16384;
constexpr std::int64_t kToneStartMs = 200;
constexpr int kToneBlocks = 10;
void ToneProgram();

// Spins on the idle step for ever.
void EndlessProgram();

}  // namespace hosttest
