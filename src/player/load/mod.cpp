// The MOD loader: ProTracker-style files with 31 instruments and a signature, or the
// older 15-instrument layout without one.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "hooks/patternstore.h"
#include "player/load/loaders.h"
#include "player/load/module.h"
#include "player/rules.h"
#include "player/song.h"

namespace player::load {

namespace {

constexpr std::uint16_t kHeaderBytes = 1084;

// Amiga periods of note indices 1..60 (C of octave 2 to B of octave 6).
constexpr std::uint16_t kPeriods[60] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};

constexpr std::uint8_t kModPan[4] = {3, 12, 12, 3};

std::uint16_t BigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// A signature's channel digits read as a decimal number (leading blanks and a sign
// allowed, as the number conversion takes them); false when they are not a number.
bool ReadNumber(const char* text, int length, int& value) {
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == length) return false;
  int number = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
  }
  value = negative ? -number : number;
  return true;
}

}  // namespace

// The note byte of the table period nearest to `period`; a tie goes to the smaller
// period. Periods beyond either end of the table give its first or last note.
std::uint8_t NoteOfPeriod(std::uint16_t period) {
  // The table falls: the nearest is the first period at or below `period` or the one
  // before it, which wins only when strictly nearer.
  const auto* at = std::partition_point(std::begin(kPeriods), std::end(kPeriods),
                                        [period](std::uint16_t p) { return p > period; });
  auto best = static_cast<int>(at - std::begin(kPeriods));
  if (best == 60 || (best > 0 && kPeriods[best - 1] - period < period - kPeriods[best])) --best;
  return static_cast<std::uint8_t>((2 + best / 12) << 4 | best % 12);
}

namespace {

// Mod's Grave wrote its 8-channel songs (converted from 669 files) under ProTracker's
// M.K. tag: no finetunes, every sample with data at volume 64, no restart order, and a
// file exactly as long as 8-channel patterns and the samples make it.
bool IsModsGraveFile(LoadSession& session, const std::uint8_t* header, std::uint16_t patterns) {
  if (std::memcmp(header + 1080, "M.K.", 4) != 0 || header[951] != 0) return false;
  std::uint32_t samples = 0;
  for (int n = 0; n < 31; ++n) {
    const std::uint8_t* h = header + 20 + n * 30;
    const std::uint32_t length = BigEndian16(h + 22) * 2u;
    if ((h[24] & 15) != 0 || (length != 0 && h[25] != 64)) return false;
    samples += length;
  }
  return pc::rt::FileSize(session.file) == kHeaderBytes + patterns * 2048u + samples;
}

// Fills the header part and the order list from the 1,084-byte block; returns the
// layout of the patterns, or leaves loadStatus non-zero.
ModLayout ReadModHeader(LoadSession& session) {
  const std::uint8_t* header = session.readBuffer.data();
  ResetSongHeader();
  song.instrumentCount = 31;
  song.title.length = 20;
  std::memcpy(song.title.text, header, 20);
  std::memcpy(song.signature, header + 1080, 4);

  const std::optional<ModLayout> named = player::ModSignatureLayout(song.signature);
  ModLayout layout = named.value_or(ModLayout{4});
  if (!named) song.instrumentCount = 15;
  if (layout.channels > kMaxChannels) {
    song.loadStatus = 1;
    return layout;
  }
  if (layout.channels < 1) {  // "0CHN", "-5CH": no pattern layout to read
    song.loadStatus = 2;
    return layout;
  }

  const std::uint8_t* orders;
  if (song.instrumentCount == 15) {
    orders = header + 472;
    song.songLength = header[470];
    pc::rt::Seek(session.file, 600);
  } else {
    orders = header + 952;
    song.songLength = header[950];
  }
  std::memcpy(song.OrderList, orders, 128);
  int highest = 0;
  for (int i = 0; i < 128; ++i) highest = orders[i] > highest ? orders[i] : highest;
  if (highest > 127) {
    song.patternCount = static_cast<std::uint16_t>(highest + 1);
    song.loadStatus = 2;
    return layout;
  }
  if (layout.patternsInPairs) {
    // The entries count stored halves: pattern n is the pair 2n, 2n + 1.
    for (int i = 0; i < 128; ++i) song.OrderList[i] = static_cast<std::uint8_t>(orders[i] >> 1);
    highest >>= 1;
  }
  song.patternCount = static_cast<std::uint16_t>(highest + 1);
  if (layout.channels == 4 && IsModsGraveFile(session, header, song.patternCount)) layout.channels = 8;

  song.channelCount = static_cast<std::int16_t>(layout.channels);
  song.activeChannels = static_cast<std::int16_t>(layout.channels);
  for (int c = 0; c < kMaxChannels; ++c) song.channelPan[c] = kModPan[c % 4];
  song.initialSpeed = 6;
  song.initialTempo = 125;
  song.format = kFormatMod;
  return layout;
}

void ReadModInstruments(const std::uint8_t* header) {
  ResetInstruments();
  for (int n = 1; n <= song.instrumentCount; ++n) {
    const std::uint8_t* h = header + 20 + (n - 1) * 30;
    Instrument& in = song.instruments[n];
    in.name.length = 22;
    std::memcpy(in.name.text, h, 22);
    in.name.text[22] = 0;
    in.length = BigEndian16(h + 22) * 2;
    in.finetune = h[24];
    in.c2Speed = FinetuneRates[h[24] & 0x0F];
    in.volume = h[25];
    std::int32_t loopStart = BigEndian16(h + 26) * 2;
    std::int32_t loopLength = BigEndian16(h + 28) * 2;
    std::int32_t loopEnd = loopStart + loopLength;
    if (loopEnd > in.length) loopEnd = in.length;
    // A loop of under 3 bytes, also one left so short by a start near or past the end
    // of the sample, is not played: the sample plays once.
    if (loopLength < 3 || loopEnd - loopStart < 3) {
      in.loopStart = 0;
      in.loopEnd = 0;
      in.looped = 0;
    } else {
      in.loopStart = loopStart;
      in.loopEnd = loopEnd;
      in.looped = 1;
    }
    in.kind = 1;
  }
}

// The file's cell of a row and channel: rows of all channels one after another, or, for
// patterns stored in pairs, the 64 rows of the left four channels before those of the
// right four.
std::size_t FileCell(const ModLayout& layout, int row, int channel) {
  if (!layout.patternsInPairs) return static_cast<std::size_t>(row * layout.channels + channel);
  const int half = channel / 4;
  return static_cast<std::size_t>(half * kRowsPerPattern * 4 + row * 4 + channel % 4);
}

// Notes within ProTracker's three octaves (periods 856 down to 113).
bool ProTrackerNote(std::uint8_t note) { return note == kNoNote || (note >> 4 >= 3 && note >> 4 <= 5); }

// Converts one pattern; false when it holds a note ProTracker could not write.
bool ConvertModPattern(LoadSession& session, const ModLayout& layout) {
  const int channels = layout.channels;
  const std::uint8_t* raw = session.readBuffer.data();
  pc::rt::BlockRead(session.file, session.readBuffer.data(),
                    static_cast<std::uint32_t>(channels) * 256);
  auto* cells = reinterpret_cast<PatternCell*>(session.convertBuffer.data());
  bool protracker = true;
  for (int row = 0; row < kRowsPerPattern; ++row) {
    for (int channel = 0; channel < channels; ++channel) {
      const std::uint8_t* b = raw + FileCell(layout, row, channel) * 4;
      PatternCell& cell = cells[row * channels + channel];
      std::uint16_t period = static_cast<std::uint16_t>((b[0] & 0x0F) << 8 | b[1]);
      cell.note = period == 0 ? kNoNote : NoteOfPeriod(period);
      protracker = protracker && ProTrackerNote(cell.note);
      cell.instrument = CellInstrument(static_cast<std::uint8_t>((b[0] & 0xF0) | b[2] >> 4));
      cell.volume = kNoVolume;
      cell.effect = static_cast<std::uint8_t>(b[2] & 0x0F);
      cell.param = b[3];
      if (cell.effect == 0 && cell.param == 0) cell.effect = kNoEffect;
    }
  }
  return protracker;
}

}  // namespace

