/*
 * Forgets the pattern store without freeing its memory and zeroes emsStatus.
 */
#include "memory/reset.h"

#include "memory/ems.h"
#include "memory/xmsstore.h"

namespace memory {

void ResetMemoryServices() {
  ResetXmsStore();
  emsStatus = 0;
}

}  // namespace memory
