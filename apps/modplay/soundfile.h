// The sound file a render writes: WAV through the host's own writer (to a file, a device
// or stdout), or FLAC through libsndfile, which is loaded only for a FLAC file so that
// every other run starts without it and the codec libraries it brings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/outputfile.h"
#include "host/wav.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace modplay {

enum class FileFormat { Wav, Flac };

// The format a name asks for: FLAC for ".flac" (any case), WAV for ".wav", for a name
// without an ending (a device such as /dev/null) and for "-" (stdout). False with the
// refusal for any other ending.
bool FormatOfName(const std::string& path, FileFormat& format, std::string& error);

class SoundFile {
 public:
  SoundFile() = default;
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // Creates the file (takes stdout for "-") by the rules, so that a path that cannot or
  // may not be written is refused before anything plays. A file on a disk takes its name
  // only when Close completes it. The format is told later (SetFormat); until then the
  // file holds `rate` Hz and `channels`.
  bool Open(const std::string& path, std::uint32_t rate, std::uint16_t channels, const host::OutputRules& rules,
            std::string& error);
  bool IsOpen() const { return open_; }
  // The rate and channels of the sound, before its first frame.
  void SetFormat(std::uint32_t rate, std::uint16_t channels);
  bool HasFormat() const { return formatSet_; }
  std::uint32_t Rate() const { return rate_; }
  std::uint16_t Channels() const { return channels_; }
  // Appends interleaved frames. After a failed write nothing more is written.
  void Write(const std::int16_t* samples, std::size_t frames);
  // Completes the file and gives it its name. Returns false with the first write error;
  // the name then keeps what it held before.
  bool Close(std::string& error);
  // Gives the file up: nothing takes its name (a stream keeps what went out).
  void Abandon();
  // The first write error ("cannot write PATH: REASON"), empty while there is none.
  const std::string& Error() const;

 private:
  bool StartFlac();
  // Writes the rest of the file and closes it, still under its temporary name.
  bool Complete(std::string& error);
  void FailFlac(const char* why);

  FileFormat format_ = FileFormat::Wav;
  bool open_ = false;
  bool formatSet_ = false;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::string path_;
  host::OutputFile file_;
  host::WavWriter wav_;
  // FLAC: the file's descriptor until libsndfile takes it, then libsndfile's handle.
  int fd_ = -1;
  sf_private_tag* flac_ = nullptr;
  std::string flacError_;
};

}  // namespace modplay
