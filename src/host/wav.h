// A streaming writer of 16-bit PCM WAV files (RIFF, one "fmt " and one "data" chunk).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

constexpr std::size_t kWavHeaderBytes = 44;

// The 44-byte header of a 16-bit PCM file holding `frames` frames.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t rate, std::uint16_t channels,
                                                    std::uint32_t frames);

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  bool Open(const std::string& path, std::uint32_t rate, std::uint16_t channels, std::string& error);
  // Appends interleaved frames (channels samples each).
  void Write(const std::int16_t* samples, std::size_t frames);
  // Writes the final sizes into the header and closes the file. With `leftOnly` a stereo
  // file is rewritten in place as mono from its left channel (for runs that played only
  // mono, where both channels are equal). Returns false on a write error.
  bool Close(bool leftOnly = false);

  std::uint32_t Frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace host
