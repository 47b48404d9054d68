// Small XM files built in memory, as FastTracker 2 writes them (version 1.04 unless a test
// asks for an older layout).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "module_fixture.h"

namespace fixture {

// Turns plain structs that describe a song into the bytes of an XM file, so a test sets just the
// fields it cares about and leaves the rest at working defaults. XmFile::Build joins the file
// header, the patterns packed by PackXm, the instrument headers and the sample data, in an order
// that depends on the version. Nothing is cached or changed by building, so a test can alter a
// field and build again. Override fields make a header disagree with the data that follows it.
// Ramp and OneSample supply the simplest sample and instrument.
struct XmSample {
  std::string name = "sample";
  std::vector<std::int16_t> points;  // 8-bit samples use -128..127
  bool sixteenBit = false;
  std::uint8_t loopType = 0;  // 0 none, 1 forward, 2 ping-pong
  std::uint32_t loopStart = 0;  // points
  std::uint32_t loopLength = 0;
  std::uint8_t volume = 64;
  std::int8_t finetune = 0;
  std::uint8_t pan = 128;
  std::int8_t relativeNote = 0;
  std::uint8_t reserved = 0;
  // Overrides the length in bytes that the header gives (damaged files).
  std::optional<std::uint32_t> headerBytes;
};

struct XmEnvelope {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> points;  // tick, value
  std::uint8_t flags = 0;  // 1 on, 2 sustain, 4 loop
  std::uint8_t sustain = 0;
  std::uint8_t loopStart = 0;
  std::uint8_t loopEnd = 0;
};

struct XmInstrument {
  std::string name = "instrument";
  std::vector<XmSample> samples;
  // All zeros by default, so every note plays the first sample until a test maps it elsewhere.
  std::array<std::uint8_t, 96> keymap{};  // sample index within the instrument, by note
  XmEnvelope volume;
  XmEnvelope pan;
  std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  std::uint16_t fadeOut = 0;
  std::uint32_t headerSize = 263;
};

// One cell as the file gives it: note 1..96 (97 key off), instrument 1..128, the raw
// volume column byte, effect and parameter; 0 leaves a part out.
struct XmCell {
  int row;
  int channel;
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

struct XmPattern {
  XmPattern(int rowCount = 64) : rows(rowCount) {}
  int rows;
  std::vector<XmCell> cells;
  // The reader tells the two forms apart by the top bit of a cell's first byte: flag bytes have it
  // set, while notes, at most 97, do not.
  bool unpackedCells = false;  // every cell as five plain bytes
};

// Packs one pattern's rows as FastTracker 2 does: a flag byte and the parts present.
inline Bytes PackXm(const XmPattern& p, int channels) {
  // Cells may be listed in any order because the grid puts them row by row, channel by channel.
  // Positions not listed stay empty, a later cell replaces an earlier one at the same place, and
  // cells past the last row or channel are dropped.
  std::vector<XmCell> grid(static_cast<std::size_t>(p.rows * channels), XmCell{0, 0});
  for (const XmCell& c : p.cells) {
    if (c.row < p.rows && c.channel < channels) grid[static_cast<std::size_t>(c.row * channels + c.channel)] = c;
  }
  Bytes out;
  for (const XmCell& c : grid) {
    if (p.unpackedCells) {
      out.insert(out.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
      continue;
    }
    // Bits 0 to 4 announce the parts that follow, in file order. Note 49 with volume 0x40 gives
    // 0x85, 49, 0x40; an empty cell is the single byte 0x80.
    std::uint8_t flags = 0x80;
    const std::uint8_t parts[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
    for (int k = 0; k < 5; ++k) {
      if (parts[k] != 0) flags = static_cast<std::uint8_t>(flags | 1 << k);
    }
    out.push_back(flags);
    for (int k = 0; k < 5; ++k) {
      if (parts[k] != 0) out.push_back(parts[k]);
    }
  }
  return out;
}

struct XmFile {
  std::string title = "fixture song";
  std::string tracker = "FastTracker v2.00";
  std::uint16_t version = 0x0104;
  int channels = 4;
  std::vector<std::uint8_t> orders = {0};
  std::uint16_t restart = 0;
  std::uint16_t flags = 1;  // linear frequency table
  std::uint16_t speed = 6;
  std::uint16_t bpm = 125;
  std::vector<XmPattern> patterns = {XmPattern{}};
  std::vector<XmInstrument> instruments;
  // These three replace only the count in the header. The order table, patterns and instruments
  // written still come from the lists, so a test can make the header claim more or less than the
  // file holds.
  std::optional<std::uint16_t> songLength;  // default: orders.size()
  std::optional<std::uint16_t> patternCount;
  std::optional<std::uint16_t> instrumentCount;

  Bytes Header() const {
    Bytes b;
    PutName(b, "Extended Module: ", 17);
    PutName(b, title, 20);
    b.push_back(0x1A);
    PutName(b, tracker, 20);
    PutLe(b, version, 2);
    // The header size counts from this field itself: 4 bytes here, eight 2-byte fields and the
    // 256-byte order table make 276.
    PutLe(b, 276, 4);
    PutLe(b, songLength.value_or(static_cast<std::uint16_t>(orders.size())), 2);
    PutLe(b, restart, 2);
    PutLe(b, static_cast<std::uint32_t>(channels), 2);
    PutLe(b, patternCount.value_or(static_cast<std::uint16_t>(patterns.size())), 2);
    PutLe(b, instrumentCount.value_or(static_cast<std::uint16_t>(instruments.size())), 2);
    PutLe(b, flags, 2);
    PutLe(b, speed, 2);
    PutLe(b, bpm, 2);
    // The table has a fixed size, so unused entries are filled with 0.
    for (int i = 0; i < 256; ++i) b.push_back(i < static_cast<int>(orders.size()) ? orders[static_cast<std::size_t>(i)] : 0);
    return b;
  }

  Bytes Patterns() const {
    Bytes b;
    for (const XmPattern& p : patterns) {
      const Bytes packed = PackXm(p, channels);
      // Version 1.02 stores the row count less one in a single byte, so 64 rows are written as 63
      // and the pattern header is 8 bytes long. The other layout uses two bytes for the plain
      // count, hence 9.
      if (version == 0x0102) {
        PutLe(b, 8, 4);
        b.push_back(0);
        b.push_back(static_cast<std::uint8_t>(p.rows - 1));
      } else {
        PutLe(b, 9, 4);
        b.push_back(0);
        PutLe(b, static_cast<std::uint32_t>(p.rows), 2);
      }
      PutLe(b, static_cast<std::uint32_t>(packed.size()), 2);
      b.insert(b.end(), packed.begin(), packed.end());
    }
    return b;
  }

  static void PutEnvelope(Bytes& b, const XmEnvelope& e) {
    // The format has room for exactly twelve points of 4 bytes, 48 bytes in all; missing points
    // are written as zeros to keep later fields in place.
    for (std::size_t i = 0; i < 12; ++i) {
      PutLe(b, i < e.points.size() ? e.points[i].first : 0, 2);
      PutLe(b, i < e.points.size() ? e.points[i].second : 0, 2);
    }
  }

  static std::uint32_t DataBytes(const XmSample& s) {
    return static_cast<std::uint32_t>(s.points.size()) * (s.sixteenBit ? 2 : 1);
  }

  // The sample's points as differences, as the file stores them.
  static Bytes SampleData(const XmSample& s) {
    Bytes b;
    std::int16_t before = 0;
    for (std::int16_t p : s.points) {
      // The difference wraps, and an 8-bit sample keeps just its low byte. Points 10, 12, 9 become
      // 0x0A, 0x02, 0xFD; a jump from -128 to 127 becomes 0xFF, which a reader adding in 8 bits
      // still turns into 127.
      const auto delta = static_cast<std::uint16_t>(p - before);
      before = p;
      b.push_back(static_cast<std::uint8_t>(delta));
      if (s.sixteenBit) b.push_back(static_cast<std::uint8_t>(delta >> 8));
    }
    return b;
  }

  // One instrument's header and sample headers; its sample data goes after them in a
  // 1.04 file and after the patterns in older ones.
  Bytes InstrumentHeaders(const XmInstrument& in) const {
    Bytes b;
    PutLe(b, in.headerSize, 4);
    PutName(b, in.name, 22);
    b.push_back(0);
    PutLe(b, static_cast<std::uint32_t>(in.samples.size()), 2);
    // An instrument without samples ends its own fields here; the resize below pads it with zeros
    // to the full header size.
    if (!in.samples.empty()) {
      // Size of each sample header written by the loop below; it must change if that loop's fields
      // do.
      PutLe(b, 40, 4);
      b.insert(b.end(), in.keymap.begin(), in.keymap.end());
      PutEnvelope(b, in.volume);
      PutEnvelope(b, in.pan);
      b.push_back(static_cast<std::uint8_t>(in.volume.points.size()));
      b.push_back(static_cast<std::uint8_t>(in.pan.points.size()));
      b.insert(b.end(), {in.volume.sustain, in.volume.loopStart, in.volume.loopEnd, in.pan.sustain, in.pan.loopStart,
                         in.pan.loopEnd, in.volume.flags, in.pan.flags, in.vibratoType, in.vibratoSweep,
                         in.vibratoDepth, in.vibratoRate});
      PutLe(b, in.fadeOut, 2);
      PutLe(b, 0, 2);
    }
    // Sample headers must start exactly headerSize bytes after the instrument's start. With
    // samples the fields above take 243 bytes, so the default 263 adds 20 zeros; a smaller
    // headerSize cuts fields off instead.
    b.resize(in.headerSize, 0);
    for (const XmSample& s : in.samples) {
      // Loop positions are kept in points but stored in bytes: a 16-bit loop starting at point 100
      // is written as 200.
      const std::uint32_t unit = s.sixteenBit ? 2 : 1;
      // An override changes the stated length alone; SampleData still writes every point.
      PutLe(b, s.headerBytes.value_or(DataBytes(s)), 4);
      PutLe(b, s.loopStart * unit, 4);
      PutLe(b, s.loopLength * unit, 4);
      b.push_back(s.volume);
      b.push_back(static_cast<std::uint8_t>(s.finetune));
      // The low bits hold the loop type and 0x10 marks 16-bit data, so a 16-bit ping-pong sample
      // gives 0x12.
      b.push_back(static_cast<std::uint8_t>(s.loopType | (s.sixteenBit ? 0x10 : 0)));
      b.push_back(s.pan);
      b.push_back(static_cast<std::uint8_t>(s.relativeNote));
      b.push_back(s.reserved);
      PutName(b, s.name, 22);
    }
    return b;
  }

  Bytes Build() const {
    Bytes b = Header();
    // From 1.04 on, each instrument's headers are followed directly by its own sample data.
    if (version >= 0x0104) {
      const Bytes p = Patterns();
      b.insert(b.end(), p.begin(), p.end());
      for (const XmInstrument& in : instruments) {
        const Bytes h = InstrumentHeaders(in);
        b.insert(b.end(), h.begin(), h.end());
        for (const XmSample& s : in.samples) {
          const Bytes d = SampleData(s);
          b.insert(b.end(), d.begin(), d.end());
        }
      }
      return b;
    }
    // Older layouts put all instrument headers before the patterns and all sample data at the end,
    // in the same instrument and sample order as the headers, since nothing else links data to its
    // header.
    for (const XmInstrument& in : instruments) {
      const Bytes h = InstrumentHeaders(in);
      b.insert(b.end(), h.begin(), h.end());
    }
    const Bytes p = Patterns();
    b.insert(b.end(), p.begin(), p.end());
    for (const XmInstrument& in : instruments) {
      for (const XmSample& s : in.samples) {
        const Bytes d = SampleData(s);
        b.insert(b.end(), d.begin(), d.end());
      }
    }
    return b;
  }
};

// A sample of `n` points rising from -n/2.
inline XmSample Ramp(int n, bool sixteenBit = false) {
  XmSample s;
  s.sixteenBit = sixteenBit;
  // Eight points run from -4 to 3, or from -388 to 291 in steps of 97 when 16-bit, which takes
  // them beyond what one byte holds. An 8-bit ramp stays in range up to 256 points.
  for (int i = 0; i < n; ++i) s.points.push_back(static_cast<std::int16_t>((i - n / 2) * (sixteenBit ? 97 : 1)));
  return s;
}

// An instrument of one sample that every note plays.
inline XmInstrument OneSample(XmSample s) {
  // The zeroed keymap already points all 96 notes at sample 0, the one added here.
  XmInstrument in;
  in.samples.push_back(std::move(s));
  return in;
}

}  // namespace fixture
