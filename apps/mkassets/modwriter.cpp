/*
 * Serialises a score into one byte vector in two phases. WriteMod first checks the limits of the
 * format and fills a zeroed fixed-size header in place through PutBig16 and PutText, then appends
 * four bytes per cell and finally the raw sample data in instrument order. AmigaPeriod turns each
 * written note into a period, and its std::out_of_range passes through WriteMod to the caller.
 */
#include "modwriter.h"

#include <algorithm>
#include <stdexcept>

namespace mkassets {
namespace {

constexpr uint16_t kPeriods[60] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};

void PutBig16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size) {
  for (size_t i = 0; i < size && i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

uint16_t AmigaPeriod(uint8_t note) {
  // Note 45h is octave 4, semitone 5: index (4 - 2) * 12 + 5 = 29, period 320.
  const int octave = note >> 4, semitone = note & 15;
  const int index = (octave - 2) * 12 + semitone;
  if (semitone > 11 || index < 0 || index >= 60) throw std::out_of_range("note outside the MOD range");
  return kPeriods[index];
}

std::vector<uint8_t> WriteMod(const Score& score) {
  if (score.instruments.size() > 31 || score.orders.empty() || score.orders.size() > 128 ||
      score.patterns.empty() || score.patterns.size() > 128) {
    throw std::invalid_argument("score does not fit a MOD");
  }
  // 20 title bytes, 31 * 30 for instruments, length, one more byte, 128 orders and the signature
  // make 1084. Unused slots and short texts stay zero.
  std::vector<uint8_t> out(1084, 0);
  PutText(out, 0, score.title, 20);
  for (size_t i = 0; i < score.instruments.size(); ++i) {
    const Sample& s = score.instruments[i];
    // Lengths and loop points are stored as 16-bit counts of two-byte words, hence even values and
    // at most 65535 * 2 bytes.
    if (s.data.size() % 2 != 0 || s.data.size() > 131070 || s.loopStart % 2 != 0 ||
        s.loopLength % 2 != 0 || s.loopStart + s.loopLength > s.data.size()) {
      throw std::invalid_argument("sample does not fit a MOD");
    }
    const size_t at = 20 + i * 30;
    PutText(out, at, s.name, 22);
    PutBig16(out, at + 22, static_cast<uint32_t>(s.data.size() / 2));
    out[at + 24] = 0;  // finetune
    out[at + 25] = std::min<uint8_t>(s.volume, 64);
    PutBig16(out, at + 26, s.loopLength > 0 ? s.loopStart / 2 : 0);
    // An unlooped sample is written as a loop of one word at 0.
    PutBig16(out, at + 28, s.loopLength > 0 ? s.loopLength / 2 : 1);
  }
  out[950] = static_cast<uint8_t>(score.orders.size());
  out[951] = 127;
  for (size_t i = 0; i < score.orders.size(); ++i) {
    if (score.orders[i] >= score.patterns.size()) throw std::invalid_argument("order names no pattern");
    out[952 + i] = score.orders[i];
  }
  out[1080] = 'M', out[1081] = '.', out[1082] = 'K', out[1083] = '.';

  for (const Pattern& pattern : score.patterns) {
    for (const auto& row : pattern.rows) {
      for (const Cell& cell : row) {
        const uint16_t period = cell.note == kNoNote ? 0 : AmigaPeriod(cell.note);
        // The instrument number is split: its high nibble shares this byte with the period's top
        // bits, its low nibble goes beside the effect.
        out.push_back(static_cast<uint8_t>((cell.instrument & 0xF0) | (period >> 8)));
        out.push_back(static_cast<uint8_t>(period));
        out.push_back(static_cast<uint8_t>(((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F)));
        out.push_back(cell.param);
      }
    }
  }
  for (const Sample& s : score.instruments) {
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

}  // namespace mkassets
