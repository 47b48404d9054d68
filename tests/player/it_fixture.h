// Small IT files built in memory, as Impulse Tracker 2 writes them (format 2.14 unless a
// test asks for the older instrument layout), and IT's sample compression.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace fixture {

// ---- Compression ----

// Whether a difference can be written in a code of `width` bits without meeting the
// codes that change the width.
inline bool ItFits(std::int32_t d, int width, bool sixteen) {
  // The widest code has one bit more than a point, and any difference fits in it. Searches for a
  // width rely on this to come to an end.
  const int widest = sixteen ? 17 : 9;
  if (width == widest) return true;
  if (d < -(1 << (width - 1)) || d >= (1 << (width - 1))) return false;
  const std::uint32_t value = static_cast<std::uint32_t>(d) & ((1u << width) - 1);
  // Below 7 bits the single code with only its top bit set is taken by the width change. At width
  // 6, -32 is in the signed range but reads as 100000, so it needs 7 bits.
  if (width < 7) return value != 1u << (width - 1);
  // From 7 bits up to one below the widest, a run of 8 codes (16 for 16-bit points) in the middle
  // of the range is reserved. For 8-bit points at width 8 the border is 127 - 4 = 123, and codes
  // 124 to 131 are not available for differences.
  const std::uint32_t border = ((sixteen ? 0xFFFFu : 0xFFu) >> (widest - width)) - (sixteen ? 8u : 4u);
  return !(value > border && value <= border + (sixteen ? 16u : 8u));
}

