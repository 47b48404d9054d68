#include "host/resampler.h"

#include <cmath>

namespace host {

bool SameRate(double a, double b) { return std::fabs(a - b) <= kSameRateTolerance * b; }

}  // namespace host
