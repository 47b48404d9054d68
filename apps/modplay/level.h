// modplay's default level: the gain after the card that brings a song to the loudness
// openmpt123 (libopenmpt) gives it, from what the song's header says, and the headroom
// that keeps its loudest sample below full scale.
//
// libopenmpt scales a song by its pre-amp: an S3M's master volume (8/11 of it for a song
// marked mono), an IT's mix volume, 48 for a MOD or an XM. A MOD with more than four
// channels is turned down as 4/channels (to half at most); an XM that FastTracker 2 saved
// plays at 4/3 of the level of one that another tracker saved; a song that ModPlug
// Tracker 1.16 or older saved is mixed as ModPlug mixed it, turned down further as the
// channels grow. The cards differ from libopenmpt by a level of their own, the MODs by
// another 3.1 dB; on a Sound Blaster the mix already carries an S3M's master volume
// (under the trackers' rules).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace modplay {

// How the tracker that saved the song set its mix, where libopenmpt tells them apart.
enum class MixStyle : std::uint8_t { Plain, FastTracker2, OldModPlug };

// What the level of a song depends on.
struct SongLevel {
  std::int16_t format = 1;  // player::kFormatMod...
  int channels = 4;
  double preAmp = 48;       // the song's pre-amp as libopenmpt reads it
  MixStyle style = MixStyle::Plain;
  double cardMix = 1;       // the amplification of the Sound Blaster's mix (1: none)
};

// The style an XM's header and instrument headers show: FastTracker 2's own files name
// it and pad the title with spaces; ModPlug Tracker's name FastTracker 2 too but write an
// empty instrument with a full 263-byte header and no sample header.
MixStyle XmMixStyle(const std::vector<std::uint8_t>& file);
// An S3M's pre-amp from its master volume byte (header offset 33h): bit 7 clear marks a
// mono song.
double S3mPreAmp(std::uint8_t masterVolume);
// ModPlug Tracker's extra attenuation of a song of `channels` channels, in dB.
double OldModPlugAttenuationDb(int channels);

// The song in memory (just loaded from `file`) and the card's mix.
SongLevel LoadedSongLevel(const std::string& file);

// The gain in dB after `card` that gives the song openmpt123's loudness.
double LevelGainDb(const SongLevel& level, Device card);
// The largest gain in dB at which a sound whose largest magnitude is `peak` (1: full
// scale) reaches no 16-bit sample at full scale.
double HeadroomGainDb(float peak);

}  // namespace modplay