class BitWriter {
 public:
  // Bits go in lowest first and fill each byte from its low end: Put(5, 3) and then Put(1, 2)
  // leave 01101, or 13, in the first byte.
  void Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      // A byte is added only when a bit needs it, so bytes.size() counts a partly filled last byte
      // and no empty one after a full one.
      if (used_ == 0) bytes.push_back(0);
      bytes.back() = static_cast<std::uint8_t>(bytes.back() | ((value >> i) & 1) << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  Bytes bytes;

 private:
  int used_ = 0;
};

// The code that changes the width from `from` to `to`.
inline void ItChangeWidth(BitWriter& w, int from, int to, bool sixteen) {
  const int widest = sixteen ? 17 : 9;
  // The current width is left out of the numbering, which is what lets 8 widths fit in 3 bits and
  // 16 in 4. `to` must differ from `from`. Going from 5 to 9 bits gives 8, from 5 to 3 gives 3.
  const std::uint32_t encoded = static_cast<std::uint32_t>(to < from ? to : to - 1);  // 1..widest-1
  if (from < 7) {
    // The reserved code first, in the old width, and then the new width in a field of its own.
    w.Put(1u << (from - 1), from);
    w.Put(encoded - 1, sixteen ? 4 : 3);
  } else if (from < widest) {
    const std::uint32_t border = ((sixteen ? 0xFFFFu : 0xFFu) >> (widest - from)) - (sixteen ? 8u : 4u);
    // Here the code itself carries the new width: for 8-bit points, 8 to 3 bits is 123 + 3 = 126.
    w.Put(border + encoded, from);
  } else {
    // The set top bit marks the change and the low bits hold the new width less one, with no width
    // left out: 9 to 3 bits is 256 + 2 = 258.
    w.Put((1u << (widest - 1)) | static_cast<std::uint32_t>(to - 1), from);
  }
}

// Points compressed as IT 2.14 (or 2.15) blocks, each code as narrow as its difference
// allows (a change of width only where it pays for itself is not the point here: every
// method of changing width is used). `padding` adds unused bytes to each block.
inline Bytes ItCompress(const std::vector<std::int16_t>& points, bool sixteen, bool it215, int padding = 0) {
  // Either way a full block unpacks to 0x8000 bytes.
  const std::size_t perBlock = sixteen ? 0x4000 : 0x8000;
  const int widest = sixteen ? 17 : 9;
  const std::int32_t mask = sixteen ? 0xFFFF : 0xFF;
  // Folds a value into the signed range of a point, so 200 becomes -56 for 8-bit points.
  // Differences may overflow freely, because a reader that adds them up with the same wrap gets
  // the point back.
  auto wrap = [&](std::int32_t v) {
    v &= mask;
    return v > mask / 2 ? v - mask - 1 : v;
  };
  Bytes out;
  for (std::size_t start = 0; start < points.size(); start += perBlock) {
    BitWriter w;
    // Each block starts over with the widest code and cleared sums, so it can be unpacked without
    // the one before.
    int width = widest;
    std::int32_t sum = 0, second = 0;
    for (std::size_t i = start; i < points.size() && i < start + perBlock; ++i) {
      // The difference that makes the point: of the sum (2.14) or of the second sum (2.15).
      std::int32_t d;
      if (it215) {
        // The reader adds d to the first sum and that sum to the second, which is the point; this
        // runs the steps backwards. Points 10 and 30 give differences 10 and 10, where the 2.14
        // form gives 10 and 20.
        const std::int32_t wantedSum = wrap(points[i] - second);
        d = wrap(wantedSum - sum);
        sum = wantedSum;
        second = wrap(second + sum);
      } else {
        d = wrap(points[i] - sum);
        sum = wrap(sum + d);
      }
      int best = 1;
      while (!ItFits(d, best, sixteen)) ++best;
      if (best != width) {
        // The change has to precede the difference and be written in the old width, since that is
        // the width the reader still expects.
        ItChangeWidth(w, width, best, sixteen);
        width = best;
      }
      // The widest code keeps its top bit clear: the difference is the point's width.
      const int bits = width == widest ? widest - 1 : width;
      w.Put(static_cast<std::uint32_t>(d) & ((1u << bits) - 1), width);
    }
    for (int k = 0; k < padding; ++k) w.bytes.push_back(0);
    // The size covers the padding too and is written in two bytes, low byte first, so a padded
    // block has to stay below 65536 bytes.
    out.push_back(static_cast<std::uint8_t>(w.bytes.size()));
    out.push_back(static_cast<std::uint8_t>(w.bytes.size() >> 8));
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  }
  return out;
}

// ---- The file ----

struct ItSample {
  std::string name = "sample";
  std::vector<std::int16_t> points;  // 8-bit samples use -128..127
  bool sixteenBit = false;
  bool stereo = false;      // the right channel is `right`, or the left one negated
  std::vector<std::int16_t> right;
  bool isSigned = true;
  bool bigEndian = false;   // 16-bit points high byte first
  bool delta = false;       // uncompressed points written as differences
  int compressed = 0;       // 0, 214 or 215
  bool loop = false, pingPong = false, sustain = false, sustainPingPong = false;
  std::uint32_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
  // In a sample the pan's top bit switches the default pan on. In ItInstrument the same bit
  // switches it off.
  std::uint8_t globalVolume = 64, volume = 64, pan = 32 | 0x80;
  std::uint32_t c5Speed = 8363;
  std::uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0;
  // Combined with OR, so it can set bits but not clear them.
  std::uint8_t flagsOverride = 0;      // added to the flags
  std::optional<std::uint32_t> length;  // the header's length, when not the points'
  // Clears only the header's data flag; Build still writes the points and their position.
  bool hasData = true;
};

struct ItEnvelope {
  std::uint8_t flags = 0;  // 1 on, 2 loop, 4 sustain loop, 0x80 filter
  // At most 25: PutEnvelope writes the full count but has just 25 slots.
  std::vector<std::pair<std::int8_t, std::uint16_t>> points;  // value, tick
  std::uint8_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
};

struct ItInstrument {
  std::string name = "instrument";
  std::array<std::pair<std::uint8_t, std::uint8_t>, 120> keyboard{};  // note, sample by key
  std::uint8_t nna = 0, dct = 0, dca = 0;
  std::uint16_t fadeOut = 0;
  std::int8_t pps = 0;
  std::uint8_t ppc = 60, globalVolume = 128, pan = 32 | 0x80, randomVolume = 0, randomPan = 0;
  std::uint8_t cutoff = 0, resonance = 0;
  ItEnvelope volume, pan_, pitch;

