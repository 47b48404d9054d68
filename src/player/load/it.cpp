// The IT loader: Impulse Tracker modules (formats 1.x and 2.x) and what OpenMPT, Schism
// Tracker and CheeseTracker save in the same format.
//
// Every header, list and pattern is read through the file's size: a file whose header,
// lists or patterns do not fit is refused with a reason; an instrument or sample header
// that lies outside the file is empty, and sample data the file cuts short is shorter
// (compressed data by the whole blocks it holds), so that the stores never read past its
// end.
//
// The cells keep IT's own codes for its playback: notes 0..119 as octave and semitone,
// note off, cut and fade; the instrument (or, without instruments, sample) number; the
// volume column's byte 0..212 (volume 0..64, pan 128..192, the commands between and
// after); the command as its letter's number (A = 1 .. Z = 26) with its parameter. The
// macros the Z commands play are the song's own MIDI configuration where it has one, read
// for what they do to the filter, else Impulse Tracker's defaults.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "player/instruments.h"
#include "player/load/filebytes.h"
#include "player/load/loaders.h"
#include "player/load/module.h"
#include "player/song.h"

namespace player::load {

namespace {

constexpr std::uint32_t kHeaderBytes = 0xC0;  // up to the order list
constexpr std::uint32_t kSampleHeaderBytes = 80;
constexpr std::uint32_t kOldInstrumentBytes = 554;
constexpr std::uint32_t kInstrumentBytes = 550;
constexpr int kItChannels = 64;
constexpr int kItNotes = 120;
constexpr std::uint8_t kVolumeColumnLast = 212;
constexpr std::uint8_t kFilterCommand = 26;  // Z
constexpr std::uint8_t kSpecialCommand = 19;  // S

// Sample header flags.
constexpr std::uint8_t kSampleHasData = 0x01;
constexpr std::uint8_t kSample16Bit = 0x02;
constexpr std::uint8_t kSampleStereo = 0x04;
constexpr std::uint8_t kSampleCompressed = 0x08;
constexpr std::uint8_t kSampleLoop = 0x10;
constexpr std::uint8_t kSampleSustain = 0x20;
constexpr std::uint8_t kSamplePingPong = 0x40;
constexpr std::uint8_t kSampleSustainPingPong = 0x80;
// Sample conversion flags.
constexpr std::uint8_t kConvertSigned = 0x01;
constexpr std::uint8_t kConvertBigEndian = 0x02;
constexpr std::uint8_t kConvertDelta = 0x04;  // compressed: IT 2.15's second sum
constexpr std::uint8_t kConvertAdpcm = 0xFF;  // ModPlug's 4-bit ADPCM (8-bit samples)

struct PatternPlace {
  std::uint32_t data;    // file position of the packed rows; 0: an empty pattern of 64 rows
  std::uint16_t packed;  // their byte count
  std::uint16_t rows;
};

struct Layout {
  std::uint16_t orderCount, instrumentCount, sampleCount, patternCount;
  std::uint32_t instrumentAt[kMaxMultiInstruments + 1];
  PatternPlace patterns[kMaxPatternNumbers];
};

// Where a sample's data lies and how it is written.
struct SamplePlace {
  std::uint32_t at;
  std::uint8_t encoding;
  bool unsignedPoints;
  bool bigEndian;  // 16-bit points high byte first
};

std::uint8_t NoteByte(std::uint8_t note) {
  if (note < kItNotes) return static_cast<std::uint8_t>((note / 12) << 4 | note % 12);
  if (note == 255) return kNoteOff;
  if (note == 254) return kNoteCut;
  return kNoteFade;
}

// What a macro's text does to the filter: F0 F0 00 sets the cutoff, F0 F0 01 the
// resonance, to a value in hex or to the parameter (z); anything else that is not empty
// (MIDI out, OpenMPT's other internal messages) this player does not play.
ItMacro ParseMacro(const std::uint8_t* text) {
  std::string_view digits;
  char kept[32];
  std::size_t count = 0;
  for (int i = 0; i < 32 && text[i] != 0; ++i) {
    if (text[i] == ' ') continue;
    kept[count++] = static_cast<char>(std::toupper(text[i]));
  }
  digits = std::string_view(kept, count);
  if (digits.empty()) return {kMacroNothing, 0};
  const bool cutoff = digits.starts_with("F0F000"), resonance = digits.starts_with("F0F001");
  if (!cutoff && !resonance) return {kMacroIgnored, 0};
  const std::string_view value = digits.substr(6);
  const std::uint8_t action = cutoff ? kMacroCutoff : kMacroResonance;
  if (value == "Z") return {action, kMacroParameter};
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  if (value.size() != 2 || hex(value[0]) < 0 || hex(value[1]) < 0) return {kMacroIgnored, 0};
  const int v = hex(value[0]) * 16 + hex(value[1]);
  return v < 0x80 ? ItMacro{action, static_cast<std::uint8_t>(v)} : ItMacro{kMacroIgnored, 0};
}

// The macros Zxx plays: the configuration the file holds after its lists (and after its
// edit history, when that lies before the first instrument, sample or pattern: trackers
// have set its flag without writing it), else the tracker's defaults.
void ReadMacros(ModuleBytes& file, std::uint32_t at, std::uint32_t firstData) {
  ItHeader& it = song.it;
  for (ItMacro& m : it.parameterMacros) m = {kMacroNothing, 0};
  for (ItMacro& m : it.fixedMacros) m = {kMacroNothing, 0};
  // Impulse Tracker before 2.14 had no filter: its songs' Z commands do nothing.
  if (it.createdWith < 0x214 && it.compatibleWith < 0x214) return;
  it.parameterMacros[0] = {kMacroCutoff, kMacroParameter};
  for (int i = 0; i < 16; ++i) it.fixedMacros[i] = {kMacroResonance, static_cast<std::uint8_t>(i * 8)};
  if ((it.flags & kItEmbeddedMacros) == 0 && (it.special & kItSpecialMacros) == 0) return;
  if ((it.special & kItSpecialHistory) != 0) {
    std::uint8_t count[2];
    if (file.Read(at, count, 2) && std::uint64_t{at} + 2 + 8ull * Little16(count) <= firstData) {
      at += 2 + 8u * Little16(count);
    }
  }
  constexpr std::uint32_t kGlobalMacros = 9, kMacroBytes = 32;
  std::uint8_t config[(kGlobalMacros + 16 + 128) * kMacroBytes];
  if (!file.Read(at, config, sizeof config)) return;
  it.embeddedMacros = 1;
  for (int i = 0; i < 16; ++i) it.parameterMacros[i] = ParseMacro(config + (kGlobalMacros + i) * kMacroBytes);
  for (int i = 0; i < 128; ++i) it.fixedMacros[i] = ParseMacro(config + (kGlobalMacros + 16 + i) * kMacroBytes);
}

// The header's fields and the order list into the song, and where the lists say the
// instruments, samples and patterns lie.
bool ReadHeader(ModuleBytes& file, Layout& layout, std::uint32_t* samplesAt) {
  std::uint8_t h[kHeaderBytes];
  if (!file.Read(0, h, sizeof h)) return Refused(2, "damaged: the IT header is cut short");
  layout.orderCount = Little16(h + 0x20);
  layout.instrumentCount = Little16(h + 0x22);
  layout.sampleCount = Little16(h + 0x24);
  layout.patternCount = Little16(h + 0x26);
  const std::uint16_t flags = Little16(h + 0x2C);
  if ((flags & kItInstruments) != 0 && layout.instrumentCount > kMaxMultiInstruments) {
    return Refused(2, "has more than 128 instruments");
  }
  if (layout.sampleCount >= kMaxSamples) return Refused(2, "has more samples than this player keeps (3,999)");
  const std::uint64_t listsEnd = kHeaderBytes + std::uint64_t{layout.orderCount} +
                                 4ull * (layout.instrumentCount + layout.sampleCount + layout.patternCount);
  if (!file.Holds(0, listsEnd)) return Refused(2, "damaged: the IT header's lists run past the end of the file");

  std::uint8_t orders[256];
  std::memset(orders, kOrderEnd, sizeof orders);
  const int orderCount = std::min<int>(layout.orderCount, 256);
  file.Read(kHeaderBytes, orders, static_cast<std::uint32_t>(orderCount));
  std::uint32_t at = kHeaderBytes + layout.orderCount;
  std::uint8_t pointer[4];
  const int instruments = (flags & kItInstruments) != 0 ? layout.instrumentCount : 0;
  for (int i = 0; i < layout.instrumentCount; ++i, at += 4) {
    file.Read(at, pointer, 4);
    if (i < instruments) layout.instrumentAt[i + 1] = Little32(pointer);
  }
  for (int i = 0; i < layout.sampleCount; ++i, at += 4) {
    file.Read(at, pointer, 4);
    samplesAt[i + 1] = Little32(pointer);
  }
  for (int p = 0; p < layout.patternCount; ++p, at += 4) {
    file.Read(at, pointer, 4);
    // Numbers 254 and 255 are the order list's markers: no order plays them.
    if (p < kOrderSkip) layout.patterns[p].data = Little32(pointer);
  }

  ResetSongHeader();
  song.title.length = 26;
  std::memcpy(song.title.text, h + 4, 26);
  song.format = kFormatIt;
  song.instrumentCount = static_cast<std::int16_t>(instruments);
  song.sampleCount = layout.sampleCount;
  song.patternCount = layout.patternCount;
  song.linearSlides = (flags & kItLinearSlides) != 0 ? 1 : 0;
  song.initialSpeed = h[0x32];
  song.initialTempo = h[0x33];
  song.it.createdWith = Little16(h + 0x28);
  song.it.compatibleWith = Little16(h + 0x2A);
  song.it.flags = flags;
  song.it.special = Little16(h + 0x2E);
  song.it.globalVolume = std::min<std::uint8_t>(h[0x30], 128);
  song.it.mixVolume = std::min<std::uint8_t>(h[0x31], 128);
  // The mix volume amplifies the software mix by volume / 64, as the S3M's master volume
  // does, and as libopenmpt levels the song (48, the usual, plays 2.5 dB below a MOD). The
  // UltraSound's voices keep their own volumes.
  hooks::mixAmplification = song.it.mixVolume;
  song.it.panSeparation = std::min<std::uint8_t>(h[0x34], 128);
  song.it.pitchWheelDepth = h[0x35];
  for (int c = 0; c < kMaxChannels; ++c) {
    const std::uint8_t pan = h[0x40 + c];
    const std::uint8_t muted = pan & kItChannelMuted;
    std::uint8_t position = pan & 0x7F;
    if (position > 64 && position != kItSurround) position = 32;
    song.it.channelPanning[c] = static_cast<std::uint8_t>(position | muted);
    song.it.channelVolume[c] = std::min<std::uint8_t>(h[0x80 + c], 64);
    // The common pan table's 0..15, surround in the middle.
    song.channelPan[c] = static_cast<std::uint8_t>(position == kItSurround ? 8 : (position * 15 + 32) / 64);
  }

  // Orders as the file gives them, 254 passed over and 255 the end; the song's length
  // runs to its last pattern entry, so that a jump can reach orders after an end marker.
  std::memcpy(song.OrderList, orders, sizeof orders);
  int length = 0;
  for (int i = 0; i < orderCount; ++i) {
    if (orders[i] < kOrderSkip) length = i + 1;
  }
  if (length == 0) {
    song.OrderList[0] = 0;
    length = 1;
  }
  song.songLength = static_cast<std::int16_t>(length);
  for (int p = 0; p < kMaxPatternNumbers; ++p) {
    song.patternBlock[p] = kNoBlock;
    song.patternRows[p] = kRowsPerPattern;
  }
  std::uint32_t firstData = file.size();
  for (int i = 1; i <= instruments; ++i) firstData = layout.instrumentAt[i] != 0 ? std::min(firstData, layout.instrumentAt[i]) : firstData;
  for (int i = 1; i <= layout.sampleCount; ++i) firstData = samplesAt[i] != 0 ? std::min(firstData, samplesAt[i]) : firstData;
  for (const PatternPlace& p : layout.patterns) firstData = p.data != 0 ? std::min(firstData, p.data) : firstData;
  ReadMacros(file, at, firstData);
  return true;
}

// One cell of a pattern as the packing gives it, with the channel's last values.
struct ChannelMemory {
  std::uint8_t mask, note, instrument, volume, command, param;
};

struct UnpackedCell {
  int channel;
  bool hasNote, hasInstrument, hasVolume, hasCommand;
  std::uint8_t note, instrument, volume, command, param;
};

// Reads the next cell of a row: false at the row's end (or the data's, which `ended` tells).
class PatternReader {
 public:
  PatternReader(ModuleBytes& file, std::uint8_t* buffer, const PatternPlace& place)
      : bytes_(file, buffer, place.data + 8, place.packed) {
    std::memset(memory_, 0, sizeof memory_);
  }
  bool NextCell(UnpackedCell& cell) {
    std::uint8_t what = 0;
    if (!Byte(what) || what == 0) return false;
    cell = UnpackedCell{};
    cell.channel = (what - 1) & (kItChannels - 1);
    ChannelMemory& m = memory_[cell.channel];
    if ((what & 0x80) != 0 && !Byte(m.mask)) return false;
    if ((m.mask & 0x01) != 0 && !Byte(m.note)) return false;
    if ((m.mask & 0x02) != 0 && !Byte(m.instrument)) return false;
    if ((m.mask & 0x04) != 0 && !Byte(m.volume)) return false;
    if ((m.mask & 0x08) != 0 && (!Byte(m.command) || !Byte(m.param))) return false;
    cell.hasNote = (m.mask & 0x11) != 0;
    cell.hasInstrument = (m.mask & 0x22) != 0;
    cell.hasVolume = (m.mask & 0x44) != 0;
    cell.hasCommand = (m.mask & 0x88) != 0;
    cell.note = m.note;
    cell.instrument = m.instrument;
    cell.volume = m.volume;
    cell.command = m.command;
    cell.param = m.param;
    return true;
  }
  bool ended() const { return ended_; }

