// The pattern store in extended memory.
#pragma once
#include <cstdint>

namespace memory {

std::uint16_t InstallXmsStore();
void ReleaseXmsStore();

}  // namespace memory
