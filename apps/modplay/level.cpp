#include "level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "hooks/output.h"
#include "itinfo.h"
#include "player/song.h"

namespace modplay {
namespace {

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// The pre-amp of a MOD and an XM: libopenmpt's level for a song that says none.
constexpr double kPlainPreAmp = 48;

// Each card's level against libopenmpt's for a 4-channel MOD at its pre-amp, and the
// other formats' level against a MOD's, as measured on the test corpus (integrated
// loudness; a mono card's file counted as heard on both speakers). The 8-bit cards'
// output stands 5.9 dB above the Sound Blaster 16's; the UltraSound adds its voices
// without headroom.
double CardLevelDb(Device card) {
  switch (card) {
    case Device::Gus:
    case Device::GusPit: return -2.5;
    case Device::Sb16: return 6.8;
    case Device::Sb:
    case Device::SbPro: return 0.9;
  }
  return 0;
}
constexpr double kNotModDb = -3.1;

bool IsSoundBlaster(Device card) { return card == Device::Sb || card == Device::SbPro || card == Device::Sb16; }

std::uint32_t Dword(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16) | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
unsigned Word(const std::vector<std::uint8_t>& d, std::size_t at) { return d[at] | d[at + 1] << 8; }

// Whether any instrument of an XM (version 1.04: patterns before instruments) is empty
// with a 263-byte header and a sample header size of 0, as ModPlug Tracker writes one.
bool HasModPlugEmptyInstrument(const std::vector<std::uint8_t>& d) {
  const std::size_t size = d.size();
  if (size < 80) return false;
  std::size_t at = 60 + static_cast<std::size_t>(Dword(d, 60));
  const unsigned patterns = Word(d, 70), instruments = Word(d, 72);
  for (unsigned p = 0; p < patterns; ++p) {
    if (at + 9 > size) return false;
    at += static_cast<std::size_t>(Dword(d, at)) + Word(d, at + 7);
  }
  for (unsigned i = 0; i < instruments; ++i) {
    if (at + 29 > size) return false;
    const std::uint32_t header = Dword(d, at);
    const unsigned samples = Word(d, at + 27);
    if (header < 29 || header > size) return false;
    if (samples == 0) {
      if (header == 263 && at + 33 <= size && Dword(d, at + 29) == 0) return true;
      at += header;
      continue;
    }
    if (at + 33 > size) return false;
    const std::uint32_t sampleHeader = Dword(d, at + 29);
    std::size_t next = at + header;
    std::uint64_t data = 0;
    for (unsigned s = 0; s < samples; ++s) {
      if (next + 4 > size) return false;
      data += Dword(d, next);
      next += sampleHeader;
    }
    if (data > size) return false;
    at = next + static_cast<std::size_t>(data);
  }
  return false;
}

std::vector<std::uint8_t> ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

MixStyle XmMixStyle(const std::vector<std::uint8_t>& d) {
  if (d.size() < 64) return MixStyle::Plain;
  const char* tracker = reinterpret_cast<const char*>(d.data() + 38);
  if (std::memcmp(tracker, "FastTracker v 2.00  ", 20) == 0) return MixStyle::OldModPlug;
  if (std::memcmp(tracker, "FastTracker v2.00   ", 20) != 0 || Dword(d, 60) != 276) return MixStyle::Plain;
  if (Word(d, 58) < 0x0104) return MixStyle::FastTracker2;
  // FastTracker 2 pads the title with spaces; a title ended by a zero byte is another's.
  const bool zeroInTitle = std::find(d.begin() + 17, d.begin() + 37, 0) != d.begin() + 37;
  if (!zeroInTitle) return MixStyle::FastTracker2;
  return HasModPlugEmptyInstrument(d) ? MixStyle::OldModPlug : MixStyle::Plain;
}

double S3mPreAmp(std::uint8_t masterVolume) {
  const int volume = std::max(masterVolume & 0x7F, 0x10);
  return (masterVolume & 0x80) != 0 ? volume : volume * 8.0 / 11.0;
}

double OldModPlugAttenuationDb(int channels) {
  // ModPlug divides its mix by a figure that grows with every two channels: 96/64 up to
  // five channels, then by 16 per two channels up to 128, by 8 up to 160 (16 and 17
  // channels) and by 4 beyond, up to 188 at 30 and more.
  const int pairs = std::clamp(channels, 1, 31) / 2;
  const int divisor = pairs <= 2   ? 96
                      : pairs <= 4 ? 96 + 16 * (pairs - 2)
                      : pairs <= 8 ? 128 + 8 * (pairs - 4)
                                   : 160 + 4 * (pairs - 8);
  return Decibels(divisor / 64.0);
}

SongLevel LoadedSongLevel(const std::string& file) {
  const player::Song& song = player::song;
  SongLevel level;
  level.format = song.format;
  level.channels = song.channelCount;
  level.cardMix = static_cast<double>(hooks::mixAmplification) / hooks::kPlainAmplification;
  if (song.format == player::kFormatS3m) {
    std::ifstream in(file, std::ios::binary);
    char master = 0;
    if (in.seekg(0x33) && in.get(master)) level.preAmp = S3mPreAmp(static_cast<std::uint8_t>(master));
  } else if (song.format == player::kFormatXm) {
    level.style = XmMixStyle(ReadFile(file));
  } else if (song.format == player::kFormatIt) {
    level.preAmp = std::max<int>(song.it.mixVolume, 1);
    if (ItTracker(song.it).rfind("ModPlug Tracker", 0) == 0) level.style = MixStyle::OldModPlug;
  }
  return level;
}

double LevelGainDb(const SongLevel& level, Device card) {
  double db = CardLevelDb(card) + Decibels(level.preAmp / kPlainPreAmp);
  if (level.format == player::kFormatMod) {
    db += Decibels(std::clamp(4.0 / std::max(level.channels, 1), 0.5, 1.0));
  } else {
    db += kNotModDb;
  }
  if (level.style == MixStyle::FastTracker2) db += Decibels(4.0 / 3.0);
  if (level.style == MixStyle::OldModPlug) db -= OldModPlugAttenuationDb(level.channels);
  if (IsSoundBlaster(card) && level.cardMix > 0) db -= Decibels(level.cardMix);
  return db;
}

double HeadroomGainDb(float peak) {
  // Samples round to the nearest: below 32766.5 none reaches 32767 (nor -32768). A
  // thousandth of a dB covers the rounding of the gain itself.
  if (!(peak > 0)) return std::numeric_limits<double>::infinity();
  return Decibels(32766.0 / (32768.0 * static_cast<double>(peak))) - 0.001;
}

}  // namespace modplay
