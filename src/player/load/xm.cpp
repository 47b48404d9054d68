// The XM loader: FastTracker 2 modules (versions 1.02 to 1.04) and what other trackers
// save in the same format.
//
// The whole layout is read and checked against the file's size before anything is
// stored: the header, every pattern's header and packed data, every instrument's and
// sample's header. A file whose header or patterns do not fit is refused with a reason;
// instruments and sample data that the file cuts short keep what it holds (as the
// trackers read such files): missing instruments are empty, a sample cut short is shorter.
#include <algorithm>
#include <cstring>

#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "player/instruments.h"
#include "player/load/filebytes.h"
#include "player/load/loaders.h"
#include "player/load/module.h"
#include "player/song.h"

namespace player::load {

namespace {

constexpr std::uint32_t kFixedHeaderBytes = 80;  // up to the order table
constexpr std::uint32_t kInstrumentHeaderBytes = 263;
constexpr std::uint32_t kSampleHeaderBytes = 40;
constexpr int kXmNotes = 96;
constexpr int kXmEnvelopePoints = 12;
constexpr std::uint8_t kKeyOff = 97;

// Sample header type bits.
constexpr std::uint8_t kTypeLoop = 0x01;
constexpr std::uint8_t kTypePingPong = 0x02;
constexpr std::uint8_t kType16Bit = 0x10;
constexpr std::uint8_t kTypeStereo = 0x20;
constexpr std::uint8_t kReservedAdpcm = 0xAD;  // ModPlug's 4-bit ADPCM samples

struct PatternPlace {
  std::uint32_t data;    // file position of the packed rows
  std::uint16_t packed;  // their byte count
  std::uint16_t rows;
};

// Where a sample's data lies in the file and how it is written.
struct SamplePlace {
  std::uint32_t at;
  std::uint32_t fileBytes;  // as the header gives them (both channels of a stereo sample)
  std::uint8_t encoding;    // hooks::kDeltaPoints or hooks::kAdpcmPoints
  bool stereo;
};

struct Layout {
  std::uint16_t version;
  std::uint32_t patternsAt;
  std::uint16_t patternCount;
  std::uint16_t instrumentCount;
  PatternPlace patterns[kMaxPatternNumbers];
  std::uint32_t instrumentsEnd;  // where the instruments' headers end (1.04: and their data)
};

// The note byte of an XM note: 1..96 from C-0, 97 key off.
std::uint8_t NoteByte(std::uint8_t note) {
  if (note >= 1 && note <= kXmNotes) {
    const int n = note - 1;
    return static_cast<std::uint8_t>((n / 12) << 4 | n % 12);
  }
  return note == kKeyOff ? kNoteOff : kNoNote;
}

// The volume column as cells keep it: 0..64 set the volume (the file's 10h..50h), 255
// is none, and the commands 6xh..Fxh are kept 10h lower, 50h..EFh.
std::uint8_t VolumeByte(std::uint8_t volume) {
  if (volume >= 0x10 && volume <= 0x50) return static_cast<std::uint8_t>(volume - 0x10);
  if (volume >= 0x60) return static_cast<std::uint8_t>(volume - 0x10);
  return kNoVolume;
}

// Reads the fixed header and the order list into the song.
bool ReadHeader(ModuleBytes& file, Layout& layout) {
  std::uint8_t h[kFixedHeaderBytes];
  if (!file.Read(0, h, sizeof h)) return Refused(2, "damaged: the XM header is cut short");
  layout.version = Little16(h + 58);
  if (layout.version < 0x0102) return Refused(2, "an XM of a version before 1.02: not supported");
  const std::uint32_t headerSize = Little32(h + 60);
  const std::uint16_t songLength = Little16(h + 64);
  const std::uint16_t restart = Little16(h + 66);
  const std::uint16_t channels = Little16(h + 68);
  layout.patternCount = Little16(h + 70);
  layout.instrumentCount = Little16(h + 72);
  if (channels > kMaxChannels) return Refused(1, "has more than 32 channels");
  if (channels == 0) return Refused(2, "damaged: the XM header gives no channels");
  if (songLength > 256) return Refused(2, "damaged: the XM header gives more than 256 orders");
  if (layout.patternCount > kMaxPatternNumbers) return Refused(2, "damaged: the XM header gives more than 256 patterns");
  if (layout.instrumentCount > kMaxMultiInstruments) return Refused(2, "has more than 128 instruments");
  if (headerSize < 20 || !file.Holds(60, headerSize)) return Refused(2, "damaged: the XM header is cut short");
  const std::uint32_t orderCount = std::max<std::uint32_t>(songLength, 1);
  std::uint8_t orders[256] = {};
  if (songLength > 0 && !file.Read(kFixedHeaderBytes, orders, songLength)) {
    return Refused(2, "damaged: the XM order list is cut short");
  }
  layout.patternsAt = 60 + headerSize;

  ResetSongHeader();
  song.title.length = 20;
  std::memcpy(song.title.text, h + 17, 20);
  song.songLength = static_cast<std::int16_t>(orderCount);
  song.restartOrder = static_cast<std::uint8_t>(restart < orderCount ? restart : 0);
  song.channelCount = static_cast<std::int16_t>(channels);
  song.activeChannels = static_cast<std::int16_t>(channels);
  song.instrumentCount = static_cast<std::int16_t>(layout.instrumentCount);
  song.linearSlides = (Little16(h + 74) & 1) != 0 ? 1 : 0;
  song.initialSpeed = static_cast<std::int16_t>(Little16(h + 76));
  song.initialTempo = static_cast<std::int16_t>(Little16(h + 78));
  song.patternCount = layout.patternCount;
  song.format = kFormatXm;
  for (int c = 0; c < kMaxChannels; ++c) song.channelPan[c] = 8;

  // Pattern numbers the file does not have play as empty patterns of 64 rows; numbers
  // that meet the markers (254, 255) are given such a number below them.
  int freeNumber = -1;
  for (int p = layout.patternCount; p < kOrderSkip && freeNumber < 0; ++p) freeNumber = p;
  for (std::uint32_t i = 0; i < orderCount; ++i) {
    std::uint8_t entry = orders[i];
    if (entry >= kOrderSkip) {
      if (entry < layout.patternCount || freeNumber < 0) {
        return Refused(2, "plays patterns 254 or 255, which this player cannot tell from order markers");
      }
      entry = static_cast<std::uint8_t>(freeNumber);
    }
    song.OrderList[i] = entry;
  }
  for (int p = 0; p < kMaxPatternNumbers; ++p) song.patternBlock[p] = kNoBlock;
  return true;
}

// Finds every pattern in the file: its rows and its packed data.
bool FindPatterns(ModuleBytes& file, Layout& layout, std::uint32_t& position) {
  const bool oldHeader = layout.version == 0x0102;
  for (int p = 0; p < layout.patternCount; ++p) {
    std::uint8_t h[9];
    const std::uint32_t headerBytes = oldHeader ? 8 : 9;
    if (!file.Read(position, h, headerBytes)) return Refused(2, "damaged: the file ends inside its patterns");
    const std::uint32_t length = Little32(h);
    int rows = oldHeader ? h[5] + 1 : Little16(h + 5);
    const std::uint16_t packed = oldHeader ? Little16(h + 6) : Little16(h + 7);
    if (length < headerBytes) return Refused(2, "damaged: a pattern header is too short");
    if (rows == 0) rows = kRowsPerPattern;
    rows = std::min(rows, kMaxRows);
    const std::uint64_t data = std::uint64_t{position} + length;
    if (!file.Holds(data, packed)) return Refused(2, "damaged: the file ends inside its patterns");
    layout.patterns[p] = PatternPlace{static_cast<std::uint32_t>(data), packed, static_cast<std::uint16_t>(rows)};
    position = static_cast<std::uint32_t>(data + packed);
  }
  return true;
}

void ReadEnvelope(const std::uint8_t* points, std::uint8_t count, std::uint8_t flags, std::uint8_t sustain,
                  std::uint8_t loopStart, std::uint8_t loopEnd, Envelope& envelope) {
  envelope = Envelope{};
  envelope.count = std::min<std::uint8_t>(count, kXmEnvelopePoints);
  for (int i = 0; i < envelope.count; ++i) {
    std::uint16_t tick = Little16(points + 4 * i);
    // Some editors keep only the low byte of a point's tick: it carries over from the
    // point before.
    if (i > 0 && tick < envelope.points[i - 1].tick && (tick & 0xFF00) == 0) {
      tick = static_cast<std::uint16_t>(tick | (envelope.points[i - 1].tick & 0xFF00));
      if (tick < envelope.points[i - 1].tick) tick = static_cast<std::uint16_t>(tick + 0x100);
    }
    envelope.points[i].tick = tick;
    envelope.points[i].value = static_cast<std::int8_t>(std::min<std::uint16_t>(Little16(points + 4 * i + 2), 64));
  }
  if ((flags & kEnvelopeOn) != 0 && envelope.count > 0) envelope.flags |= kEnvelopeOn;
  if (sustain < envelope.count) {
    if ((flags & kEnvelopeSustain) != 0) envelope.flags |= kEnvelopeSustain;
    envelope.sustainStart = envelope.sustainEnd = sustain;
  }
  if (loopEnd < envelope.count && loopEnd >= loopStart) {
    if ((flags & kEnvelopeLoop) != 0) envelope.flags |= kEnvelopeLoop;
    envelope.loopStart = loopStart;
    envelope.loopEnd = loopEnd;
  }
}

// One sample's header into its record; the data's place is set by the caller.
void ReadSampleHeader(const std::uint8_t* h, const std::uint8_t* instrument, SongSample& s, SamplePlace& place) {
  s = SongSample{};
  const std::uint8_t type = h[14];
  std::uint32_t length = Little32(h);
  std::uint32_t loopStart = Little32(h + 4);
  std::uint32_t loopLength = Little32(h + 8);
  const bool adpcm = h[17] == kReservedAdpcm && (type & (kType16Bit | kTypeStereo)) == 0;
  place = SamplePlace{0, adpcm ? 16 + (length + 1) / 2 : length, adpcm ? hooks::kAdpcmPoints : hooks::kDeltaPoints,
                      (type & kTypeStereo) != 0};
  s.bits = (type & kType16Bit) != 0 ? 16 : 8;
  const std::uint32_t divisor = ((type & kType16Bit) != 0 ? 2u : 1u) * ((type & kTypeStereo) != 0 ? 2u : 1u);
  length /= divisor;
  loopStart /= divisor;
  loopLength /= divisor;
  const std::uint32_t limit = 0x7FFFFFFF;
  s.length = static_cast<std::int32_t>(std::min(length, limit));
  s.loopStart = static_cast<std::int32_t>(std::min(loopStart, limit));
  s.loopEnd = static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{loopStart} + loopLength, limit));
  if ((type & (kTypeLoop | kTypePingPong)) != 0) s.looped = (type & kTypePingPong) != 0 ? kLoopPingPong : kLoopForward;
  s.volume = std::min<std::uint8_t>(h[12], 64);
  s.finetune = static_cast<std::int8_t>(h[13]);
  s.pan = h[15];
  s.relativeNote = static_cast<std::int8_t>(h[16]);
  s.name.length = 22;
  std::memcpy(s.name.text, h + 18, 22);
  s.vibratoType = instrument[235];
  s.vibratoSweep = instrument[236];
  s.vibratoDepth = instrument[237];
  s.vibratoRate = instrument[238];
  s.kind = s.length > 0 ? 1 : 0;
}

