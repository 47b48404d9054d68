// The Kaiser-windowed sinc both of the host's own rate converters tabulate.
#pragma once

namespace host {

// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x);

// A low-pass as a sinc with its cut-off at `cutoff` of the Nyquist frequency, under a
// Kaiser window of shape `beta` reaching `half` frames either side.
class KaiserSinc {
 public:
  KaiserSinc(int half, double cutoff, double beta);

  // The weight of an input frame `x` frames from the output's position (zero beyond the
  // window).
  double operator()(double x) const;

 private:
  int half_;
  double cutoff_;
  double beta_;
  double window_;  // BesselI0(beta_): the window's peak
};

}  // namespace host
