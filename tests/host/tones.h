// Tones through the rate converters: a stereo sine, a conversion in the uneven pieces
// that blocks come in, and the level of a tone in what comes out.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tones {

constexpr double kPi = 3.14159265358979323846;

// The GF1's output rate with `voices` active voices.
inline double CardRate(int voices) { return 1e15 / (voices * 1619695497.0); }

// `frames` stereo frames of a sine of amplitude 0.5, the right channel the left inverted.
inline std::vector<float> Sine(double hz, double rate, std::size_t frames) {
  std::vector<float> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
    s[2 * i + 1] = -s[2 * i];
  }
  return s;
}

// Puts the input through `converter` in uneven pieces, as blocks come, then drains it.
template <class Converter>
std::vector<float> ConvertInPieces(Converter& converter, const std::vector<float>& in) {
  std::vector<float> out;
  std::size_t at = 0, piece = 1;
  while (at < in.size() / 2) {
    const std::size_t n = std::min(piece, in.size() / 2 - at);
    converter.Put(in.data() + at * 2, n, out);
    at += n;
    piece = piece * 3 % 1031 + 1;
  }
  converter.Drain(out);
  return out;
}

// The level in dB against `amplitude` of `hz` in the left channel of `s`, away from both
// ends, through a Blackman-Harris window (a strong tone elsewhere leaks below -120 dB).
inline double LevelDb(const std::vector<float>& s, double hz, double rate, double amplitude = 0.5) {
  const std::size_t frames = s.size() / 2, from = frames / 4, to = frames * 3 / 4;
  double re = 0, im = 0, weight = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double a = 2 * kPi * hz * static_cast<double>(i) / rate;
    const double x = 2 * kPi * static_cast<double>(i - from) / static_cast<double>(to - from);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    re += w * s[2 * i] * std::cos(a);
    im += w * s[2 * i] * std::sin(a);
    weight += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / weight / amplitude + 1e-30);
}

}  // namespace tones
