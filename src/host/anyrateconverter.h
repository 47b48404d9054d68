// The build's converter for rates that are not in a ratio of small whole numbers: libsoxr
// at its high quality, one thread, natively (host/soxrresampler.cpp); the host's own
// windowed sinc (host/sinc.h) in the web page, which has no libsoxr (host/sincresampler.cpp).
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace host {

class AnyRateConverter {
 public:
  AnyRateConverter(double inRate, double outRate);
  ~AnyRateConverter();
  AnyRateConverter(const AnyRateConverter&) = delete;
  AnyRateConverter& operator=(const AnyRateConverter&) = delete;

  // Takes `frames` stereo frames and appends the output frames they complete.
  void Put(const float* stereo, std::size_t frames, std::vector<float>& out);
  // Appends the rest.
  void Drain(std::vector<float>& out);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace host
