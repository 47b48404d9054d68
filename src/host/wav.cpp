#include "host/wav.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {
namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// RIFF sizes are 32-bit: a data chunk stops growing just below 4 GB.
constexpr std::uint32_t kMaxDataBytes = 0xFFFFFFFFu - kWavHeaderBytes;

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t rate, std::uint16_t channels,
                                                    std::uint32_t frames) {
  const std::uint32_t blockAlign = channels * 2u;
  const std::uint32_t dataBytes = frames * blockAlign;
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  Put32(&h[4], 36 + dataBytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  Put32(&h[16], 16);     // size of the fmt chunk
  Put16(&h[20], 1);      // PCM
  Put16(&h[22], channels);
  Put32(&h[24], rate);
  Put32(&h[28], rate * blockAlign);  // bytes per second
  Put16(&h[32], blockAlign);
  Put16(&h[34], 16);     // bits per sample
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], dataBytes);
  return h;
}

WavWriter::~WavWriter() {
  if (file_ != nullptr) Close();
}

bool WavWriter::Open(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                     std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  rate_ = rate;
  channels_ = channels;
  frames_ = 0;
  failed_ = false;
  auto header = WavHeader(rate, channels, 0);
  failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
  return true;
}

void WavWriter::Write(const std::int16_t* samples, std::size_t frames) {
  if (file_ == nullptr || failed_) return;
  const std::uint32_t blockAlign = channels_ * 2u;
  std::size_t room = (kMaxDataBytes - frames_ * blockAlign) / blockAlign;
  if (frames > room) frames = room;
  std::vector<std::uint8_t> bytes(frames * blockAlign);
  for (std::size_t i = 0; i < frames * channels_; ++i) {
    Put16(&bytes[i * 2], static_cast<std::uint16_t>(samples[i]));
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  frames_ += static_cast<std::uint32_t>(frames);
}

bool WavWriter::Close(bool leftOnly) {
  if (file_ == nullptr) return false;
  std::uint16_t channels = channels_;
  if (leftOnly && channels_ == 2 && !failed_) {
    // Compacts the data in place: the mono copy of a frame never lies after the frame.
    std::fflush(file_);
    std::FILE* in = std::fopen(path_.c_str(), "rb");
    if (in == nullptr) {
      failed_ = true;
    } else {
      constexpr std::size_t kChunk = 16384;
      std::vector<std::uint8_t> stereo(kChunk * 4), mono(kChunk * 2);
      std::uint32_t done = 0;
      while (done < frames_ && !failed_) {
        std::size_t n = std::min<std::size_t>(kChunk, frames_ - done);
        std::fseek(in, static_cast<long>(kWavHeaderBytes + std::size_t{done} * 4), SEEK_SET);
        if (std::fread(stereo.data(), 4, n, in) != n) failed_ = true;
        for (std::size_t i = 0; i < n; ++i) {
          mono[i * 2] = stereo[i * 4];
          mono[i * 2 + 1] = stereo[i * 4 + 1];
        }
        std::fseek(file_, static_cast<long>(kWavHeaderBytes + std::size_t{done} * 2), SEEK_SET);
        if (std::fwrite(mono.data(), 2, n, file_) != n) failed_ = true;
        std::fflush(file_);
        done += static_cast<std::uint32_t>(n);
      }
      std::fclose(in);
      channels = 1;
    }
  }
  auto header = WavHeader(rate_, channels, frames_);
  std::fseek(file_, 0, SEEK_SET);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (channels != channels_ && !failed_) {
    // Cuts off the stereo data left behind the mono data.
    if (truncate(path_.c_str(), static_cast<off_t>(kWavHeaderBytes + std::size_t{frames_} * 2)) != 0) {
      failed_ = true;
    }
  }
  return !failed_;
}

}  // namespace host
