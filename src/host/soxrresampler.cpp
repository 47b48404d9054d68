// Resampler through libsoxr, in the native builds; rates in a ratio of small whole
// numbers (the UltraSound's above 14 voices) through the host's fixed-ratio converter.
#include <soxr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/ratioconverter.h"
#include "host/resampler.h"

namespace host {

struct Resampler::Converter {
  std::unique_ptr<RatioConverter> ratio;
  soxr_t soxr = nullptr;
  std::vector<float> buffer;
  ~Converter() {
    if (soxr != nullptr) soxr_delete(soxr);
  }
};

Resampler::Resampler(double inRate, double outRate) : inRate_(inRate), outRate_(outRate) {
  if (SameRate(inRate, outRate)) return;
  int up = 0, down = 0;
  if (RatioConverter::Find(inRate, outRate, up, down)) {
    converter_ = std::make_unique<Converter>();
    converter_->ratio = std::make_unique<RatioConverter>(inRate, outRate, up, down);
    return;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  converter_ = std::make_unique<Converter>();
  converter_->soxr = soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime);
  if (error != nullptr) {
    // Only bad arguments make it fail; the rates here are a card's and a device's.
    std::fprintf(stderr, "resampler: %s\n", error);
    std::abort();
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
    return;
  }
  // Room for the output this input gives and some of what was held back before; the
  // converter takes input only as far as its output has room.
  const auto room = static_cast<std::size_t>(static_cast<double>(frames) * outRate_ / inRate_) + 1024;
  std::vector<float>& buffer = converter_->buffer;
  buffer.resize(room * 2);
  while (frames > 0) {
    std::size_t used = 0, made = 0;
    soxr_process(converter_->soxr, stereo, frames, &used, buffer.data(), room, &made);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made * 2));
    if (used == 0 && made == 0) break;
    stereo += used * 2;
    frames -= used;
  }
}

void Resampler::Drain(std::vector<float>& out) {
  if (converter_ == nullptr) return;
  if (converter_->ratio != nullptr) {
    converter_->ratio->Drain(out);
    return;
  }
  std::vector<float>& buffer = converter_->buffer;
  buffer.resize(4096 * 2);
  for (;;) {
    std::size_t made = 0;
    soxr_process(converter_->soxr, nullptr, 0, nullptr, buffer.data(), 4096, &made);
    if (made == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made * 2));
  }
}

}  // namespace host