// The instruments' and samples' headers, from `position`. In a 1.04 file each
// instrument's sample data follows its sample headers; in older ones all the data
// follows the patterns, which follow the instruments.
bool ReadInstruments(ModuleBytes& file, Layout& layout, std::uint32_t position, SamplePlace* places) {
  ResetMultiInstruments();
  const bool dataFollows = layout.version >= 0x0104;
  int next = 1;  // the next sample number
  auto advance = [&](std::uint64_t bytes) {
    position = static_cast<std::uint32_t>(std::min<std::uint64_t>(position + bytes, file.size()));
  };
  for (int n = 1; n <= layout.instrumentCount; ++n) {
    MultiInstrument& in = multiInstruments[n];
    if (!file.Holds(position, 4)) continue;  // the file ends before it: the instrument is empty
    std::uint8_t h[kInstrumentHeaderBytes];
    file.Read(position, h, 4);
    std::uint32_t size = Little32(h);
    if (size == 0) size = kInstrumentHeaderBytes;
    // Fields beyond the header's size, or beyond the file, read as zero.
    file.ReadPartly(position, h, std::min(size, kInstrumentHeaderBytes));
    advance(size);
    in.name.length = 22;
    std::memcpy(in.name.text, h + 4, 22);
    const std::uint16_t count = Little16(h + 27);
    if (count == 0) continue;
    if (next + count > kMaxSamples) return Refused(2, "has more samples than this player keeps (3,999)");
    in.sampleCount = static_cast<std::uint8_t>(std::min<std::uint16_t>(count, 255));
    for (int k = 0; k < kXmNotes; ++k) {
      const std::uint8_t index = h[33 + k];
      in.sampleOf[k] = index < count ? static_cast<std::uint16_t>(next + index) : 0;
    }
    ReadEnvelope(h + 129, h[225], h[233], h[227], h[228], h[229], in.volumeEnvelope);
    ReadEnvelope(h + 177, h[226], h[234], h[230], h[231], h[232], in.panEnvelope);
    in.fadeOut = Little16(h + 239);

    // Sample headers of 40 bytes follow, whatever size the instrument header gives them.
    for (int k = 0; k < count; ++k) {
      std::uint8_t sh[kSampleHeaderBytes];
      file.ReadPartly(position, sh, kSampleHeaderBytes);
      advance(kSampleHeaderBytes);
      ReadSampleHeader(sh, h, songSamples[next + k], places[next + k]);
    }
    if (dataFollows) {
      for (int k = 0; k < count; ++k) {
        places[next + k].at = position;
        advance(places[next + k].fileBytes);
      }
    }
    next += count;
  }
  song.sampleCount = static_cast<std::uint16_t>(next - 1);
  layout.instrumentsEnd = position;
  return true;
}

