/*
 * Defines the pattern store's table, all null until a backend fills it.
 */
#include "hooks/patternstore.h"

namespace hooks {

PatternStore patternStore{};
std::uint16_t patternSize = 0;

}  // namespace hooks
