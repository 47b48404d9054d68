// Integrated loudness (ITU-R BS.1770: K-weighting, 400 ms blocks every 100 ms, the
// absolute gate at -70 LUFS and the relative one 10 LU below), for comparing renders'
// levels. A mono sound counts as heard on both speakers (dual mono, 3 dB above one).
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

namespace modplaytest {

// One biquad section, direct form I.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The K-weighting at `rate`: the head's high shelf (+4 dB above about 1.7 kHz), then the
// high-pass at about 38 Hz, by the bilinear transform of the standard's analogue design.
inline std::vector<Biquad> KWeighting(double rate) {
  const double pi = 3.14159265358979323846;
  double k = std::tan(pi * 1681.974450955533 / rate);
  const double q1 = 0.7071752369554196;
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1.0 + k / q1 + k * k;
  Biquad shelf{(vh + vb * k / q1 + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q1 + k * k) / a0,
               2.0 * (k * k - 1.0) / a0, (1.0 - k / q1 + k * k) / a0};
  k = std::tan(pi * 38.13547087602444 / rate);
  const double q2 = 0.5003270373238773;
  a0 = 1.0 + k / q2 + k * k;
  Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q2 + k * k) / a0};
  return {shelf, highPass};
}

// `samples`: interleaved, 1.0 full scale, `channels` 1 or 2. Returns LUFS (-inf for silence).
inline double IntegratedLoudness(const std::vector<float>& samples, int channels, double rate) {
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  std::vector<double> power(frames, 0.0);  // the K-weighted power of each frame, channels summed
  for (int c = 0; c < channels; ++c) {
    std::vector<Biquad> filter = KWeighting(rate);
    for (std::size_t i = 0; i < frames; ++i) {
      double x = samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
      for (Biquad& b : filter) x = b(x);
      power[i] += x * x * (channels == 1 ? 2.0 : 1.0);
    }
  }
  const auto block = static_cast<std::size_t>(std::llround(0.4 * rate));
  const auto step = static_cast<std::size_t>(std::llround(0.1 * rate));
  std::vector<double> blocks;
  double sum = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    sum += power[i];
    if (i >= block) sum -= power[i - block];
    if (i + 1 >= block && (i + 1 - block) % step == 0) blocks.push_back(sum / static_cast<double>(block));
  }
  auto lufs = [](double p) { return -0.691 + 10.0 * std::log10(p); };
  auto gatedMean = [&](double gate) {
    double total = 0;
    int n = 0;
    for (double p : blocks) {
      if (lufs(p) > gate) {
        total += p;
        ++n;
      }
    }
    return n > 0 ? total / n : 0.0;
  };
  const double absolute = gatedMean(-70.0);
  if (absolute <= 0) return -INFINITY;
  return lufs(gatedMean(lufs(absolute) - 10.0));
}

}  // namespace modplaytest
