// Expanded-memory services over INT 67h; every call leaves the manager's status here.
#pragma once
#include <cstdint>

namespace memory {

extern std::uint8_t emsStatus;

std::uint16_t EmsAllocate(std::uint16_t pages);
std::uint16_t EmsReallocate(std::uint16_t handle, std::uint16_t pages);
void EmsMap(std::uint16_t handle, std::uint16_t logicalPage, std::uint8_t physicalPage);
std::uint16_t EmsPageFrame();
void EmsFree(std::uint16_t handle);
void EmsSaveMap(std::uint16_t handle);
void EmsRestoreMap(std::uint16_t handle);

}  // namespace memory
