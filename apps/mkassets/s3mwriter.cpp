/*
 * Builds the module in one growing byte vector. WriteS3m lays down the fixed header, the order
 * list, zeroed pointer tables and the pan table, then empty instrument headers, the packed
 * patterns and the sample data. Pointers and header fields are filled in by index once the block
 * they describe has its place. Pointers count 16-byte paragraphs, so the vector is aligned before
 * each block that a pointer names. PackPattern encodes the cells and leaves their effects to
 * ConvertEffect; input that cannot be expressed throws, so no partial file is returned.
 */
#include "s3mwriter.h"

#include <algorithm>
#include <stdexcept>

namespace mkassets {
namespace {

// Channel settings and pans in the order of the score's channels: left, right, right,
// left — the placement a four-channel MOD gets.
constexpr uint8_t kChannelSettings[kChannels] = {0, 8, 9, 1};
// Written with 0x20 added, which marks the entry as a valid pan: 3 becomes 0x23, 12 becomes 0x2C.
constexpr uint8_t kChannelPans[kChannels] = {3, 12, 12, 3};

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  Put16(out, at, value & 0xFFFF);
  Put16(out, at + 2, value >> 16);
}

// Writes no terminator: a shorter text leaves the rest of the field as it was, which is zero in
// the freshly grown headers.
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size) {
  for (size_t i = 0; i < size && i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

// Rounds up and leaves a multiple alone: 97 bytes grow to 112, 96 stay 96.
void AlignTo16(std::vector<uint8_t>& out) { out.resize((out.size() + 15) / 16 * 16, 0); }

// The largest offset that fits is 0xFFFF * 16 = 1048560 bytes; an unaligned offset throws too,
// since the division would lose its remainder.
uint16_t Paragraph(size_t offset) {
  if (offset % 16 != 0 || offset / 16 > 0xFFFF) throw std::invalid_argument("S3M file too large");
  return static_cast<uint16_t>(offset / 16);
}

struct Command {
  uint8_t command = 0;  // 1 = A .. 26 = Z, 0 = none
  uint8_t info = 0;
};

constexpr uint8_t Letter(char c) { return static_cast<uint8_t>(c - 'A' + 1); }

// Set-volume has no case here and would throw, so PackPattern must take it out first. An arpeggio
// with parameter 0 yields the empty command.
Command ConvertEffect(const Cell& cell) {
  const uint8_t p = cell.param, x = p >> 4, y = p & 15;
  switch (cell.effect) {
    case kArpeggio: return p == 0 ? Command{} : Command{Letter('J'), p};
    case kPortaUp:
    case kPortaDown:
      // E/F with a high nibble of E or F would be fine slides in S3M.
      if (p == 0 || p >= 0xE0) throw std::invalid_argument("portamento parameter");
      return {Letter(cell.effect == kPortaUp ? 'F' : 'E'), p};
    case kTonePorta: return {Letter('G'), p};
    case kVibrato: return {Letter('H'), p};
    case kSampleOffset: return {Letter('O'), p};
    case kVolumeSlide:
      // Dx0 slides up, D0y down; with both set (or an F nibble) S3M would do something else.
      if ((x != 0) == (y != 0) || x == 15 || y == 15) throw std::invalid_argument("volume slide");
      // Exactly one nibble is set here, and it is below 15: 0x40 and 0x04 arrive, while 0x00, 0x44
      // and 0xF0 have thrown.
      return {Letter('D'), p};
    case kPositionJump: return {Letter('B'), p};
    case kPatternBreak: return {Letter('C'), p};
    // One MOD effect splits into two S3M commands: 6 becomes A06 (ticks per row), 125 becomes T7D
    // (tempo).
    case kSpeed: return p < 32 ? Command{Letter('A'), p} : Command{Letter('T'), p};
    case kExtended:
      // Note cut and note delay carry the same high nibble in S3M's S command, so the parameter is
      // copied unchanged.
      if (x == 0xC || x == 0xD) return {Letter('S'), p};
      throw std::invalid_argument("extended effect");
    default: throw std::invalid_argument("effect without S3M equivalent");
  }
}

// One pattern in the packed form: per row the channels that carry something, then a zero.
std::vector<uint8_t> PackPattern(const Pattern& pattern) {
  std::vector<uint8_t> out(2, 0);
  for (const auto& row : pattern.rows) {
    for (uint8_t ch = 0; ch < kChannels; ++ch) {
      const Cell& cell = row[ch];
      const bool hasNote = cell.note != kNoNote || cell.instrument != 0;
      const bool hasVolume = cell.effect == kSetVolume;
      const Command command = hasVolume ? Command{} : ConvertEffect(cell);
      // An empty cell on channel 0 would otherwise write a zero byte, which a reader takes as the
      // end of the row.
      if (!hasNote && !hasVolume && command.command == 0) continue;
      // The low bits hold the channel, the high bits say which fields follow. A note with a
      // command on channel 2 gives 0xA2, then note, instrument, command and info.
      out.push_back(static_cast<uint8_t>(ch | (hasNote ? 0x20 : 0) | (hasVolume ? 0x40 : 0) |
                                         (command.command != 0 ? 0x80 : 0)));
      if (hasNote) {
        out.push_back(cell.note);
        out.push_back(cell.instrument);
      }
      if (hasVolume) out.push_back(std::min<uint8_t>(cell.param, 64));
      if (command.command != 0) {
        out.push_back(command.command);
        out.push_back(command.info);
      }
    }
    out.push_back(0);
  }
  Put16(out, 0, static_cast<uint32_t>(out.size()));  // the count includes its own two bytes
  return out;
}

}  // namespace

std::vector<uint8_t> WriteS3m(const Score& score) {
  // Four orders and five both give 6, so one or two end marks follow the real entries.
  const size_t ordNum = (score.orders.size() + 2) / 2 * 2;  // room for the end mark, even
  const size_t insNum = score.instruments.size();
  const size_t patNum = score.patterns.size();
  if (insNum > 99 || patNum > 100 || ordNum > 256) throw std::invalid_argument("score does not fit an S3M");

  std::vector<uint8_t> out(0x60, 0);
  PutText(out, 0, score.title, 27);
  out[0x1C] = 0x1A;
  out[0x1D] = 16;  // module type: ST3
  Put16(out, 0x20, static_cast<uint32_t>(ordNum));
  Put16(out, 0x22, static_cast<uint32_t>(insNum));
  Put16(out, 0x24, static_cast<uint32_t>(patNum));
  Put16(out, 0x28, 0x1320);  // made as by Scream Tracker 3.20
  Put16(out, 0x2A, 2);       // unsigned samples
  out[0x2C] = 'S', out[0x2D] = 'C', out[0x2E] = 'R', out[0x2F] = 'M';
  out[0x30] = 64;              // global volume
  out[0x31] = score.speed;
  out[0x32] = score.tempo;
  out[0x33] = 0x80 | 48;       // stereo, master volume 48
  out[0x35] = 0xFC;            // a pan table follows the parapointers
  for (size_t c = 0; c < 32; ++c) out[0x40 + c] = c < kChannels ? kChannelSettings[c] : 255;

  for (size_t i = 0; i < ordNum; ++i) {
    // With at most 100 patterns, a valid entry is at most 99 and cannot be mistaken for the end
    // mark 255.
    if (i < score.orders.size() && score.orders[i] >= patNum) throw std::invalid_argument("order names no pattern");
    out.push_back(i < score.orders.size() ? score.orders[i] : 255);
  }
  const size_t insPointers = out.size();
  const size_t patPointers = insPointers + insNum * 2;
  out.resize(patPointers + patNum * 2, 0);
  for (size_t c = 0; c < 32; ++c) out.push_back(c < kChannels ? 0x20 | kChannelPans[c] : 0);
  AlignTo16(out);

  // The headers are reserved now but filled in after the patterns, when the place of each sample
  // is known. At 80 bytes apiece they keep the vector aligned without padding.
  std::vector<size_t> headerAt(insNum);
  for (size_t i = 0; i < insNum; ++i) {
    headerAt[i] = out.size();
    Put16(out, insPointers + i * 2, Paragraph(out.size()));
    out.resize(out.size() + 80, 0);
  }
  for (size_t i = 0; i < patNum; ++i) {
    Put16(out, patPointers + i * 2, Paragraph(out.size()));
    const std::vector<uint8_t> packed = PackPattern(score.patterns[i]);
    out.insert(out.end(), packed.begin(), packed.end());
    AlignTo16(out);
  }
  for (size_t i = 0; i < insNum; ++i) {
    const Sample& s = score.instruments[i];
    // The loop end is exclusive and may equal the data size: the lead loops from 770 for 2048
    // bytes and ends at 2818, its full length.
    if (s.loopLength > 0 && s.loopStart + s.loopLength > s.data.size()) throw std::invalid_argument("loop");
    const size_t at = headerAt[i];
    const uint32_t para = Paragraph(out.size());
    out[at] = 1;  // a sampled instrument
    PutText(out, at + 1, s.name.substr(0, 8), 12);
    // The paragraph is stored high byte first, then the low 16 bits. Paragraph's limit keeps this
    // byte at 0.
    out[at + 0x0D] = static_cast<uint8_t>(para >> 16);
    Put16(out, at + 0x0E, para & 0xFFFF);
    Put32(out, at + 0x10, static_cast<uint32_t>(s.data.size()));
    Put32(out, at + 0x14, s.loopLength > 0 ? s.loopStart : 0);
    Put32(out, at + 0x18, s.loopLength > 0 ? s.loopStart + s.loopLength : 0);
    out[at + 0x1C] = std::min<uint8_t>(s.volume, 64);
    out[at + 0x1F] = s.loopLength > 0 ? 1 : 0;
    // The C-4 rate, the same 8363 Hz that NoteRate in synth.cpp is based on; another value here
    // would detune the instruments.
    Put32(out, at + 0x20, 8363);
    PutText(out, at + 0x30, s.name, 27);
    out[at + 0x4C] = 'S', out[at + 0x4D] = 'C', out[at + 0x4E] = 'R', out[at + 0x4F] = 'S';
    // Flipping the top bit turns signed into unsigned: -128 becomes 0, 0 becomes 128, 127 becomes
    // 255.
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(v) ^ 0x80));
    AlignTo16(out);
  }
  return out;
}

}  // namespace mkassets
