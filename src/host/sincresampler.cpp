// Resampler in the web page, which has no libsoxr: the host's windowed-sinc converter.
#include "host/resampler.h"
#include "host/sinc.h"

namespace host {

struct Resampler::Converter {
  SincConverter sinc;
};

Resampler::Resampler(double inRate, double outRate) : inRate_(inRate), outRate_(outRate) {
  if (!SameRate(inRate, outRate)) converter_ = std::make_unique<Converter>(Converter{SincConverter(inRate, outRate)});
}

Resampler::~Resampler() = default;

void Resampler::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  if (converter_ == nullptr) {
    out.insert(out.end(), stereo, stereo + frames * 2);
    return;
  }
  converter_->sinc.Put(stereo, frames, out);
}

void Resampler::Drain(std::vector<float>& out) {
  if (converter_ != nullptr) converter_->sinc.Drain(out);
}

}  // namespace host
