#include "host/live.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace host {
namespace {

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
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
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
