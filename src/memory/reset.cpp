/*
 * Puts the memory services' globals back to their start values, calling no driver.
 */
#include "memory/reset.h"

#include "memory/ems.h"
#include "memory/xms.h"

namespace memory {

void ResetMemory() {
  ResetXmsStore();
  emsStatus = 0;
}

}  // namespace memory
