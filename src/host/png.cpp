#include "host/png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kColourTypePalette = 3;
constexpr std::uint8_t kFilterNone = 0;
// The fastest of zlib's levels: frames differ little in size between levels, a lot in time.
constexpr int kLevel = 1;

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Starts a chunk: its length and type; EndChunk adds the CRC over type and data.
std::size_t BeginChunk(std::vector<std::uint8_t>& out, std::uint32_t length, const char* type) {
  PutBig32(out, length);
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  return at;
}

void EndChunk(std::vector<std::uint8_t>& out, std::size_t typeAt) {
  const auto crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

struct PngWriter::Compressor {
  z_stream stream{};
  bool ready = false;
  Compressor() { ready = deflateInit(&stream, kLevel) == Z_OK; }
  ~Compressor() {
    if (ready) deflateEnd(&stream);
  }
};

PngWriter::PngWriter() : compressor_(std::make_unique<Compressor>()) {}

PngWriter::~PngWriter() = default;

bool PngWriter::Write(const std::string& path, const std::vector<std::uint8_t>& indices, int width, int height,
                      const std::array<std::uint32_t, 256>& palette, std::string& error, int across, int down) {
  if (width <= 0 || height <= 0 || across < 1 || down < 1 || indices.size() < static_cast<std::size_t>(width) * height) {
    error = "no frame to write to " + path;
    return false;
  }
  if (!compressor_->ready) {
    error = "zlib could not start for " + path;
    return false;
  }
  // The palette up to the highest entry used.
  int colours = 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) colours = std::max(colours, indices[i] + 1);

  // The rows as the file holds them, each behind its filter byte; a repeated row is the
  // one above again.
  const auto w = static_cast<std::size_t>(width);
  const std::size_t stride = w * static_cast<std::size_t>(across) + 1;
  rows_.resize(stride * static_cast<std::size_t>(height) * static_cast<std::size_t>(down));
  std::uint8_t* out = rows_.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = &indices[w * static_cast<std::size_t>(y)];
    out[0] = kFilterNone;
    if (across == 1) {
      std::memcpy(out + 1, from, w);
    } else if (across == 2) {
      for (std::size_t x = 0; x < w; ++x) out[1 + 2 * x] = out[2 + 2 * x] = from[x];
    } else {
      for (std::size_t x = 0; x < w; ++x) std::memset(out + 1 + x * static_cast<std::size_t>(across), from[x], static_cast<std::size_t>(across));
    }
    for (int r = 1; r < down; ++r) std::memcpy(out + stride * static_cast<std::size_t>(r), out, stride);
    out += stride * static_cast<std::size_t>(down);
  }

  file_.assign(std::begin(kSignature), std::end(kSignature));
  std::size_t at = BeginChunk(file_, 13, "IHDR");
  PutBig32(file_, static_cast<std::uint32_t>(width * across));
  PutBig32(file_, static_cast<std::uint32_t>(height * down));
  file_.insert(file_.end(), {8, kColourTypePalette, 0, 0, 0});  // depth, type, deflate, filters, no interlace
  EndChunk(file_, at);
  at = BeginChunk(file_, static_cast<std::uint32_t>(colours) * 3, "PLTE");
  for (int c = 0; c < colours; ++c) {
    file_.insert(file_.end(), {static_cast<std::uint8_t>(palette[c] >> 16), static_cast<std::uint8_t>(palette[c] >> 8),
                               static_cast<std::uint8_t>(palette[c])});
  }
  EndChunk(file_, at);

  // The compressed rows straight into the IDAT chunk, its length filled in after.
  z_stream& z = compressor_->stream;
  deflateReset(&z);
  const std::size_t lengthAt = file_.size();
  at = BeginChunk(file_, 0, "IDAT");
  const std::size_t dataAt = file_.size();
  file_.resize(dataAt + deflateBound(&z, static_cast<uLong>(rows_.size())));
  z.next_in = rows_.data();
  z.avail_in = static_cast<uInt>(rows_.size());
  z.next_out = file_.data() + dataAt;
  z.avail_out = static_cast<uInt>(file_.size() - dataAt);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
    error = "zlib could not compress " + path;
    return false;
  }
  file_.resize(dataAt + z.total_out);
  for (int i = 0; i < 4; ++i) file_[lengthAt + i] = static_cast<std::uint8_t>(z.total_out >> (24 - 8 * i));
  EndChunk(file_, at);
  at = BeginChunk(file_, 0, "IEND");
  EndChunk(file_, at);

  // A file of an earlier recording is written over and then cut to length: emptying it
  // first would make the file system write it out to disk at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  errno = 0;
  struct stat info {};
  bool written = WriteAll(fd, file_);
  if (written && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size > static_cast<off_t>(file_.size())) {
    written = ::ftruncate(fd, static_cast<off_t>(file_.size())) == 0;
  }
  const int why = errno;
  if (::close(fd) != 0 || !written) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : (why != 0 ? why : EIO));
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace host
