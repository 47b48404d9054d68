// The converter for any rates in the native builds: libsoxr at its high quality, on one
// thread, so that the output depends only on the input.
#include <soxr.h>

#include <cstdio>
#include <cstdlib>

#include "host/anyrateconverter.h"

namespace host {

struct AnyRateConverter::Engine {
  double inRate;
  double outRate;
  soxr_t soxr = nullptr;
  std::vector<float> buffer;
  ~Engine() {
    if (soxr != nullptr) soxr_delete(soxr);
  }
};

AnyRateConverter::AnyRateConverter(double inRate, double outRate) : engine_(std::make_unique<Engine>()) {
  engine_->inRate = inRate;
  engine_->outRate = outRate;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  engine_->soxr = soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime);
  if (error != nullptr) {
    // Only bad arguments make it fail; the rates here are a card's and a device's.
    std::fprintf(stderr, "resampler: %s\n", error);
    std::abort();
  }
}

AnyRateConverter::~AnyRateConverter() = default;

void AnyRateConverter::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  // Room for the output this input gives and some of what was held back before; the
  // converter takes input only as far as its output has room.
  const auto room = static_cast<std::size_t>(static_cast<double>(frames) * engine_->outRate / engine_->inRate) + 1024;
  std::vector<float>& buffer = engine_->buffer;
  buffer.resize(room * 2);
  while (frames > 0) {
    std::size_t used = 0, made = 0;
    soxr_process(engine_->soxr, stereo, frames, &used, buffer.data(), room, &made);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made * 2));
    if (used == 0 && made == 0) break;
    stereo += used * 2;
    frames -= used;
  }
}

void AnyRateConverter::Drain(std::vector<float>& out) {
  std::vector<float>& buffer = engine_->buffer;
  buffer.resize(4096 * 2);
  for (;;) {
    std::size_t made = 0;
    soxr_process(engine_->soxr, nullptr, 0, nullptr, buffer.data(), 4096, &made);
    if (made == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made * 2));
  }
}

}  // namespace host
