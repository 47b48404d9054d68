/*
 * Computes one filter weight per call, scaled by a window peak that the constructor works out
 * once.
 */
#include "host/kaiser.h"

#include <cmath>

namespace host {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-14 * sum) break;
  }
  return sum;
}

KaiserSinc::KaiserSinc(int half, double cutoff, double beta)
    : half_(half), cutoff_(cutoff), beta_(beta), window_(BesselI0(beta)) {}

double KaiserSinc::operator()(double x) const {
  const double r = x / half_;
  // Keeps the square root's argument positive: at |x| = half_ the weight is already 0.
  const double w = std::fabs(r) < 1 ? BesselI0(beta_ * std::sqrt(1 - r * r)) / window_ : 0;
  const double u = cutoff_ * x;
  // The limit at 0, where the quotient would be 0/0.
  const double sinc = u == 0 ? 1 : std::sin(kPi * u) / (kPi * u);
  return cutoff_ * sinc * w;
}

}  // namespace host