 private:
  bool Byte(std::uint8_t& b) {
    if (ended_ || !bytes_.Next(b)) ended_ = true;
    return !ended_;
  }
  PackedBytes bytes_;
  ChannelMemory memory_[kItChannels];
  bool ended_ = false;
};

bool HasContent(const UnpackedCell& c) {
  return c.hasNote || c.hasInstrument || (c.hasVolume && c.volume <= kVolumeColumnLast) || (c.hasCommand && c.command != 0);
}

// Finds every pattern's rows and data, and the channels the song uses: those up to the
// last with anything in any pattern.
bool FindPatterns(ModuleBytes& file, LoadSession& session, Layout& layout, int& channels) {
  channels = 1;
  const int count = std::min<int>(layout.patternCount, kOrderSkip);
  for (int p = 0; p < count; ++p) {
    PatternPlace& place = layout.patterns[p];
    if (place.data == 0) {
      place.rows = kRowsPerPattern;
      continue;
    }
    std::uint8_t h[8];
    if (!file.Read(place.data, h, sizeof h)) return Refused(2, "damaged: a pattern lies past the end of the file");
    place.packed = Little16(h);
    place.rows = Little16(h + 2);
    if (place.rows > kMaxRows) return Refused(2, "has a pattern of more than 256 rows");
    if (place.rows == 0) place.rows = kRowsPerPattern;
    if (!file.Holds(std::uint64_t{place.data} + 8, place.packed)) {
      return Refused(2, "damaged: a pattern lies past the end of the file");
    }
    PatternReader reader(file, session.readBuffer.data(), place);
    for (int row = 0; row < place.rows && !reader.ended(); ++row) {
      UnpackedCell cell;
      while (reader.NextCell(cell)) {
        if (!HasContent(cell)) continue;
        if (cell.channel >= kMaxChannels) return Refused(1, "has more than 32 channels");
        channels = std::max(channels, cell.channel + 1);
      }
    }
  }
  return true;
}

bool StorePattern(ModuleBytes& file, LoadSession& session, int pattern, const PatternPlace& place) {
  const int channels = song.channelCount;
  auto* cells = reinterpret_cast<PatternCell*>(session.convertBuffer.data());
  PatternReader reader(file, session.readBuffer.data(), place);
  const int blocks = (place.rows + kRowsPerPattern - 1) / kRowsPerPattern;
  for (int b = 0; b < blocks; ++b) {
    const auto block = static_cast<std::uint16_t>(song.patternBlock[pattern] + b);
    song.loadStatus = hooks::patternStore.Allocate(block);
    if (song.loadStatus != 0) return false;
    for (int i = 0; i < kRowsPerPattern * channels; ++i) cells[i] = {kNoNote, 0, kNoVolume, kNoEffect, 0};
    const int rows = std::min(kRowsPerPattern, place.rows - b * kRowsPerPattern);
    for (int r = 0; r < rows && !reader.ended(); ++r) {
      UnpackedCell c;
      while (reader.NextCell(c)) {
        if (c.channel >= channels) continue;
        PatternCell& cell = cells[r * channels + c.channel];
        if (c.hasNote) cell.note = NoteByte(c.note);
        if (c.hasInstrument) cell.instrument = c.instrument;
        if (c.hasVolume && c.volume <= kVolumeColumnLast) cell.volume = c.volume;
        if (c.hasCommand && c.command != 0 && c.command != kNoEffect) {
          cell.effect = c.command;
          cell.param = c.param;
          if (c.command == kFilterCommand) song.it.usesFilter = 1;
          // S74..S76 keep notes playing as new note actions do: the song takes every voice.
          if (c.command == kSpecialCommand && c.param >= 0x74 && c.param <= 0x76) song.activeChannels = kMaxChannels;
        }
      }
    }
    hooks::patternStore.Store(block, cells);
  }
  return true;
}

// An envelope's points made to rise, and its loop and sustain loop (by point numbers)
// kept when they lie within its points.
void FinishEnvelope(Envelope& e, std::uint8_t flags, std::uint8_t loopStart, std::uint8_t loopEnd,
                    std::uint8_t sustainStart, std::uint8_t sustainEnd) {
  // Ticks only rise from point to point.
  for (int i = 1; i < e.count; ++i) e.points[i].tick = std::max(e.points[i].tick, e.points[i - 1].tick);
  if ((flags & 0x01) != 0 && e.count > 0) e.flags |= kEnvelopeOn;
  if ((flags & 0x02) != 0 && loopStart <= loopEnd && loopEnd < e.count) {
    e.flags |= kEnvelopeLoop;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
  }
  if ((flags & 0x04) != 0 && sustainStart <= sustainEnd && sustainEnd < e.count) {
    e.flags |= kEnvelopeSustain;
    e.sustainStart = sustainStart;
    e.sustainEnd = sustainEnd;
  }
}

// A 2.x envelope: flags, count, loop, sustain loop, 25 points of value and tick.
void ReadEnvelope(const std::uint8_t* p, int low, int high, int bias, Envelope& e) {
  e = Envelope{};
  e.count = std::min<std::uint8_t>(p[1], kEnvelopePoints);
  for (int i = 0; i < e.count; ++i) {
    const int value = std::clamp<int>(static_cast<std::int8_t>(p[6 + 3 * i]), low, high);
    e.points[i].value = static_cast<std::int8_t>(value + bias);
    e.points[i].tick = Little16(p + 7 + 3 * i);
  }
  FinishEnvelope(e, p[0], p[2], p[3], p[4], p[5]);
  if ((p[0] & 0x80) != 0) e.flags |= kEnvelopeFilter;
}

void ReadKeyboard(const std::uint8_t* keys, int samples, MultiInstrument& in) {
  int used = 0;
  for (int k = 0; k < kItNotes; ++k) {
    const std::uint8_t note = keys[2 * k];
    const std::uint8_t sample = keys[2 * k + 1];
    in.noteOf[k] = note < kItNotes ? note : static_cast<std::uint8_t>(k);
    in.sampleOf[k] = sample <= samples ? sample : 0;
    if (in.sampleOf[k] != 0) {
      bool seen = false;
      for (int j = 0; j < k && !seen; ++j) seen = in.sampleOf[j] == in.sampleOf[k];
      if (!seen) ++used;
    }
  }
  in.sampleCount = static_cast<std::uint8_t>(used);
}

void ReadInstrument(ModuleBytes& file, std::uint32_t at, bool oldLayout, int samples, MultiInstrument& in) {
  in = MultiInstrument{};
  in.defaultPan = kNoDefaultPan;
  in.filterCutoff = in.filterResonance = kNoFilterValue;
  in.globalVolume = 128;
  for (int k = 0; k < kKeyboardNotes; ++k) in.noteOf[k] = static_cast<std::uint8_t>(k);
  if (at == 0 || !file.Holds(at, 4)) return;
  std::uint8_t h[kOldInstrumentBytes];
  file.ReadPartly(at, h, oldLayout ? kOldInstrumentBytes : kInstrumentBytes);
  if (std::memcmp(h, "IMPI", 4) != 0) return;
  in.name.length = 26;
  std::memcpy(in.name.text, h + 32, 26);
  ReadKeyboard(h + 64, samples, in);
  if (oldLayout) {
    // Format 1.x: a volume envelope of up to 25 points of tick and value, ended by a tick
    // of 255; the duplicate check on or off, always of the note and cutting.
    in.fadeOut = static_cast<std::uint16_t>(std::min<std::uint16_t>(Little16(h + 24), 512) * 64);
    in.newNoteAction = std::min<std::uint8_t>(h[26], kNoteActionFade);
    in.duplicateCheck = h[27] != 0 ? kDuplicateNote : kDuplicateOff;
    in.duplicateAction = kDuplicateCut;
    Envelope& e = in.volumeEnvelope;
    for (int i = 0; i < kEnvelopePoints && h[504 + 2 * i] != 0xFF; ++i) {
      e.points[i].tick = h[504 + 2 * i];
      e.points[i].value = static_cast<std::int8_t>(std::min<std::uint8_t>(h[505 + 2 * i], 64));
      e.count = static_cast<std::uint8_t>(i + 1);
    }
    FinishEnvelope(e, h[17], h[18], h[19], h[20], h[21]);
    return;
  }
  in.newNoteAction = std::min<std::uint8_t>(h[17], kNoteActionFade);
  in.duplicateCheck = std::min<std::uint8_t>(h[18], kDuplicateInstrument);
  in.duplicateAction = std::min<std::uint8_t>(h[19], kDuplicateFade);
  in.fadeOut = static_cast<std::uint16_t>(std::min<std::uint16_t>(Little16(h + 20), 1024) * 32);
  in.pitchPanSeparation = static_cast<std::int8_t>(std::clamp<int>(static_cast<std::int8_t>(h[22]), -32, 32));
  in.pitchPanCentre = std::min<std::uint8_t>(h[23], kItNotes - 1);
  in.globalVolume = std::min<std::uint8_t>(h[24], 128);
  if ((h[25] & 0x80) == 0) in.defaultPan = std::min<std::uint8_t>(h[25], 64);
  in.randomVolume = std::min<std::uint8_t>(h[26], 100);
  in.randomPan = std::min<std::uint8_t>(h[27], 64);
  if ((h[58] & 0x80) != 0) in.filterCutoff = h[58] & 0x7F;
  if ((h[59] & 0x80) != 0) in.filterResonance = h[59] & 0x7F;
  ReadEnvelope(h + 304, 0, 64, 0, in.volumeEnvelope);
  ReadEnvelope(h + 386, -32, 32, 32, in.panEnvelope);
  ReadEnvelope(h + 468, -32, 32, 0, in.pitchEnvelope);
}

std::int32_t Points(std::uint32_t value) { return static_cast<std::int32_t>(std::min<std::uint32_t>(value, 0x7FFFFFFF)); }

// The points of one channel that the file holds whole from `position` on, up to `wanted`:
// plain data by its bytes, compressed data by its blocks, each a byte count and that many
// bytes; `position` is moved past them.
std::uint32_t PointsHeld(ModuleBytes& file, const SongSample& s, std::uint8_t encoding, std::uint64_t& position,
                         std::uint32_t wanted) {
  if (position >= file.size()) return 0;
  const auto bytes = static_cast<std::uint32_t>(file.size() - position);
  if (encoding == hooks::kAdpcmPoints) return bytes > 16 ? std::min(wanted, (bytes - 16) * 2) : 0;
  if (encoding == hooks::kPlainPoints || encoding == hooks::kDeltaPoints) {
    const std::uint32_t held = std::min(wanted, bytes / (s.bits / 8u));
    position += std::uint64_t{held} * (s.bits / 8u);
    return held;
  }
  const std::uint32_t perBlock = s.bits == 16 ? 0x4000 : 0x8000;
  std::uint32_t held = 0;
  while (held < wanted) {
    std::uint8_t size[2];
    if (!file.Read(static_cast<std::uint32_t>(position), size, 2)) break;
    if (position + 2u + Little16(size) > file.size()) break;
    position += 2u + Little16(size);
    held += std::min(perBlock, wanted - held);
  }
  return held;
}

void ReadSample(ModuleBytes& file, std::uint32_t at, SongSample& s, SamplePlace& place) {
  s = SongSample{};
  place = SamplePlace{};
  if (at == 0 || !file.Holds(at, kSampleHeaderBytes)) return;
  std::uint8_t h[kSampleHeaderBytes];
  file.Read(at, h, sizeof h);
  if (std::memcmp(h, "IMPS", 4) != 0) return;
  const std::uint8_t flags = h[18];
  const std::uint8_t convert = h[46];
  s.name.length = 26;
  std::memcpy(s.name.text, h + 20, 26);
  s.globalVolume = std::min<std::uint8_t>(h[17], 64);
  s.volume = std::min<std::uint8_t>(h[19], 64);
  s.panSet = (h[47] & 0x80) != 0 ? 1 : 0;
  s.pan = static_cast<std::uint8_t>((std::min<std::uint8_t>(h[47] & 0x7F, 64) * 255 + 32) / 64);
  s.c5Speed = Points(Little32(h + 60));
  if (s.c5Speed == 0) s.c5Speed = kDefaultC2Speed;
  s.vibratoRate = h[76];
  s.vibratoDepth = h[77];
  s.vibratoSweep = h[78];
  static constexpr std::uint8_t kVibratoTypes[4] = {kAutoVibratoSine, kAutoVibratoRampDown, kAutoVibratoSquare,
                                                     kAutoVibratoRandom};
  s.vibratoType = kVibratoTypes[h[79] & 3];
  s.bits = (flags & kSample16Bit) != 0 ? 16 : 8;
  s.stereo = (flags & kSampleStereo) != 0 ? 1 : 0;
  s.length = Points(Little32(h + 48));
  s.loopStart = Points(Little32(h + 52));
  s.loopEnd = Points(Little32(h + 56));
  s.sustainStart = Points(Little32(h + 64));
  s.sustainEnd = Points(Little32(h + 68));
  if ((flags & kSampleLoop) != 0) s.looped = (flags & kSamplePingPong) != 0 ? kLoopPingPong : kLoopForward;
  if ((flags & kSampleSustain) != 0) s.sustainLooped = (flags & kSampleSustainPingPong) != 0 ? kLoopPingPong : kLoopForward;

  place.at = Little32(h + 72);
  place.unsignedPoints = (convert & kConvertSigned) == 0;
  place.encoding = hooks::kPlainPoints;
  if ((flags & kSampleCompressed) != 0) {
    place.encoding = (convert & kConvertDelta) != 0 ? hooks::kItPacked215 : hooks::kItPacked;
    place.unsignedPoints = false;
    s.compressed = (convert & kConvertDelta) != 0 ? 215 : 214;
  } else if (convert == kConvertAdpcm && s.bits == 8) {
    place.encoding = hooks::kAdpcmPoints;
    place.unsignedPoints = false;
  } else {
    place.bigEndian = (convert & kConvertBigEndian) != 0 && s.bits == 16;
    if ((convert & kConvertDelta) != 0) place.encoding = hooks::kDeltaPoints;
  }
  if ((flags & kSampleHasData) == 0) s.length = 0;
  const auto wanted = static_cast<std::uint32_t>(s.length);
  std::uint64_t position = place.at;
  if (s.length > 0) s.length = static_cast<std::int32_t>(PointsHeld(file, s, place.encoding, position, wanted));
  // The right channel follows the whole left one; without all of it the left plays alone.
  if (s.stereo != 0 && (s.length == 0 || static_cast<std::uint32_t>(s.length) != wanted ||
                        place.encoding == hooks::kAdpcmPoints ||
                        PointsHeld(file, s, place.encoding, position, wanted) != wanted)) {
    s.stereo = 0;
  }
  FitLoop(s.looped, s.loopStart, s.loopEnd, s.length);
  FitLoop(s.sustainLooped, s.sustainStart, s.sustainEnd, s.length);
  s.kind = s.length > 0 ? 1 : 0;
  s.fileLength = s.length;
}

}  // namespace

void LoadIt(std::string_view name) {
  song.loadStatus = 0;
  LoadSession session;
  if (!session.Open(name)) {
    song.loadStatus = 2;
    return;
  }
  ModuleBytes file(session);
  static Layout layout;
  static std::uint32_t samplesAt[kMaxSamples];
  static SamplePlace places[kMaxSamples];
  layout = Layout{};
  std::memset(samplesAt, 0, sizeof samplesAt);
  if (!ReadHeader(file, layout, samplesAt)) return;
  int channels = 1;
  if (!FindPatterns(file, session, layout, channels)) return;
  song.channelCount = static_cast<std::int16_t>(channels);
  song.activeChannels = static_cast<std::int16_t>(channels);

  ResetMultiInstruments();
  const bool oldLayout = song.it.compatibleWith < 0x200;
  for (int n = 1; n <= song.instrumentCount; ++n) {
    MultiInstrument& in = multiInstruments[n];
    ReadInstrument(file, layout.instrumentAt[n], oldLayout, layout.sampleCount, in);
    const bool filterEnvelope = (in.pitchEnvelope.flags & (kEnvelopeOn | kEnvelopeFilter)) == (kEnvelopeOn | kEnvelopeFilter);
    if (filterEnvelope || in.filterCutoff != kNoFilterValue || in.filterResonance != kNoFilterValue) song.it.usesFilter = 1;
  }
  // Notes that new note actions keep playing take the voices beside the channels': a song
  // whose instruments have them is given every voice.
  for (int n = 1; n <= song.instrumentCount; ++n) {
    const MultiInstrument& in = multiInstruments[n];
    if (in.newNoteAction != kNoteActionCut || in.duplicateCheck != kDuplicateOff) song.activeChannels = kMaxChannels;
  }
  for (int n = 1; n <= layout.sampleCount; ++n) ReadSample(file, samplesAt[n], songSamples[n], places[n]);
  // Where a stereo sample plays as two voices, its notes take a second one each.
  if (hooks::outputPath.stereoVoicePairs) {
    bool stereo = false;
    for (int n = 1; n <= layout.sampleCount; ++n) stereo = stereo || (songSamples[n].kind == 1 && songSamples[n].stereo != 0);
    if (stereo) song.activeChannels = std::max<std::int16_t>(song.activeChannels, static_cast<std::int16_t>(std::min(2 * channels, kMaxChannels)));
  }

  // Each pattern takes a block per 64 rows begun; an empty one (no data) none.
  std::uint16_t blocks = 0;
  const int patterns = std::min<int>(layout.patternCount, kOrderSkip);
  for (int p = 0; p < patterns; ++p) {
    song.patternRows[p] = layout.patterns[p].rows;
    if (layout.patterns[p].data == 0) continue;
    song.patternBlock[p] = blocks;
    blocks = static_cast<std::uint16_t>(blocks + (layout.patterns[p].rows + kRowsPerPattern - 1) / kRowsPerPattern);
  }
  if (blocks > kMaxPatternBlocks) {
    Refuse(2, "has more pattern rows than this player keeps (65,536)");
    return;
  }
  hooks::patternStore.Init(blocks, static_cast<std::uint16_t>(song.channelCount * 320));
  for (int p = 0; p < patterns; ++p) {
    if (layout.patterns[p].data == 0) continue;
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
      StoreSongSample(session.file, n, places[n].at, places[n].encoding, places[n].unsignedPoints, places[n].bigEndian);
    }
  }
  session.Close();
  song.loaded = 1;
}

}  // namespace player::load
