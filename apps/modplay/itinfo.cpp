/*
 * Turns an IT song's header, instruments and samples into report text. ItFormat and ItTracker work
 * only on the header passed to them, while ItCounts and ItInstrumentsAndSamples read the player's
 * global song, instrument and sample tables, which must be filled beforehand. ItCounts also looks
 * at the configured output device, because that decides what it says about the filter. The latter
 * two return complete lines, so a caller can append them as they are. Long runs of sample or macro
 * numbers are shortened to ranges by the local helpers.
 */
#include "itinfo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "devices/config.h"
#include "info.h"
#include "player/instruments.h"

namespace modplay {
namespace {

// Drops the top digit, which ItTracker uses to tell programs apart, and prints the rest in hex:
// 5129h gives "1.29" and 0214h gives "2.14".
std::string Version(unsigned word) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%02x", word >> 8 & 0xF, word & 0xFF);
  return text;
}

// The macros of the song's own configuration that are neither empty nor the filter's,
// as "SF1, Z90..Z9F": runs of neighbours as their first and last.
std::string IgnoredMacros(const player::ItHeader& it) {
  std::vector<std::string> names;
  // Shared by both macro tables: `first` is the number of entry 0 and `format` prints it. With
  // first = 80h, ignored entries 16 to 31 come out as "Z90..Z9F", and a lone entry as just its own
  // name.
  auto runs = [&](const player::ItMacro* macros, int count, int first, const char* format) {
    for (int i = 0; i < count; ++i) {
      if (macros[i].action != player::kMacroIgnored) continue;
      int last = i;
      while (last + 1 < count && macros[last + 1].action == player::kMacroIgnored) ++last;
      char a[8], b[8];
      std::snprintf(a, sizeof a, format, first + i);
      std::snprintf(b, sizeof b, format, first + last);
      names.push_back(last == i ? std::string(a) : std::string(a) + ".." + b);
      // Jumps to the end of the run; the loop's own step then goes on behind it, so no macro is
      // named twice.
      i = last;
    }
  };
  runs(it.parameterMacros, 16, 0, "SF%X");
  // The 128 entries are numbered from 80h, so the last one is ZFF.
  runs(it.fixedMacros, 128, 0x80, "Z%02X");
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

const char* LoopName(std::uint8_t looped) { return looped == player::kLoopPingPong ? " ping-pong" : ""; }

// Any value other than the three named ones reads as "cut", which keeps the result a valid string
// for every input.
const char* NoteActionName(std::uint8_t action) {
  switch (action) {
    case player::kNoteActionContinue: return "continue";
    case player::kNoteActionOff: return "off";
    case player::kNoteActionFade: return "fade";
    default: return "cut";
  }
}

// "1, 3-5, 9": the samples an instrument's keys play.
std::string SampleList(const player::MultiInstrument& in) {
  // Marking samples in a table first removes duplicates and puts them in rising order, however the
  // keys refer to them.
  std::vector<bool> used(player::kMaxSamples, false);
  for (std::uint16_t s : in.sampleOf) {
    // Sample 0 stands for no sample, and a number beyond the table is ignored so that it cannot
    // index outside `used`.
    if (s != 0 && s < player::kMaxSamples) used[s] = true;
  }
  std::string out;
  for (int s = 1; s < player::kMaxSamples; ++s) {
    if (!used[static_cast<std::size_t>(s)]) continue;
    int last = s;
    while (last + 1 < player::kMaxSamples && used[static_cast<std::size_t>(last + 1)]) ++last;
    if (!out.empty()) out += ", ";
    out += std::to_string(s);
    if (last > s) {
      // Two neighbours are written as a pair and only three or more as a range: samples 1, 3, 4,
      // 5, 8 and 9 give "1, 3-5, 8, 9".
      out += last == s + 1 ? ", " : "-";
      out += std::to_string(last);
    }
    s = last;
  }
  return out;
}

}  // namespace

// The order of the tests matters: exact pairs of version words come before the ranges. A file with
// 0214h and 0202h would otherwise fall into the range up to 0214h and be named Impulse Tracker.
std::string ItTracker(const player::ItHeader& h) {
  const unsigned cwt = h.createdWith, cmwt = h.compatibleWith;
  char text[80];
  switch (cwt >> 12) {
    case 1: return "Schism Tracker";
    case 5: return "OpenMPT " + Version(cwt);
    default: break;
  }
  if (cwt == 0x0888 || (cwt == 0x0300 && cmwt == 0x0300)) return "OpenMPT 1.17 or 1.18";
  if (cwt == 0x0217 && cmwt == 0x0200) return "ModPlug Tracker 1.09 to 1.16";
  if (cwt == 0x0214 && cmwt == 0x0202) return "ModPlug Tracker before 1.09";
  // Impulse Tracker itself keeps an edit history from version 2.11 on.
  if (cwt == 0x0214 && cmwt == 0x0214 && (h.special & 0x02) == 0) {
    return "CheeseTracker or another saving as Impulse Tracker 2.14";
  }
  if (cwt >= 0x0100 && cwt <= 0x0214) return "Impulse Tracker " + Version(cwt);
  // Only 0215h to 0217h get here, the last only when its compatibility word is not 0200h.
  if (cwt > 0x0214 && cwt <= 0x0217) return "Impulse Tracker 2.14 or later";
  // Left for words below 0100h, for those above 0217h without a rule of their own, and thus also
  // for 0300h with a compatibility word other than 0300h.
  std::snprintf(text, sizeof text, "tracker unknown, version word %04Xh", cwt);
  return text;
}

std::string ItFormat(const player::ItHeader& h) {
  std::string out = "IT (" + ItTracker(h) + "; ";
  out += (h.flags & player::kItInstruments) != 0 ? "instruments" : "samples only";
  if ((h.flags & player::kItLinearSlides) != 0) out += ", linear slides";
  if ((h.flags & player::kItOldEffects) != 0) out += ", old effects";
  if ((h.flags & player::kItCompatibleGxx) != 0) out += ", compatible Gxx";
  // The switches above are named when set, this one when clear, so an ordinary stereo song shows
  // nothing about it.
  if ((h.flags & player::kItStereo) == 0) out += ", mono";
  return out + ")";
}

std::string ItCounts() {
  const player::Song& song = player::song;
  int withData = 0, silent = 0;
  std::uint64_t bytes = 0, silentBytes = 0;
  for (int n = 1; n <= song.sampleCount; ++n) {
    const player::SongSample& s = player::songSamples[n];
    // Samples without points in the file count neither as having data nor as silent.
    if (s.fileLength <= 0) continue;
    ++withData;
    const std::uint64_t size = static_cast<std::uint64_t>(s.fileLength) * (s.bits / 8u);
    bytes += size;
    // A silent sample has already been added to withData and bytes, so the "Memory:" figures are a
    // part of the "Samples:" figures and not an addition to them.
    if (s.length == 0) {
      ++silent;
      silentBytes += size;
    }
  }
  char line[200];
  std::string out;
  // In a song that plays samples directly the instrument line is left out altogether.
  if ((song.it.flags & player::kItInstruments) != 0) {
    std::snprintf(line, sizeof line, "Instruments: %d\n", song.instrumentCount);
    out += line;
  }
  std::snprintf(line, sizeof line, "Samples:     %d with sample data, of %d (%.1f KB of points)\n", withData,
                song.sampleCount, static_cast<double>(bytes) / 1024.0);
  out += line;
  if (silent > 0) {
    std::snprintf(line, sizeof line, "Memory:      %d samples (%.1f KB) do not fit in the card's sample memory: they stay silent\n",
                  silent, static_cast<double>(silentBytes) / 1024.0);
    out += line;
  }
  std::snprintf(line, sizeof line, "Mixing:      global volume %d, mix volume %d, pan separation %d (of 128)\n",
                song.it.globalVolume, song.it.mixVolume, song.it.panSeparation);
  out += line;
  // Where the filter is heard, the macros that are not played, and the voices that new
  // note actions take.
  if (song.it.usesFilter != 0) {
    // Both version words must be below 214h for the Z commands to be reported as dead; if either
    // reaches it, the text depends on the output device instead.
    if (song.it.createdWith < 0x214 && song.it.compatibleWith < 0x214) {
      out += "Filter:      saved before Impulse Tracker 2.14, which had no filter: the song's Z commands do nothing\n";
    } else {
      out += devices::deviceConfig.outputKind == devices::OutputMixer
                 ? "Filter:      the song's resonant filter plays in the Sound Blaster's mix\n"
                 : "Filter:      the song's resonant filter is not heard: the UltraSound has none\n";
      if ((song.it.flags & player::kItWideFilterRange) != 0) {
        out += "             (the song asks for ModPlug's wider filter range: it plays in Impulse Tracker's)\n";
      }
    }
  }
  // Only macros embedded in the song are examined, and the line appears only if at least one of
  // them is ignored.
  if (song.it.embeddedMacros != 0) {
    const std::string ignored = IgnoredMacros(song.it);
    if (!ignored.empty()) out += "Macros:      the song's macros " + ignored + " are not the filter's: they do nothing here\n";
  }
  bool actions = false;
  for (int n = 1; n <= song.instrumentCount && n <= player::kMaxMultiInstruments; ++n) {
    // One instrument with an action other than cut is enough for the line below.
    actions = actions || player::multiInstruments[n].newNoteAction != player::kNoteActionCut;
  }
  if (actions) out += "New notes:   the instruments' new note actions keep released notes playing in the free voices\n";
  return out;
}

std::string ItInstrumentsAndSamples() {
  const player::Song& song = player::song;
  std::string out;
  for (int n = 1; n <= song.instrumentCount && n <= player::kMaxMultiInstruments; ++n) {
    const player::MultiInstrument& in = player::multiInstruments[n];
    std::string name = NameText(in.name);
    const std::string samples = SampleList(in);
    if (name.empty() && samples.empty()) continue;
    if (!name.empty()) name += " ";
    // The wording follows the finished list: a comma or a dash in it means more than one sample,
    // so "7" takes "sample" while "4, 5" and "3-5" take "samples".
    std::string details = samples.empty() ? "no samples" : (samples.find(',') == std::string::npos && samples.find('-') == std::string::npos ? "sample " : "samples ") + samples;
    details += std::string("; new note action ") + NoteActionName(in.newNoteAction);
    std::string envelopes;
    // Envelopes that are switched off are passed over, and the separator is added only after an
    // earlier name, giving for example "volume, filter".
    auto add = [&](const player::Envelope& e, const char* what) {
      if ((e.flags & player::kEnvelopeOn) == 0) return;
      envelopes += envelopes.empty() ? "" : ", ";
      envelopes += what;
    };
    add(in.volumeEnvelope, "volume");
    add(in.panEnvelope, "pan");
    // The same envelope slot serves pitch or filter, and its flag decides which name is shown.
    add(in.pitchEnvelope, (in.pitchEnvelope.flags & player::kEnvelopeFilter) != 0 ? "filter" : "pitch");
    if (!envelopes.empty()) details += "; envelopes " + envelopes;
    out += "Instrument " + std::to_string(n) + ": " + name + "(" + details + ")\n";
  }
  for (int n = 1; n <= song.sampleCount; ++n) {
    const player::SongSample& s = player::songSamples[n];
    std::string name = NameText(s.name);
    // A sample slot without data still gets a line if it has a name, as such a slot would
    // otherwise vanish from the list.
    if (s.fileLength <= 0 && name.empty()) continue;
    if (!name.empty()) name += " ";
    char text[200];
    std::snprintf(text, sizeof text, "length %d, %d-bit", s.fileLength, s.bits);
    std::string details = text;
    if (s.stereo != 0) details += " stereo";
    // The field holds a decimal 215 for the newer packing, while Version expects hex digits, hence
    // the translation to 215h; any other nonzero value is shown as 2.14.
    if (s.compressed != 0) details += ", compressed (IT " + Version(s.compressed == 215 ? 0x215 : 0x214) + ")";
    if (s.looped != player::kLoopNone) {
      std::snprintf(text, sizeof text, ", loop %d-%d%s", s.loopStart, s.loopEnd, LoopName(s.looped));
      details += text;
    }
    // The sustain loop is separate from the ordinary one, so a sample may show both, one or
    // neither.
    if (s.sustainLooped != player::kLoopNone) {
      std::snprintf(text, sizeof text, ", sustain loop %d-%d%s", s.sustainStart, s.sustainEnd, LoopName(s.sustainLooped));
      details += text;
    }
    std::snprintf(text, sizeof text, ", C-5 at %d Hz", s.c5Speed);
    details += text;
    out += "Sample " + std::to_string(n) + ": " + name + "(" + details + ")\n";
  }
  return out;
}

}  // namespace modplay
