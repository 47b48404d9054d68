// The converter for any rates in the web page, which has no libsoxr: the host's
// windowed sinc.
#include "host/anyrateconverter.h"
#include "host/sinc.h"

namespace host {

struct AnyRateConverter::Engine {
  SincConverter sinc;
};

AnyRateConverter::AnyRateConverter(double inRate, double outRate)
    : engine_(std::make_unique<Engine>(Engine{SincConverter(inRate, outRate)})) {}

AnyRateConverter::~AnyRateConverter() = default;

void AnyRateConverter::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  engine_->sinc.Put(stereo, frames, out);
}

void AnyRateConverter::Drain(std::vector<float>& out) { engine_->sinc.Drain(out); }

}  // namespace host
