#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"

namespace pc::dos {
namespace {

constexpr int kFirstFileHandle = 5;  // 0-4 are the standard devices
constexpr int kHandleCount = 20;

// A file open on the drive: its host descriptor (-1: the handle is free), the program's
// place in it, and a block of the file read ahead of that place. The loaders read a few
// bytes at a time and ask for their place after each read; served from the block, those
// cost one host read per block instead of two system calls each.
struct OpenFile {
  int fd = -1;
  std::uint64_t position = 0;
  std::uint64_t aheadAt = 0;          // the file offset of ahead[0]
  std::vector<std::uint8_t> ahead;    // the bytes from there, as the host file held them
};
constexpr std::size_t kReadAhead = 16 * 1024;

std::string drive = ".";
std::vector<std::pair<std::string, std::string>> environment;
std::array<OpenFile, kHandleCount> files;

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 7Fh can have, hence the
  // cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Finds a directory entry by its DOS name (names are case-insensitive on DOS).
bool FindEntry(const std::string& directory, const std::string& name, std::string& found) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  bool ok = false;
  std::string wanted = Upper(name);
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate == name) {
      found = candidate;
      ok = true;
      break;
    }
    // The first match that differs only in case is kept while the scan goes on, because an exact
    // match found later replaces it.
    if (!ok && Upper(candidate) == wanted) {
      found = candidate;
      ok = true;
    }
  }
  closedir(dir);
  return ok;
}

// Resolves a DOS path inside the drive's directory `root`. Components "." and ".." and
// drive letters are refused, so no name can reach outside it.
std::uint16_t Resolve(const std::string& root, std::string_view name, std::string& path) {
  // The drive prefix is dropped whatever its letter, and empty components are skipped below, so
  // "C:\DATA\A.TXT" and "data/a.txt" both start at `root`.
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else if (c == '\0') {
      break;
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.empty()) return kFileNotFound;
  path = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (parts[i] == "." || parts[i] == "..") return kPathNotFound;
    std::string found;
    // A missing directory gives 3 and a missing last component 2. FindEntry also fails when `path`
    // is a regular file, so "A.TXT\B" gives 2.
    if (!FindEntry(path, parts[i], found)) return last ? kFileNotFound : kPathNotFound;
    path += "/" + found;
  }
  return 0;
}

OpenFile* FileOf(std::uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kHandleCount || files[handle].fd < 0) return nullptr;
  return &files[handle];
}

// Reads up to `count` bytes at `offset` of the host file; the count read (0 at its end), or
// -1 on an error.
ssize_t ReadAt(int fd, std::uint8_t* out, std::size_t count, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

void Forget(OpenFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file = OpenFile{};
}

}  // namespace

std::uint16_t FindFile(const std::string& directory, std::string_view name) {
  std::string path;
  if (std::uint16_t error = Resolve(directory, name, path)) return error;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return kFileNotFound;
  return S_ISREG(info.st_mode) ? 0 : kAccessDenied;
}

std::uint16_t Open(std::string_view name, std::uint16_t& handle) {
  std::string path;
  if (std::uint16_t error = Resolve(drive, name, path)) return error;
  int slot = -1;
  for (int h = kFirstFileHandle; h < kHandleCount; ++h) {
    if (files[h].fd < 0) {
      slot = h;
      break;
    }
  }
  if (slot < 0) return kTooManyOpenFiles;
  // Only a regular file is a DOS file: a directory, a FIFO or a device is refused as DOS
  // refuses a directory. Opening without blocking and checking what was opened keeps a
  // FIFO from holding the machine, whatever the name meant a moment before.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kAccessDenied;
  }
  files[slot] = OpenFile{};
  files[slot].fd = fd;
  handle = static_cast<std::uint16_t>(slot);
  return 0;
}

std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const std::size_t want = count - done;
    if (file->position >= file->aheadAt && file->position < file->aheadAt + file->ahead.size()) {
      const auto from = static_cast<std::size_t>(file->position - file->aheadAt);
      const std::size_t n = std::min(want, file->ahead.size() - from);
      std::copy_n(file->ahead.data() + from, n, out + done);
      file->position += n;
      done = static_cast<std::uint16_t>(done + n);
      continue;
    }
    // A read as large as the block goes straight to the buffer.
    const bool direct = want >= kReadAhead;
    if (!direct) file->ahead.resize(kReadAhead);
    const ssize_t got = direct ? ReadAt(file->fd, out + done, want, file->position)
                               : ReadAt(file->fd, file->ahead.data(), kReadAhead, file->position);
    if (got < 0) {
      file->ahead.clear();
      return kAccessDenied;
    }
    if (direct) {
      if (got == 0) break;
      file->position += static_cast<std::uint64_t>(got);
      done = static_cast<std::uint16_t>(done + got);
      continue;
    }
    file->aheadAt = file->position;
    file->ahead.resize(static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return 0;
}

