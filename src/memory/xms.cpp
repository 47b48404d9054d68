#include "memory/xms.h"

// Placeholder operations until the XMS pattern store lands: no XMS driver is used.
namespace memory {

std::uint16_t InstallXmsStore() { return 1; }
void ReleaseXmsStore() {}

}  // namespace memory