void LoadMod(std::string_view name) {
  song.loadStatus = 0;
  LoadSession session;
  if (!session.Open(name) || !session.ReadHeaderBlock(kHeaderBytes)) {
    song.loadStatus = 2;
    return;
  }
  const ModLayout layout = ReadModHeader(session);
  if (song.loadStatus != 0) return;
  ReadModInstruments(session.readBuffer.data());

  // ProTracker wrote 4 channels under its own tags, every sample with a loop length.
  bool protracker = layout.channels == 4 && !layout.patternsInPairs &&
                    (std::memcmp(song.signature, "M.K.", 4) == 0 || std::memcmp(song.signature, "M!K!", 4) == 0);
  for (int n = 1; n <= song.instrumentCount; ++n) {
    const std::uint8_t* h = session.readBuffer.data() + 20 + (n - 1) * 30;
    if (BigEndian16(h + 22) != 0 && BigEndian16(h + 28) == 0) protracker = false;
  }
  hooks::patternStore.Init(song.patternCount, static_cast<std::uint16_t>(layout.channels * 320));
  for (std::uint16_t p = 0; p < song.patternCount && song.loadStatus == 0; ++p) {
    song.loadStatus = hooks::patternStore.Allocate(p);
    if (song.loadStatus != 0) {
      hooks::patternStore.ReleaseAll();
      break;
    }
    protracker = ConvertModPattern(session, layout) && protracker;
    hooks::patternStore.Store(p, session.convertBuffer.data());
  }
  if (song.loadStatus != 0) return;
  ApplyRules(kFormatMod, protracker ? ModMaker::ProTracker : ModMaker::PcTracker);

  // Sample data follows the last pattern, one instrument after another; records 0 and
  // those past instrumentCount have length 0 and read nothing.
  for (int n = 0; n <= 31; ++n) StoreSample(session.file, n, 0);

  session.Close();
  song.loaded = 1;
}

}  // namespace player::load

namespace player {

std::optional<ModLayout> ModSignatureLayout(const char* signature) {
  if (std::memcmp(signature, "M.K.", 4) == 0 || std::memcmp(signature, "M!K!", 4) == 0) return ModLayout{4};
  // Tags of other trackers for the same 31-instrument layout.
  struct Tag {
    const char* text;
    ModLayout layout;
  };
  static constexpr Tag kTags[] = {
      {"M&K!", {4}}, {"FLT4", {4}}, {"CD61", {6}}, {"CD81", {8}}, {"TDZ1", {1}},
      {"TDZ2", {2}}, {"TDZ3", {3}}, {"TDZ4", {4}}, {"FLT8", {8, true}},
  };
  for (const Tag& tag : kTags) {
    if (std::memcmp(signature, tag.text, 4) == 0) return tag.layout;
  }
  int channels = 32;
  if (std::memcmp(signature + 1, "CHN", 3) == 0) {
    if (!load::ReadNumber(signature, 1, channels)) channels = 32;
    return ModLayout{channels};
  }
  if (std::memcmp(signature + 2, "CH", 2) == 0) {
    if (!load::ReadNumber(signature, 2, channels)) channels = 32;
    return ModLayout{channels};
  }
  return std::nullopt;
}

}  // namespace player
