/*
 * Picks one of three paths when constructed and sends every later Put and Drain down it: a plain
 * copy, the fixed-ratio converter or the any-rate one.
 */
#include "host/resampler.h"

#include <cmath>

#include "host/anyrateconverter.h"
#include "host/ratioconverter.h"

namespace host {

// The tolerance scales with b, so the order matters slightly: against 44,100 it is 44.1 Hz.
bool SameRate(double a, double b) { return std::fabs(a - b) <= kSameRateTolerance * b; }

struct Resampler::Converter {
  std::unique_ptr<RatioConverter> ratio;
  std::unique_ptr<AnyRateConverter> any;
};

Resampler::Resampler(double inRate, double outRate) {
  if (SameRate(inRate, outRate)) return;
  converter_ = std::make_unique<Converter>();
  int up = 0, down = 0;
  if (RatioConverter::Find(inRate, outRate, up, down)) {
    converter_->ratio = std::make_unique<RatioConverter>(inRate, outRate, up, down);
  } else {
    converter_->any = std::make_unique<AnyRateConverter>(inRate, outRate);
  }
}

// Defaulted here because unique_ptr needs the complete Converter to delete it.
Resampler::~Resampler() = default;

void Resampler::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  if (converter_ == nullptr) {
    out.insert(out.end(), stereo, stereo + frames * 2);
  } else if (converter_->ratio != nullptr) {
    converter_->ratio->Put(stereo, frames, out);
  } else {
    converter_->any->Put(stereo, frames, out);
  }
}

void Resampler::Drain(std::vector<float>& out) {
  // The plain copy holds nothing back.
  if (converter_ == nullptr) return;
  if (converter_->ratio != nullptr) {
    converter_->ratio->Drain(out);
  } else {
    converter_->any->Drain(out);
  }
}

}  // namespace host