// Shortens the samples whose data the file cuts short to the points it holds.
void FitSamplesToFile(const ModuleBytes& file, const SamplePlace* places) {
  for (int n = 1; n <= song.sampleCount; ++n) {
    SongSample& s = songSamples[n];
    const SamplePlace& place = places[n];
    const std::uint32_t held = place.at < file.size() ? std::min(place.fileBytes, file.size() - place.at) : 0;
    std::uint64_t points;
    if (place.encoding == hooks::kAdpcmPoints) {
      points = held > 16 ? std::uint64_t{held - 16} * 2 : 0;
    } else {
      // Only the first (left) block of stereo data is read.
      const std::uint32_t bytesPerPoint = s.bits / 8u;
      const std::uint32_t channelBytes = place.stereo ? place.fileBytes / 2 : place.fileBytes;
      points = std::min(held, channelBytes) / bytesPerPoint;
    }
    if (points < static_cast<std::uint64_t>(s.length)) s.length = static_cast<std::int32_t>(points);
    FitLoop(s.looped, s.loopStart, s.loopEnd, s.length);
    s.kind = s.length > 0 ? 1 : 0;
    s.fileLength = s.length;
  }
}

// The packed rows of one pattern into its blocks in the pattern store; false with the
// store's load status when it refuses a block.
bool StorePattern(ModuleBytes& file, LoadSession& session, int pattern, const PatternPlace& place) {
  const int channels = song.channelCount;
  auto* cells = reinterpret_cast<PatternCell*>(session.convertBuffer.data());
  PackedBytes bytes(file, session.readBuffer.data(), place.data, place.packed);
  bool more = true;
  auto next = [&](std::uint8_t& b) { return more = more && bytes.Next(b); };
  const int blocks = (place.rows + kRowsPerPattern - 1) / kRowsPerPattern;
  for (int b = 0; b < blocks; ++b) {
    const auto block = static_cast<std::uint16_t>(song.patternBlock[pattern] + b);
    song.loadStatus = hooks::patternStore.Allocate(block);
    if (song.loadStatus != 0) return false;
    for (int i = 0; i < kRowsPerPattern * channels; ++i) cells[i] = {kNoNote, 0, kNoVolume, kNoEffect, 0};
    const int rows = std::min(kRowsPerPattern, place.rows - b * kRowsPerPattern);
    for (int i = 0; i < rows * channels && more; ++i) {
      std::uint8_t what = 0;
      std::uint8_t part[5] = {};
      if (!next(what)) break;
      if ((what & 0x80) != 0) {
        for (int k = 0; k < 5; ++k) {
          if ((what & (1 << k)) != 0) next(part[k]);
        }
      } else {
        part[0] = what;
        for (int k = 1; k < 5; ++k) next(part[k]);
      }
      if (!more) break;  // a cell cut short by the end of the pattern's data is left out
      PatternCell& cell = cells[i];
      cell.note = NoteByte(part[0]);
      cell.instrument = part[1];
      cell.volume = VolumeByte(part[2]);
      cell.effect = part[3] == 0 && part[4] == 0 ? kNoEffect : part[3];
      cell.param = part[4];
    }
    hooks::patternStore.Store(block, cells);
  }
  return true;
}

}  // namespace

