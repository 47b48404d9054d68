#include "host/live.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace host {
namespace {

// Whether the file at `path` holds every byte its ELF headers say that the loader maps: a
// module cut short would be mapped past its end, and the first touch of a missing page
// ends the process (SIGBUS) inside dlopen. Says why not in `whyNot`.
bool WholeModule(const std::string& path, std::string& whyNot) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    whyNot = "cannot load " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  Elf64_Ehdr header{};
  // Anything that is no 64-bit ELF file dlopen reads without mapping it, and says what it is.
  if (fstat(fd, &st) != 0 || pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    close(fd);
    return true;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t needed = header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  for (unsigned i = 0; needed <= size && i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (pread(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment)) !=
        static_cast<ssize_t>(sizeof segment)) {
      break;
    }
    if (segment.p_type == PT_LOAD) needed = std::max<std::uint64_t>(needed, segment.p_offset + segment.p_filesz);
  }
  close(fd);
  if (size < needed) {
    whyNot = path + " is damaged: cut short at " + std::to_string(size) + " of the " + std::to_string(needed) +
             " bytes it maps";
    return false;
  }
  return true;
}

// The module's entry `name`, the module loaded on first use from the executable's folder.
void* Entry(const char* name, std::string& whyNot) {
  static void* module = nullptr;
  static std::string failure;
  if (module == nullptr && failure.empty()) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = kLiveModuleName;
    if (n > 0) {
      const std::string self(exe, static_cast<std::size_t>(n));
      path = self.substr(0, self.rfind('/') + 1) + kLiveModuleName;
    }
    // Every symbol is bound now, so that a module that does not fit fails here, not later.
    if (WholeModule(path, failure)) module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && failure.empty()) {
      const char* why = dlerror();
      failure = why != nullptr ? why : "cannot load " + path;
    }
  }
  if (module == nullptr) {
    whyNot = failure;
    return nullptr;
  }
  void* entry = dlsym(module, name);
  if (entry == nullptr) whyNot = std::string(kLiveModuleName) + " has no " + name;
  return entry;
}

}  // namespace

std::unique_ptr<LiveOutput> OpenWindow(const WindowSettings& settings, std::string& whyNot) {
  auto open = reinterpret_cast<OpenWindowEntry>(Entry(kOpenWindowEntry, whyNot));
  return std::unique_ptr<LiveOutput>(open != nullptr ? open(settings, whyNot) : nullptr);
}

std::unique_ptr<LiveAudio> OpenLiveAudio(double gainDb, std::string& whyNot) {
  auto open = reinterpret_cast<OpenLiveAudioEntry>(Entry(kOpenLiveAudioEntry, whyNot));
  return std::unique_ptr<LiveAudio>(open != nullptr ? open(gainDb, whyNot) : nullptr);
}

}  // namespace host
