// Resampler in the web page, which has no libsoxr: the host's windowed-sinc converter, and
// for rates in a ratio of small whole numbers the fixed-ratio one, as natively.
#include <memory>

#include "host/ratioconverter.h"
#include "host/resampler.h"
#include "host/sinc.h"

namespace host {

struct Resampler::Converter {
  std::unique_ptr<RatioConverter> ratio;
  std::unique_ptr<SincConverter> sinc;
};

Resampler::Resampler(double inRate, double outRate) : inRate_(inRate), outRate_(outRate) {
  if (SameRate(inRate, outRate)) return;
  converter_ = std::make_unique<Converter>();
  int up = 0, down = 0;
  if (RatioConverter::Find(inRate, outRate, up, down)) {
    converter_->ratio = std::make_unique<RatioConverter>(inRate, outRate, up, down);
  } else {
    converter_->sinc = std::make_unique<SincConverter>(inRate, outRate);
  }
}

Resampler::~Resampler() = default;

void Resampler::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  if (converter_ == nullptr) {
    out.insert(out.end(), stereo, stereo + frames * 2);
    return;
  }
  if (converter_->ratio != nullptr) {
    converter_->ratio->Put(stereo, frames, out);
  } else {
    converter_->sinc->Put(stereo, frames, out);
  }
}

void Resampler::Drain(std::vector<float>& out) {
  if (converter_ == nullptr) return;
  if (converter_->ratio != nullptr) {
    converter_->ratio->Drain(out);
  } else {
    converter_->sinc->Drain(out);
  }
}

}  // namespace host