void LoadXm(std::string_view name) {
  song.loadStatus = 0;
  LoadSession session;
  if (!session.Open(name)) {
    song.loadStatus = 2;
    return;
  }
  ModuleBytes file(session);
  static Layout layout;
  static SamplePlace places[kMaxSamples];
  layout = Layout{};
  if (!ReadHeader(file, layout)) return;
  std::uint32_t position = layout.patternsAt;
  if (layout.version >= 0x0104) {
    if (!FindPatterns(file, layout, position)) return;
    if (!ReadInstruments(file, layout, position, places)) return;
  } else {
    // Before 1.04 the instruments come first and the sample data after the patterns.
    if (!ReadInstruments(file, layout, position, places)) return;
    position = layout.instrumentsEnd;
    if (!FindPatterns(file, layout, position)) return;
    for (int n = 1; n <= song.sampleCount; ++n) {
      places[n].at = position;
      position = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{position} + places[n].fileBytes, file.size()));
    }
  }
  FitSamplesToFile(file, places);

  // Each pattern takes a block per 64 rows begun; orders that name a number the file does
  // not have play an empty pattern of 64 rows.
  std::uint16_t blocks = 0;
  for (int p = 0; p < layout.patternCount && p < kOrderSkip; ++p) {
    song.patternRows[p] = layout.patterns[p].rows;
    song.patternBlock[p] = blocks;
    blocks = static_cast<std::uint16_t>(blocks + (layout.patterns[p].rows + kRowsPerPattern - 1) / kRowsPerPattern);
  }
  hooks::patternStore.Init(blocks, static_cast<std::uint16_t>(song.channelCount * 320));
  for (int p = 0; p < layout.patternCount && p < kOrderSkip; ++p) {
    if (!StorePattern(file, session, p, layout.patterns[p])) {
      hooks::patternStore.ReleaseAll();
      return;
    }
  }

  ResetInstruments();
  if (hooks::outputPath.ForgetSamples != nullptr) hooks::outputPath.ForgetSamples();
  if (StoresSamples()) {
    for (int n = 1; n <= song.sampleCount; ++n) {
      SongSample& s = songSamples[n];
      if (s.kind != 1) continue;
      StoreSongSample(session.file, n, places[n].at, places[n].encoding, false);
    }
  }
  session.Close();
  song.loaded = 1;
}

}  // namespace player::load
