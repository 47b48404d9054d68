// A streaming writer of 16-bit PCM WAV files (RIFF, one "fmt " and one "data" chunk).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr std::size_t kWavHeaderBytes = 44;

// The 44-byte header of a 16-bit PCM file holding `frames` frames.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t rate, std::uint16_t channels,
                                                    std::uint32_t frames);

// Written through its own buffer straight to the file, so that it always knows how much
// sound the file holds: after a failed write (a full disk) it stops writing, and closing
// leaves a valid file with the frames that reached the disk.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  bool Open(const std::string& path, std::uint32_t rate, std::uint16_t channels, std::string& error);
  // Writes to an open descriptor (such as a copy of stdout), which the writer then owns;
  // `name` stands for it in messages. A pipe, or a file not written from its start, gets
  // a header whose sizes say "as long as the stream" (all ones), as it cannot be patched.
  bool Adopt(int fd, const std::string& name, std::uint32_t rate, std::uint16_t channels);
  // Changes the format before the first frame is written (a file opened before its rate is
  // known).
  void SetFormat(std::uint32_t rate, std::uint16_t channels);
  // Appends interleaved frames (channels samples each).
  void Write(const std::int16_t* samples, std::size_t frames);
  // Writes the final sizes into the header and closes the file. With `leftOnly` a stereo
  // file is rewritten in place as mono from its left channel (for runs that played only
  // mono, where both channels are equal). Returns false on a write error; the file then
  // holds what reached the disk, or is removed when not even its header did.
  bool Close(bool leftOnly = false);

  std::uint32_t Frames() const { return frames_; }
  bool IsOpen() const { return fd_ >= 0; }
  // The first write error ("cannot write PATH: REASON"), empty while there is none.
  const std::string& Error() const { return error_; }

 private:
  bool Flush();
  void Fail(int error);
  bool WriteAt(const void* data, std::size_t size, std::uint64_t offset);

  int fd_ = -1;
  bool regular_ = false;  // a file on a disk written from its start: its header can be patched
  std::string path_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t frames_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t onDisk_ = 0;  // bytes that reached the file
  std::string error_;
};

}  // namespace host
