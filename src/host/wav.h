// A streaming writer of 16-bit PCM WAV files (RIFF, one "fmt " and one "data" chunk; RF64
// for a file whose sound outgrows RIFF's 32-bit sizes).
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

// RF64 (EBU Tech 3306): "RF64", a "ds64" chunk with the 64-bit sizes, "fmt " and "data",
// whose 32-bit sizes say "see ds64".
constexpr std::size_t kRf64HeaderBytes = 80;
std::array<std::uint8_t, kRf64HeaderBytes> Rf64Header(std::uint32_t rate, std::uint16_t channels,
                                                      std::uint64_t frames);
// The most sound bytes a RIFF WAV file's sizes can count.
constexpr std::uint64_t kLargestRiffData = 0xFFFFFFFFull - (kWavHeaderBytes - 8);

// Written through its own buffer straight to the file, so that it always knows how much
// sound the file holds: after a failed write (a full disk) it stops writing, and closing
// leaves a valid file with the frames that reached the disk. A file whose sound grows past
// what RIFF's sizes can count becomes RF64 when it is closed (its sound moved on by the
// larger header's length); a stream's sizes say "to the end of the stream" whatever its
// length.
class WavWriter {
 public:
  // `largestRiffData`: the most sound bytes kept as RIFF (smaller only in tests).
  explicit WavWriter(std::uint64_t largestRiffData = kLargestRiffData) : largestRiffData_(largestRiffData) {}
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  bool Open(const std::string& path, std::uint32_t rate, std::uint16_t channels, std::string& error);
  // Writes to an open descriptor (such as a copy of stdout, or a file the caller names
  // when it is complete), which the writer then owns; `name` stands for it in messages. A
  // pipe, or a file not written from its start, gets a header whose sizes say "as long as
  // the stream" (all ones), as it cannot be patched.
  bool Adopt(int fd, const std::string& name, std::uint32_t rate, std::uint16_t channels);
  // Changes the format before the first frame is written (a file opened before its rate is
  // known).
  void SetFormat(std::uint32_t rate, std::uint16_t channels);
  // Appends interleaved frames (channels samples each).
  void Write(const std::int16_t* samples, std::size_t frames);
  // Writes the final sizes into the header and closes the file. With `leftOnly` a stereo
  // file is rewritten in place as mono from its left channel (for runs that played only
  // mono, where both channels are equal). Returns false on a write error; the file then
  // holds what reached the disk, or (one that Open made) is removed when not even its
  // header did.
  bool Close(bool leftOnly = false);

  std::uint64_t Frames() const { return frames_; }
  bool IsOpen() const { return fd_ >= 0; }
  // The first write error ("cannot write PATH: REASON"), empty while there is none.
  const std::string& Error() const { return error_; }

 private:
  bool Flush();
  void Fail(int error);
  bool WriteAt(const void* data, std::size_t size, std::uint64_t offset);
  // Moves the sound on by `by` bytes, from its end backwards, for a larger header.
  bool MoveSound(std::uint64_t bytes, std::uint64_t by);

  std::uint64_t largestRiffData_;
  int fd_ = -1;
  bool regular_ = false;  // a file on a disk written from its start: its header can be patched
  bool ownsPath_ = false; // Open made it: a file that is no WAV goes
  std::string path_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint64_t frames_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t onDisk_ = 0;  // bytes that reached the file
  std::string error_;
};

}  // namespace host