  ItInstrument() {
    // By default a key plays its own note with sample 1; sample numbers in the keyboard count from
    // 1.
    for (int k = 0; k < 120; ++k) keyboard[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(k), 1};
  }
};

// One cell; -1 leaves a part out.
struct ItCell {
  int row, channel;
  int note = -1, instrument = -1, volume = -1, command = -1, param = 0;
};

struct ItPattern {
  int rows = 64;
  // Cells may come in any row order, but within a row they are packed as listed. Channels have to
  // be 0 to 63, and a cell whose row is outside the pattern is dropped.
  std::vector<ItCell> cells;
  bool empty = false;  // pointer 0
};

inline void SetLe(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  // Overwrites bytes that already exist, for places reserved earlier and filled in once a position
  // is known.
  for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Packs the rows as Impulse Tracker does: a channel's mask only when it changes, and a
// value the channel had last as a flag alone.
inline Bytes PackIt(const ItPattern& p) {
  struct Last {
    // Mirrors what a reader remembers of each channel. The -1 matches no real value, so a
    // channel's first values are written out in full.
    int mask = -1, note = -1, instrument = -1, volume = -1, command = -1, param = -1;
  };
  std::array<Last, 64> last{};
  Bytes out;
  for (int row = 0; row < p.rows; ++row) {
    for (const ItCell& c : p.cells) {
      if (c.row != row) continue;
      Last& l = last[static_cast<std::size_t>(c.channel)];
      int mask = 0;
      if (c.note >= 0) mask |= c.note == l.note ? 0x10 : 0x01;
      if (c.instrument >= 0) mask |= c.instrument == l.instrument ? 0x20 : 0x02;
      if (c.volume >= 0) mask |= c.volume == l.volume ? 0x40 : 0x04;
      // Command and parameter share one flag, so both have to repeat before the pair can be left
      // out.
      if (c.command >= 0) mask |= c.command == l.command && c.param == l.param ? 0x80 : 0x08;
      const bool newMask = mask != l.mask;
      // A cell with a note and instrument on channel 0 is first 0x81, 0x03 and the two values. The
      // same cell on the next row is 0x81, 0x30, and on the row after that just 0x01, as the mask
      // is unchanged too.
      out.push_back(static_cast<std::uint8_t>((c.channel + 1) | (newMask ? 0x80 : 0)));
      if (newMask) out.push_back(static_cast<std::uint8_t>(mask));
      l.mask = mask;
      // The values follow in the order of the mask's bits, and each is remembered as it is
      // written.
      if (mask & 0x01) out.push_back(static_cast<std::uint8_t>(l.note = c.note));
      if (mask & 0x02) out.push_back(static_cast<std::uint8_t>(l.instrument = c.instrument));
      if (mask & 0x04) out.push_back(static_cast<std::uint8_t>(l.volume = c.volume));
      if (mask & 0x08) {
        out.push_back(static_cast<std::uint8_t>(l.command = c.command));
        out.push_back(static_cast<std::uint8_t>(l.param = c.param));
      }
    }
    // Ends the row, and is all that an empty row takes. Channels are written plus one so that none
    // looks like this byte.
    out.push_back(0);
  }
  return out;
}

struct ItFile {
  std::string title = "fixture song";
  // A compatibleWith below 0x200 makes InstrumentBytes write the older layout.
  std::uint16_t createdWith = 0x0214, compatibleWith = 0x0214;
  std::uint16_t flags = 0x0D;  // stereo, instruments, linear slides
  std::uint8_t globalVolume = 128, mixVolume = 48, speed = 6, tempo = 125, separation = 128;
  std::array<std::uint8_t, 64> channelPan{}, channelVolume{};
  std::vector<std::uint8_t> orders = {0, 255};
  std::vector<ItInstrument> instruments;
  std::vector<ItSample> samples;
  std::vector<ItPattern> patterns = {ItPattern{}};
  // A MIDI configuration of the song's own after the lists (behind an edit history of
  // that many entries, when not -1): SF0..SFF's and Z80..ZFF's texts.
  bool embedMacros = false;
  int editHistory = -1;
  std::array<std::string, 16> parameterMacros{};
  std::array<std::string, 128> fixedMacros{};

  ItFile() {
    channelPan.fill(32);
    channelVolume.fill(64);
  }

  static void PutEnvelope(Bytes& b, const ItEnvelope& e) {
    b.insert(b.end(), {e.flags, static_cast<std::uint8_t>(e.points.size()), e.loopStart, e.loopEnd, e.sustainStart,
                       e.sustainEnd});
    // All 25 slots are written, unused ones as zeros, so an envelope takes 6 + 75 + 1 = 82 bytes
    // whatever it holds.
    for (std::size_t i = 0; i < 25; ++i) {
      const auto point = i < e.points.size() ? e.points[i] : std::pair<std::int8_t, std::uint16_t>{0, 0};
      b.push_back(static_cast<std::uint8_t>(point.first));
      PutLe(b, point.second, 2);
    }
    b.push_back(0);
  }

  Bytes InstrumentBytes(const ItInstrument& in) const {
    Bytes b;
    PutName(b, "IMPI", 4);
    PutName(b, "INSTR.ITI", 13);
    // The two layouts differ in their fields but both reach the name at byte 32 and the keyboard
    // at byte 64.
    if (compatibleWith < 0x200) {
      // Format 1.x: the volume envelope's flags and points, the duplicate check on or off.
      b.insert(b.end(), {in.volume.flags, in.volume.loopStart, in.volume.loopEnd, in.volume.sustainStart,
                         in.volume.sustainEnd, 0, 0});
      PutLe(b, in.fadeOut, 2);
      b.insert(b.end(), {in.nna, static_cast<std::uint8_t>(in.dct != 0 ? 1 : 0)});
      PutLe(b, 0x0100, 2);
      b.insert(b.end(), {0, 0});
    } else {
      b.insert(b.end(), {in.nna, in.dct, in.dca});
      PutLe(b, in.fadeOut, 2);
      b.insert(b.end(), {static_cast<std::uint8_t>(in.pps), in.ppc, in.globalVolume, in.pan, in.randomVolume,
                         in.randomPan});
      PutLe(b, 0x0214, 2);
      b.insert(b.end(), {0, 0});
    }
    PutName(b, in.name, 26);
    if (compatibleWith < 0x200) {
      b.insert(b.end(), 6, 0);
    } else {
      b.insert(b.end(), {in.cutoff, in.resonance, 0, 0, 0, 0});
    }
    for (const auto& [note, sample] : in.keyboard) b.insert(b.end(), {note, sample});
    if (compatibleWith < 0x200) {
      b.insert(b.end(), 200, 0);
      for (std::size_t i = 0; i < 25; ++i) {
        if (i < in.volume.points.size()) {
          // The older layout puts the tick before the value and has a single byte for it, so ticks
          // above 255 do not fit. A pair of 0xFF marks an unused slot.
          b.insert(b.end(), {static_cast<std::uint8_t>(in.volume.points[i].second),
                             static_cast<std::uint8_t>(in.volume.points[i].first)});
        } else {
          b.insert(b.end(), {0xFF, 0xFF});
        }
      }
    } else {
      PutEnvelope(b, in.volume);
      PutEnvelope(b, in.pan_);
      PutEnvelope(b, in.pitch);
    }
    return b;
  }

  static Bytes SampleData(const ItSample& s) {
    Bytes b;
    // The channels are stored one after the other, not interleaved.
    for (int channel = 0; channel < (s.stereo ? 2 : 1); ++channel) {
      std::vector<std::int16_t> points = s.points;
      if (channel == 1 && !s.right.empty()) {
        points = s.right;
      } else if (channel == 1) {
        for (auto& p : points) p = static_cast<std::int16_t>(-p);
      }
      // Compression works on the signed points as they are, so isSigned, bigEndian and delta do
      // not affect the data here, though Build still sets their header bits.
      if (s.compressed != 0) {
        const Bytes packed = ItCompress(points, s.sixteenBit, s.compressed == 215);
        b.insert(b.end(), packed.begin(), packed.end());
        continue;
      }
      std::int16_t before = 0;
      for (std::int16_t p : points) {
        // Flipping the top bit turns signed points into unsigned ones: 8-bit -128 becomes 0 and 0
        // becomes 0x80.
        auto v = static_cast<std::uint16_t>(p ^ (s.isSigned ? 0 : (s.sixteenBit ? 0x8000 : 0x80)));
        if (s.delta) {
          // The point is kept before the difference replaces it, since the next difference is
          // taken from the point. Points 5 and 3 are written as 5 and 254.
          const auto point = v;
          v = static_cast<std::uint16_t>(v - static_cast<std::uint16_t>(before));
          before = static_cast<std::int16_t>(point);
        }
        if (s.sixteenBit && s.bigEndian) b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
        if (s.sixteenBit && !s.bigEndian) b.push_back(static_cast<std::uint8_t>(v >> 8));
      }
    }
    return b;
  }

  // Positions are known only as the parts are appended, so Build reserves the pointer lists,
  // appends each part and then fills in its pointer. The fixed header is 192 bytes; with the
  // default two orders and one pattern, the list is at 194 and the pattern at 198.
  Bytes Build() const {
    Bytes b;
    PutName(b, "IMPM", 4);
    PutName(b, title, 26);
    PutLe(b, 0x1004, 2);
    PutLe(b, static_cast<std::uint32_t>(orders.size()), 2);
    PutLe(b, static_cast<std::uint32_t>(instruments.size()), 2);
    PutLe(b, static_cast<std::uint32_t>(samples.size()), 2);
    PutLe(b, static_cast<std::uint32_t>(patterns.size()), 2);
    PutLe(b, createdWith, 2);
    PutLe(b, compatibleWith, 2);
    PutLe(b, flags, 2);
    // These two bits announce the optional blocks after the lists, so they must agree with the
    // conditions below.
    PutLe(b, (editHistory >= 0 ? 0x02 : 0) | (embedMacros ? 0x08 : 0), 2);
    b.insert(b.end(), {globalVolume, mixVolume, speed, tempo, separation, 0});
    PutLe(b, 0, 2);
    PutLe(b, 0, 4);
    PutLe(b, 0, 4);
    b.insert(b.end(), channelPan.begin(), channelPan.end());
    b.insert(b.end(), channelVolume.begin(), channelVolume.end());
    b.insert(b.end(), orders.begin(), orders.end());
    const std::size_t lists = b.size();
    b.resize(b.size() + 4 * (instruments.size() + samples.size() + patterns.size()), 0);
    if (editHistory >= 0) {
      PutLe(b, static_cast<std::uint32_t>(editHistory), 2);
      b.insert(b.end(), 8 * static_cast<std::size_t>(editHistory), 0);
    }
    if (embedMacros) {
      b.insert(b.end(), 9 * 32, 0);  // the global macros
      for (const std::string& m : parameterMacros) PutName(b, m, 32);
      for (const std::string& m : fixedMacros) PutName(b, m, 32);
    }
    // Walks the reserved lists once, through instruments, samples and patterns in that order;
    // every entry has to move it by 4.
    std::size_t pointer = lists;
    for (const ItInstrument& in : instruments) {
      SetLe(b, pointer, static_cast<std::uint32_t>(b.size()), 4);
      pointer += 4;
      const Bytes bytes = InstrumentBytes(in);
      b.insert(b.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::size_t> sampleHeaders;
    for (const ItSample& s : samples) {
      SetLe(b, pointer, static_cast<std::uint32_t>(b.size()), 4);
      pointer += 4;
      sampleHeaders.push_back(b.size());
      PutName(b, "IMPS", 4);
      PutName(b, "SAMPLE.ITS", 13);
      std::uint8_t f = s.hasData ? 1 : 0;
      if (s.sixteenBit) f |= 0x02;
      if (s.stereo) f |= 0x04;
      if (s.compressed != 0) f |= 0x08;
      if (s.loop) f |= 0x10;
      if (s.sustain) f |= 0x20;
      if (s.pingPong) f |= 0x40;
      if (s.sustainPingPong) f |= 0x80;
      b.insert(b.end(), {s.globalVolume, static_cast<std::uint8_t>(f | s.flagsOverride), s.volume});
      PutName(b, s.name, 26);
      // One bit serves two meanings: 2.15 packing for compressed data, differences for
      // uncompressed data.
      b.push_back(static_cast<std::uint8_t>((s.isSigned ? 1 : 0) | (s.bigEndian ? 2 : 0) | (s.compressed == 215 || s.delta ? 4 : 0)));
      b.push_back(s.pan);
      // Counted in points of one channel, not in bytes.
      PutLe(b, s.length.value_or(static_cast<std::uint32_t>(s.points.size())), 4);
      PutLe(b, s.loopStart, 4);
      PutLe(b, s.loopEnd, 4);
      PutLe(b, s.c5Speed, 4);
      PutLe(b, s.sustainStart, 4);
      PutLe(b, s.sustainEnd, 4);
      PutLe(b, 0, 4);  // the data's place, below
      b.insert(b.end(), {s.vibratoSpeed, s.vibratoDepth, s.vibratoRate, s.vibratoType});
    }
    for (const ItPattern& p : patterns) {
      if (p.empty) {
        // The slot is still used up, and its pointer keeps the 0 it was reserved with.
        pointer += 4;
        continue;
      }
      SetLe(b, pointer, static_cast<std::uint32_t>(b.size()), 4);
      pointer += 4;
      const Bytes packed = PackIt(p);
      PutLe(b, static_cast<std::uint32_t>(packed.size()), 2);
      PutLe(b, static_cast<std::uint32_t>(p.rows), 2);
      PutLe(b, 0, 4);
      b.insert(b.end(), packed.begin(), packed.end());
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // The data's position comes 72 bytes into the sample header: 4 + 13 + 3 + 26 + 2 and six
      // fields of 4. A field added before it would have to change this number.
      SetLe(b, sampleHeaders[i] + 72, static_cast<std::uint32_t>(b.size()), 4);
      const Bytes data = SampleData(samples[i]);
      b.insert(b.end(), data.begin(), data.end());
    }
    return b;
  }
};

}  // namespace fixture