std::uint16_t Seek(std::uint16_t handle, std::int32_t offset, std::uint8_t whence, std::uint32_t& position) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  if (whence > kSeekEnd) return 1;  // invalid function
  std::int64_t from = 0;
  if (whence == kSeekCurrent) from = static_cast<std::int64_t>(file->position);
  if (whence == kSeekEnd) {
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) return 25;  // seek error
    from = info.st_size;
  }
  const std::int64_t at = from + offset;
  if (at < 0) return 25;
  file->position = static_cast<std::uint64_t>(at);
  position = static_cast<std::uint32_t>(at);
  return 0;
}

std::uint16_t Close(std::uint16_t handle) {
  OpenFile* file = FileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  Forget(*file);
  return 0;
}

std::string GetEnv(std::string_view name) {
  std::string wanted = Upper(name);
  for (const auto& [key, value] : environment) {
    // Only `name` was upper-cased, so a key stored with lower-case letters is never found. Of
    // duplicate keys the first wins.
    if (key == wanted) return value.substr(0, 255);
  }
  return {};
}

void WriteChar(char c) { con::Write(std::string_view(&c, 1)); }

void Int21(Regs& regs) {
  // On success AX is left alone; cases that return a value there set it after this call.
  auto fail = [&regs](std::uint16_t error) {
    regs.carry = error != 0;
    if (error != 0) regs.ax = error;
  };
  switch (regs.ah()) {
    case 0x02:
      WriteChar(static_cast<char>(regs.dl()));
      regs.set_al(regs.dl());
      break;
    case 0x3D: {
      std::string name;
      for (std::uint32_t a = Linear(FarPtr{regs.ds, regs.dx}); Peek8(a) != 0 && name.size() < 128; ++a) {
        name += static_cast<char>(Peek8(a));
      }
      std::uint16_t handle = 0;
      std::uint16_t error = Open(name, handle);
      fail(error);
      if (error == 0) regs.ax = handle;
      break;
    }
    case 0x3E:
      fail(Close(regs.bx));
      break;
    case 0x3F: {
      std::uint16_t done = 0;
      std::uint32_t at = Linear(FarPtr{regs.ds, regs.dx});
      std::uint16_t count = regs.cx;
      // The transfer is cut to end at kMemorySize: with 16 bytes left, a request for 100 becomes
      // 16.
      if (at + count > kMemorySize) count = static_cast<std::uint16_t>(kMemorySize - at);
      // Window by window where the buffer lies in the EMS frame.
      std::uint16_t error = 0;
      while (error == 0 && done < count) {
        const auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, ReachOf(at + done)));
        std::uint16_t got = 0;
        error = Read(regs.bx, PhysPtr(at + done), piece, got);
        done = static_cast<std::uint16_t>(done + got);
        // A short piece means the file ended or the read failed; asking for the next window would
        // be pointless.
        if (got < piece) break;
      }
      fail(error);
      if (error == 0) regs.ax = done;
      break;
    }
    case 0x42: {
      std::uint32_t position = 0;
      // CX is the high half, and the result is signed: CX=FFFFh, DX=FFF0h is -16, which with AL=2
      // lands 16 bytes before the end.
      auto offset = static_cast<std::int32_t>((std::uint32_t{regs.cx} << 16) | regs.dx);
      std::uint16_t error = Seek(regs.bx, offset, regs.al(), position);
      fail(error);
      if (error == 0) {
        // The new position goes back in DX:AX, so 12345h gives DX=1 and AX=2345h.
        regs.ax = static_cast<std::uint16_t>(position);
        regs.dx = static_cast<std::uint16_t>(position >> 16);
      }
      break;
    }
    case 0x4C:
      // No break follows, so this case relies on Halt not returning; control would otherwise run
      // into the default.
      rt::Halt(regs.al());
    default:
      regs.carry = true;
      regs.ax = 1;  // invalid function
      break;
  }
}

void ResetDos(std::string directory, std::vector<std::pair<std::string, std::string>> env) {
  for (OpenFile& file : files) Forget(file);
  drive = directory.empty() ? "." : std::move(directory);
  environment = std::move(env);
  SetVector(0x21, Int21);
}

}  // namespace pc::dos
