// The S3M loader: Scream Tracker 3 modules.
#include <algorithm>
#include <cstring>

#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "player/load/loaders.h"
#include "player/rules.h"
#include "player/song.h"

namespace player::load {

namespace {

constexpr std::uint16_t kHeaderBytes = 500;
constexpr std::uint32_t kListsAt = 0x60;
constexpr std::uint8_t kPanTableFollows = 0xFC;
constexpr int kMaxS3mInstruments = kMaxInstruments - 1;  // records 1..99
constexpr std::uint16_t kMaxPackedBytes = 8192;
// ScreamTracker's master volume setting goes from 10h; a song without one plays at 30h.
constexpr std::uint8_t kLowestMasterVolume = 0x10;
constexpr std::uint8_t kUnsetMasterVolume = 0x30;
// The header's flag for fast volume slides, and the tracker that always made them.
constexpr std::uint16_t kFastSlidesFlag = 0x40;
constexpr std::uint16_t kScreamTracker300 = 0x1300;

std::uint16_t Little16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The parapointers of one load: file positions in 16-byte paragraphs; 0 = none.
struct Parapointers {
  std::uint16_t instruments[kMaxInstruments];
  std::uint16_t patterns[kMaxPatterns];
};

// Header bytes at `offset`: from the 500-byte block where they lie inside it, else read
// from the file, since a header's lists may reach past the block.
bool HeaderBytes(LoadSession& session, std::uint32_t offset, void* destination, std::uint16_t count) {
  if (offset + count <= kHeaderBytes) {
    std::memcpy(destination, session.readBuffer.data() + offset, count);
    return true;
  }
  return session.ReadAt(offset, destination, count);
}

// The mix's amplification by a header's master volume byte (bit 7 the stereo flag) as
// ScreamTracker 3.2 reads it: 0 is its usual 30h, below 10h its lowest setting, 10h;
// but 2 (and 12h, which it takes for a stereo 2) read as 20h, and a file of the first
// format version (signed samples) below 8 as (volume + 1) x 10h.
std::uint8_t MasterVolume(std::uint8_t header, std::uint16_t formatVersion) {
  if (formatVersion == 1 && header < 8) return static_cast<std::uint8_t>(std::min((header + 1) * 0x10, 0x7F));
  if (header == 0x02 || header == 0x12) return 0x20;
  const std::uint8_t volume = header & 0x7F;
  return volume == 0 ? kUnsetMasterVolume : std::max(volume, kLowestMasterVolume);
}

// Whether a master volume byte marks the song mono (bit 7 clear; ScreamTracker takes 12h
// for a stereo 2, as above).
bool Mono(std::uint8_t header) { return (header & 0x80) == 0 && header != 0x12; }

// Internal effect code of an S3M command without a code of its own: the extended
// effect with the sub-command 0 that the effect processing ignores.
void Unmapped(std::uint8_t command, PatternCell& cell) {
  cell.effect = 14;
  cell.param = static_cast<std::uint8_t>(command & 0x0F);
}

void ConvertCommand(std::uint8_t command, std::uint8_t info, PatternCell& cell) {
  cell.param = info;
  switch (command) {
    case 1: cell.effect = info == 0 ? kNoEffect : 16; break;  // A: speed
    case 2: cell.effect = 11; break;                           // B: jump to order
    case 3: cell.effect = 13; break;                           // C: pattern break
    case 4: cell.effect = 21; break;                           // D: volume slide
    case 5: cell.effect = 17; break;                           // E: portamento down
    case 6: cell.effect = 18; break;                           // F: portamento up
    case 7: cell.effect = 3; break;                            // G: tone portamento
    case 8: cell.effect = 4; break;                            // H: vibrato
    case 10: cell.effect = 0; break;                           // J: arpeggio
    case 11: cell.effect = 6; break;                           // K: vibrato + slide
    case 12: cell.effect = 5; break;                           // L: porta + slide
    case 15: cell.effect = 9; break;                           // O: sample offset
    case 17: cell.effect = 22; break;                          // Q: retrigger
    case 20:                                                   // T: tempo; below 20h nothing
      if (info < 0x20) {
        cell.effect = kNoEffect;
        cell.param = 0;
      } else {
        cell.effect = 15;
      }
      break;
    case 18:                                                   // R: tremolo
    case 21:                                                   // U: fine vibrato
    case 25:                                                   // Y: panbrello
      if (!rules.modulations) {
        Unmapped(command, cell);
      } else {
        cell.effect = command == 18 ? 7 : command == 21 ? 24 : 25;
      }
      break;
    case 22: cell.effect = 23; break;                          // V: global volume
    case 24: cell.effect = 8; break;                           // X: pan
    case 19: {                                                 // S: by sub-command
      std::uint8_t y = info & 0x0F;
      switch (info >> 4) {
        case 0x0: case 0x8: case 0xC: case 0xD: case 0xE: cell.effect = 14; break;
        case 0x2: cell.effect = 14; cell.param = static_cast<std::uint8_t>(0x50 + y); break;
        case 0xB: cell.effect = 14; cell.param = static_cast<std::uint8_t>(0x60 + y); break;
        case 0x3: case 0x4:                                    // the vibrato's, the tremolo's waveform
          if (rules.s3mWaveforms) {
            cell.effect = 14;
            cell.param = static_cast<std::uint8_t>(((info >> 4) == 3 ? 0x40 : 0x70) + y);
          } else {
            cell.effect = 19;
          }
          break;
        default: cell.effect = 19; break;
      }
      break;
    }
    default:
      if (command >= 29 && command <= 254) {
        cell.effect = command;
      } else {
        Unmapped(command, cell);
      }
  }
}

// Fills the header part, the order list and the parapointer tables; leaves loadStatus 2
// when the header's lists cannot be read.
void ReadS3mHeader(LoadSession& session, Parapointers& para) {
  const std::uint8_t* header = session.readBuffer.data();
  std::memset(&para, 0, sizeof para);
  std::memset(song.patternUsed, 0, sizeof song.patternUsed);
  ResetSongHeader();

  std::uint8_t titleLength = 0;
  while (titleLength < 31 && header[titleLength] != 0) ++titleLength;
  song.title.length = titleLength;
  std::memcpy(song.title.text, header, 28);

  const std::uint16_t ordNum = Little16(header + 0x20);
  const std::uint16_t insNum = Little16(header + 0x22);
  const std::uint16_t patNum = Little16(header + 0x24);
  // The lists lie where the file's own counts put them; only what the tables hold is taken.
  const int orderCount = ordNum < 256 ? ordNum : 256;
  const std::uint32_t instrumentsAt = kListsAt + ordNum;
  const std::uint32_t patternsAt = instrumentsAt + 2u * insNum;
  const std::uint32_t pansAt = patternsAt + 2u * patNum;

  std::uint8_t orders[256] = {};
  if (!HeaderBytes(session, kListsAt, orders, static_cast<std::uint16_t>(orderCount))) {
    song.loadStatus = 2;
    return;
  }
  std::memcpy(song.OrderList, orders, static_cast<std::size_t>(orderCount));
  int length = 0;
  for (int i = 0; i < orderCount; ++i) {
    if (orders[i] < kOrderSkip) length = i + 1;
  }
  song.songLength = static_cast<std::int16_t>(length == 0 ? 1 : length);

  // The song's entries as they now stand (with no orders in the file, entry 0 is the one
  // the list held before) decide which patterns are loaded.
  int highest = -1;
  for (int i = 0; i < song.songLength; ++i) {
    std::uint8_t entry = song.OrderList[i];
    if (entry < kMaxPatterns) {
      song.patternUsed[entry] = 1;
      if (entry > highest) highest = entry;
    }
  }
  song.patternCount = static_cast<std::uint16_t>(highest + 1 < 1 ? 1 : highest + 1);
  for (int p = patNum; p < song.patternCount; ++p) song.patternUsed[p] = 0;

  // Entries within the song that name no pattern in the file, or a number beyond the
  // pattern table (128..253), are skipped.
  for (int i = 0; i < song.songLength; ++i) {
    std::uint8_t entry = song.OrderList[i];
    if (entry < kOrderSkip && (entry >= kMaxPatterns || song.patternUsed[entry] == 0)) {
      song.OrderList[i] = kOrderSkip;
    }
  }

  song.initialSpeed = header[0x31];
  song.initialTempo = header[0x32];
  song.instrumentCount = static_cast<std::int16_t>(insNum < kMaxS3mInstruments ? insNum : kMaxS3mInstruments);
  std::memcpy(song.channelSettings, header + 0x40, 32);

  std::uint8_t list[2 * kMaxPatterns];
  const int instrumentPointers = song.instrumentCount;
  if (!HeaderBytes(session, instrumentsAt, list, static_cast<std::uint16_t>(2 * instrumentPointers))) {
    song.loadStatus = 2;
    return;
  }
  for (int i = 0; i < instrumentPointers; ++i) para.instruments[i] = Little16(list + 2 * i);
  // Parapointers of patterns beyond PatNum are not in the file and stay 0.
  const int patternPointers = song.patternCount < patNum ? song.patternCount : patNum;
  if (!HeaderBytes(session, patternsAt, list, static_cast<std::uint16_t>(2 * patternPointers))) {
    song.loadStatus = 2;
    return;
  }
  for (int p = 0; p < patternPointers; ++p) para.patterns[p] = Little16(list + 2 * p);

  // Each channel's side: by its number, or by the rules by its channel settings (8..15 on
  // the right).
  for (int c = 0; c < kMaxChannels; ++c) {
    const bool right = rules.s3mHeaderPans ? (song.channelSettings[c] & 0x08) != 0 : c % 2 != 0;
    song.channelPan[c] = right ? 12 : 3;
  }
  // By the rules a song marked mono (bit 7 of the master volume clear) has every channel
  // in the middle.
  if (rules.s3mHeaderPans && Mono(header[0x33])) {
    for (std::uint8_t& pan : song.channelPan) pan = 7;
  } else if (header[0x35] == kPanTableFollows) {
    std::uint8_t pans[32];
    if (!HeaderBytes(session, pansAt, pans, sizeof pans)) {
      song.loadStatus = 2;
      return;
    }
    for (int c = 0; c < kMaxChannels; ++c) {
      if ((pans[c] & 0x20) != 0) {
        song.channelPan[c] = pans[c] & 0x0F;
      } else {
        song.channelPan[c] = (song.channelSettings[c] & 0x08) != 0 ? 12 : 3;
      }
    }
  }

  // By the rules the master volume sets the software mix's amplification.
  if (rules.s3mMasterVolume) hooks::mixAmplification = MasterVolume(header[0x33], Little16(header + 0x2A));
  // Fast volume slides, asked for by the header's flag or by ScreamTracker 3.00 itself.
  if (rules.s3mFastSlides) {
    rules.fastVolumeSlides = (Little16(header + 0x26) & kFastSlidesFlag) != 0 || Little16(header + 0x28) == kScreamTracker300;
  }

  int channels = 1;
  for (int c = 0; c < kMaxChannels; ++c) {
    if (song.channelSettings[c] < 16) channels = c + 1;
  }
  song.channelCount = static_cast<std::int16_t>(channels);
  song.activeChannels = 0;
  song.format = kFormatS3m;
}

void ReadS3mInstruments(LoadSession& session, const Parapointers& para) {
  ResetInstruments();
  if (hooks::outputPath.ForgetSamples != nullptr) hooks::outputPath.ForgetSamples();
  for (int n = 1; n <= song.instrumentCount; ++n) {
    Instrument& in = song.instruments[n];
    pc::rt::Seek(session.file, para.instruments[n - 1] * 16u);
    pc::rt::BlockRead(session.file, &in, sizeof in);

    // The 28 name bytes move one place on so that the length byte stands first.
    auto* name = reinterpret_cast<std::uint8_t*>(&in.name);
    std::memmove(name + 1, name, 27);
    in.name.length = 27;
    bool ended = false;
    for (char& ch : in.name.text) {
      if (ended) ch = 0;
      ended = ended || ch == 0;
    }

    in.dataOffset = (std::uint32_t{in.dataParagraph[0]} << 16 | Little16(in.dataParagraph + 1)) * 16u;
    // The file's internal fields mean nothing here; the sample store sets what it uses.
    std::memset(in.spare, 0, sizeof in.spare);
    in.emsPages = 0;

    if (in.kind != 1) {
      in.length = 0;
      in.loopStart = 0;
      in.loopEnd = 0;
      in.dataOffset = 0;
    }
    // A loop end past the sample would have the stores copy and play bytes beyond it.
    if (in.loopEnd > in.length) in.loopEnd = in.length;
    in.looped = (in.flags & 1) != 0 && in.loopStart < in.loopEnd ? 1 : 0;
  }
}

void UnpackS3mPattern(LoadSession& session, std::uint16_t paragraph) {
  const int channels = song.channelCount;
  auto* cells = reinterpret_cast<PatternCell*>(session.convertBuffer.data());
  for (int i = 0; i < kRowsPerPattern * channels; ++i) cells[i] = {kNoNote, 0, kNoVolume, kNoEffect, 0};
  if (paragraph == 0) return;

  pc::rt::Seek(session.file, paragraph * 16u);
  std::uint8_t countBytes[2];
  pc::rt::BlockRead(session.file, countBytes, 2);
  std::uint16_t count = Little16(countBytes);
  if (count == 0) return;
  if (count > kMaxPackedBytes) count = kMaxPackedBytes;
  // Some writers store a count short of the bytes the 64 rows take: the rows are read to
  // the end of row 63 whatever the count says, as far as the file and the buffer go.
  // The count usually includes its own two bytes, so a pattern at the very end of the
  // file may come up two bytes short of it; anything shorter is a truncated file.
  std::uint32_t got = 0;
  const std::uint8_t* data = session.readBuffer.data();
  pc::rt::BlockRead(session.file, session.readBuffer.data(), kMaxPackedBytes, &got);
  if (got + 2 < count) pc::rt::RunError(pc::rt::kDiskReadError, session.file.name);
  const std::uint32_t size = got;

  std::uint32_t pos = 0;
  int row = 0;
  while (row < kRowsPerPattern && pos < size) {
    std::uint8_t what = data[pos++];
    if (what == 0) {
      ++row;
      continue;
    }
    std::uint32_t need = ((what & 0x20) != 0 ? 2 : 0) + ((what & 0x40) != 0 ? 1 : 0) + ((what & 0x80) != 0 ? 2 : 0);
    if (pos + need > size) break;
    const int channel = what & 0x1F;
    const bool kept = channel < channels;
    PatternCell& cell = cells[row * channels + (kept ? channel : 0)];
    if ((what & 0x20) != 0) {
      if (kept) {
        cell.note = data[pos];
        cell.instrument = CellInstrument(data[pos + 1]);
        if (channel > song.activeChannels) song.activeChannels = static_cast<std::int16_t>(channel);
      }
      pos += 2;
    }
    if ((what & 0x40) != 0) {
      if (kept) cell.volume = data[pos];
      pos += 1;
    }
    if ((what & 0x80) != 0) {
      if (kept) ConvertCommand(data[pos], data[pos + 1], cell);
      pos += 2;
    }
  }
}

}  // namespace

void LoadS3m(std::string_view name) {
  song.loadStatus = 0;
  LoadSession session;
  if (!session.Open(name) || !session.ReadHeaderBlock(kHeaderBytes)) {
    song.loadStatus = 2;
    return;
  }
  Parapointers para;
  ReadS3mHeader(session, para);
  if (song.loadStatus != 0) return;
  ReadS3mInstruments(session, para);

  hooks::patternStore.Init(song.patternCount, static_cast<std::uint16_t>(song.channelCount * 320));
  for (std::uint16_t p = 0; p < song.patternCount; ++p) {
    if (song.patternUsed[p] == 0) continue;
    song.loadStatus = hooks::patternStore.Allocate(p);
    if (song.loadStatus != 0) {
      hooks::patternStore.ReleaseAll();
      return;
    }
    UnpackS3mPattern(session, para.patterns[p]);
    hooks::patternStore.Store(p, session.convertBuffer.data());
  }

  // The file's sample data is unsigned: the stores subtract 128.
  if (StoresSamples()) {
    for (int n = 1; n <= song.instrumentCount; ++n) {
      if (song.instruments[n].kind != 1) continue;
      pc::rt::Seek(session.file, song.instruments[n].dataOffset);
      StoreSample(session.file, n, 128);
    }
  }

  song.activeChannels = static_cast<std::int16_t>(song.activeChannels + 1);
  session.Close();
  song.loaded = 1;
}

}  // namespace player::load
