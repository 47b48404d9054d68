#include "host/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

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
void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Sound goes to the file in pieces of about this size.
constexpr std::size_t kBufferBytes = 64 * 1024;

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

std::array<std::uint8_t, kRf64HeaderBytes> Rf64Header(std::uint32_t rate, std::uint16_t channels,
                                                      std::uint64_t frames) {
  const std::uint64_t dataBytes = frames * channels * 2u;
  // The RIFF header's "fmt " and "data" chunks, after a "ds64" chunk of 28 bytes.
  const auto riff = WavHeader(rate, channels, 0);
  std::array<std::uint8_t, kRf64HeaderBytes> h{};
  std::memcpy(&h[0], "RF64", 4);
  Put32(&h[4], 0xFFFFFFFFu);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "ds64", 4);
  Put32(&h[16], 28);
  Put64(&h[20], kRf64HeaderBytes - 8 + dataBytes);  // the RF64 chunk's size
  Put64(&h[28], dataBytes);
  Put64(&h[36], frames);                            // sample count
  Put32(&h[44], 0);                                 // no table of other sizes
  std::copy(riff.begin() + 12, riff.end(), h.begin() + 48);
  Put32(&h[76], 0xFFFFFFFFu);
  return h;
}

WavWriter::~WavWriter() {
  if (fd_ >= 0) Close();
}

bool WavWriter::Open(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                     std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  Adopt(fd, path, rate, channels);
  ownsPath_ = true;
  return true;
}

bool WavWriter::Adopt(int fd, const std::string& name, std::uint32_t rate, std::uint16_t channels) {
  fd_ = fd;
  struct stat info {};
  // Patching the header and cutting the file to its end need the file to ourselves from
  // its first byte: not a file appended to (">>"), which could lose what it held.
  const int flags = ::fcntl(fd_, F_GETFL);
  regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
             ::lseek(fd_, 0, SEEK_CUR) == 0;
  path_ = name;
  ownsPath_ = false;
  frames_ = 0;
  onDisk_ = 0;
  error_.clear();
  buffer_.assign(kWavHeaderBytes, 0);
  SetFormat(rate, channels);
  return true;
}

void WavWriter::SetFormat(std::uint32_t rate, std::uint16_t channels) {
  if (frames_ != 0) return;
  rate_ = rate;
  channels_ = channels;
  if (onDisk_ == 0 && buffer_.size() >= kWavHeaderBytes) {
    auto header = WavHeader(rate, channels, 0);
    if (!regular_) {
      // A stream's length is not known when its header goes out.
      Put32(&header[4], 0xFFFFFFFFu);
      Put32(&header[40], 0xFFFFFFFFu);
    }
    std::copy(header.begin(), header.end(), buffer_.begin());
  }
}

void WavWriter::Fail(int error) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(error);
}

bool WavWriter::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size() && error_.empty()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
    onDisk_ += static_cast<std::uint64_t>(n);
  }
  buffer_.clear();
  return error_.empty();
}

bool WavWriter::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void WavWriter::Write(const std::int16_t* samples, std::size_t frames) {
  if (fd_ < 0 || !error_.empty()) return;
  const std::uint32_t blockAlign = channels_ * 2u;
  if constexpr (std::endian::native == std::endian::little) {
    // The samples are already in the file's byte order.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    buffer_.insert(buffer_.end(), bytes, bytes + frames * blockAlign);
  } else {
    const std::size_t at = buffer_.size();
    buffer_.resize(at + frames * blockAlign);
    for (std::size_t i = 0; i < frames * channels_; ++i) {
      Put16(&buffer_[at + i * 2], static_cast<std::uint16_t>(samples[i]));
    }
  }
  frames_ += frames;
  if (buffer_.size() >= kBufferBytes) Flush();
}

bool WavWriter::MoveSound(std::uint64_t bytes, std::uint64_t by) {
  constexpr std::uint64_t kChunk = 1 << 20;
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t end = bytes; end > 0;) {
    const std::uint64_t n = std::min(kChunk, end);
    const std::uint64_t from = kWavHeaderBytes + end - n;
    const ssize_t got = ::pread(fd_, chunk.data(), n, static_cast<off_t>(from));
    if (got != static_cast<ssize_t>(n)) {
      Fail(got < 0 ? errno : EIO);
      return false;
    }
    if (!WriteAt(chunk.data(), n, from + by)) return false;
    end -= n;
  }
  return true;
}

bool WavWriter::Close(bool leftOnly) {
  if (fd_ < 0) return false;
  Flush();
  std::uint16_t channels = channels_;
  std::uint64_t frames = frames_;
  if (!error_.empty()) {
    // The frames that reached the disk before the failure.
    frames = onDisk_ > kWavHeaderBytes ? (onDisk_ - kWavHeaderBytes) / (channels_ * 2u) : 0;
  } else if (leftOnly && channels_ == 2 && regular_) {
    // Compacts the data in place: the mono copy of a frame never lies after the frame.
    constexpr std::size_t kChunk = 16384;
    std::vector<std::uint8_t> stereo(kChunk * 4), mono(kChunk * 2);
    for (std::uint64_t done = 0; done < frames_ && error_.empty();) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, frames_ - done));
      ssize_t got = ::pread(fd_, stereo.data(), n * 4, static_cast<off_t>(kWavHeaderBytes + done * 4));
      if (got != static_cast<ssize_t>(n * 4)) {
        Fail(got < 0 ? errno : EIO);
        break;
      }
      for (std::size_t i = 0; i < n; ++i) {
        mono[i * 2] = stereo[i * 4];
        mono[i * 2 + 1] = stereo[i * 4 + 1];
      }
      WriteAt(mono.data(), n * 2, kWavHeaderBytes + done * 2);
      done += n;
    }
    if (error_.empty()) channels = 1;
  }
  if (regular_) {
    // The header of what the file holds and nothing after its data. A file that could not
    // even take its header is no WAV file: it goes.
    bool valid = onDisk_ >= kWavHeaderBytes;
    const std::uint64_t dataBytes = frames * channels * 2u;
    std::uint64_t size = kWavHeaderBytes + dataBytes;
    if (valid && dataBytes <= largestRiffData_) {
      const auto header = WavHeader(rate_, channels, static_cast<std::uint32_t>(frames));
      valid = WriteAt(header.data(), header.size(), 0);
    } else if (valid) {
      // Too long for RIFF's sizes: RF64, its sound after the larger header.
      const auto header = Rf64Header(rate_, channels, frames);
      valid = MoveSound(dataBytes, kRf64HeaderBytes - kWavHeaderBytes) && WriteAt(header.data(), header.size(), 0);
      size = kRf64HeaderBytes + dataBytes;
    }
    if (valid && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail(errno);
    if (!valid && ownsPath_) ::unlink(path_.c_str());
  }
  // A pipe or device keeps the stream as it went out: its header cannot be patched.
  if (::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  return error_.empty();
}

}  // namespace host
