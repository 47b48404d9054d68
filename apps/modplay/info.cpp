/*
 * Builds the text report on the loaded song as one string that grows line by line. SongInfo drives
 * it: the general lines come from player::song and player::rules, the format line from Format, and
 * an XM or IT song takes its own branch for instruments and samples. The player's global tables
 * are only read, so a song must be loaded before the call. The file on disk is consulted again
 * just for its size and for the tracker bytes of an S3M or XM header, and a failure there weakens
 * or drops that text while the rest of the report goes on.
 */
#include "info.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "itinfo.h"
#include "player/instruments.h"
#include "player/load/module.h"
#include "player/rules.h"
#include "player/song.h"

namespace modplay {
namespace {

// The tracker that an S3M header names by its version word (at offset 28h).
std::string S3mTracker(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char word[2] = {0, 0};
  // A file that did not open also ends here, because seeking on a failed stream fails too.
  if (!in.seekg(0x28) || !in.read(reinterpret_cast<char*>(word), 2)) return "tracker unknown";
  // The word is stored low byte first: the bytes 20h 13h give 1320h, whose top digit 1 picks the
  // first case, and the remaining digits print as "3.20". Printing in hex keeps these digits as
  // they stand.
  const unsigned version = word[0] | word[1] << 8;
  char text[64];
  const unsigned major = version >> 8 & 0xF, minor = version & 0xFF;
  switch (version >> 12) {
    case 1: std::snprintf(text, sizeof text, "Scream Tracker %x.%02x", major, minor); return text;
    case 2: std::snprintf(text, sizeof text, "Imago Orpheus, version word %04Xh", version); return text;
    case 3: std::snprintf(text, sizeof text, "Impulse Tracker, version word %04Xh", version); return text;
    case 4: std::snprintf(text, sizeof text, "Schism Tracker, version word %04Xh", version); return text;
    case 5: std::snprintf(text, sizeof text, "OpenMPT, version word %04Xh", version); return text;
    default: std::snprintf(text, sizeof text, "tracker unknown, version word %04Xh", version); return text;
  }
}

// The tracker an XM header names (20 characters at offset 26h) and the format's version
// (the word at 3Ah).
std::string XmTracker(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char head[0x3C] = {};
  // All 60 bytes up to the end of the version word must be there; a shorter file counts as unknown
  // as a whole.
  if (!in.read(head, sizeof head)) return "tracker unknown";
  // Wrapping the raw 20 bytes as a ShortString lets NameText apply its usual rules: stop at a NUL,
  // replace unprintable bytes, trim spaces at the end.
  player::ShortString<20> name{20, {}};
  std::memcpy(name.text, head + 0x26, 20);
  std::string tracker = NameText(name);
  if (tracker.empty()) tracker = "tracker unknown";
  // The casts matter where char is signed: a byte of 80h or above would otherwise turn negative
  // and spoil the combined word. The bytes 04h 01h become 0104h, printed as "1.04".
  const unsigned version = static_cast<unsigned char>(head[0x3A]) | static_cast<unsigned char>(head[0x3B]) << 8;
  char text[40];
  std::snprintf(text, sizeof text, ", version %x.%02x", version >> 8, version & 0xFF);
  return tracker + text;
}

std::string Format(const player::Song& song, const std::string& file) {
  if (song.format == player::kFormatS3m) return "S3M (" + S3mTracker(file) + ")";
  if (song.format == player::kFormatIt) return ItFormat(song.it);
  if (song.format == player::kFormatXm) {
    return "XM (" + XmTracker(file) + ", " + (song.linearSlides ? "linear" : "Amiga") + " frequencies)";
  }
  // What is left after the three format tests is treated as a MOD, and 15 instruments mark the
  // kind without a signature, so the signature bytes must not be printed for it.
  if (song.instrumentCount == 15) return "MOD (15 instruments, no signature)";
  std::string signature;
  for (char c : song.signature) signature += (c >= 32 && c < 127) ? c : '.';
  // The lookup may yield nothing for a signature, hence the test before its field is read.
  const auto layout = player::ModSignatureLayout(song.signature);
  return "MOD (" + signature + ", 31 instruments" +
         (layout && layout->patternsInPairs ? ", patterns stored in pairs" : "") + ")";
}

// The number of an XM instrument's first sample: the samples are numbered through, the
// instruments' in turn.
std::uint16_t FirstSample(int instrument) {
  // Sample numbers start at 1. With sample counts of 3, 2 and 4, instrument 3 starts at 1 + 3 + 2
  // = 6. An instrument without samples gets the number where the next one starts, so a caller must
  // go by sampleCount before using it.
  int first = 1;
  for (int i = 1; i < instrument; ++i) first += player::multiInstruments[i].sampleCount;
  return static_cast<std::uint16_t>(first);
}

// The XM's samples that the card's memory could not take, which stay silent.
std::string XmMemory() {
  int silent = 0;
  std::uint64_t bytes = 0;
  for (int n = 1; n <= player::song.sampleCount; ++n) {
    const player::SongSample& s = player::songSamples[n];
    // A length in the file but none in memory is the mark of a sample that was not loaded; a
    // sample that is empty in the file as well is not counted.
    if (s.fileLength > 0 && s.length == 0) {
      ++silent;
      // fileLength counts points, not bytes, so 1000 points at 16 bits add 2000. Widening before
      // the multiplication keeps large samples from overflowing.
      bytes += static_cast<std::uint64_t>(s.fileLength) * (s.bits / 8u);
    }
  }
  if (silent == 0) return {};
  char line[160];
  std::snprintf(line, sizeof line, "Memory:      %d samples (%.1f KB) do not fit in the card's sample memory: they stay silent\n",
                silent, static_cast<double>(bytes) / 1024.0);
  return line;
}

// An XM's instruments with their envelopes and fade-out, each followed by its samples
// (numbered through the song).
std::string XmInstruments() {
  const player::Song& song = player::song;
  std::string out;
  char line[240];
  for (int i = 1; i <= song.instrumentCount && i <= player::kMaxMultiInstruments; ++i) {
    const player::MultiInstrument& in = player::multiInstruments[i];
    std::string name = NameText(in.name);
    // An instrument without samples is still listed when it has a name; only one with neither is
    // left out, and the numbers of the others do not shift.
    if (in.sampleCount == 0 && name.empty()) continue;
    if (!name.empty()) name += " ";
    std::string traits = std::to_string(in.sampleCount) + (in.sampleCount == 1 ? " sample" : " samples");
    if (in.volumeEnvelope.flags & player::kEnvelopeOn) traits += ", volume envelope";
    if (in.panEnvelope.flags & player::kEnvelopeOn) traits += ", panning envelope";
    if (in.fadeOut != 0) traits += ", fade-out " + std::to_string(in.fadeOut);
    std::snprintf(line, sizeof line, "Instrument %d: %s(%s)\n", i, name.c_str(), traits.c_str());
    out += line;
    const std::uint16_t first = FirstSample(i);
    for (int k = 0; k < in.sampleCount; ++k) {
      const player::SongSample& s = player::songSamples[first + k];
      std::string sample = NameText(s.name);
      if (!sample.empty()) sample += " ";
      std::string shape = "instrument " + std::to_string(i) + ", length " + std::to_string(s.fileLength) +
                          (s.bits == 16 ? ", 16-bit" : "");
      if (s.looped != player::kLoopNone) {
        shape += std::string(s.looped == player::kLoopPingPong ? ", ping-pong loop " : ", loop ") +
                 std::to_string(s.loopStart) + "-" + std::to_string(s.loopEnd);
      }
      // The length shown above is the one from the file, so this remark is what tells the reader
      // that nothing will sound.
      if (s.fileLength > 0 && s.length == 0) shape += ", silent: no room on the card";
      std::snprintf(line, sizeof line, "Sample %d: %s(%s)\n", first + k, sample.c_str(), shape.c_str());
      out += line;
    }
  }
  return out;
}

}  // namespace

std::string SongInfo(const std::string& file, double seconds, bool frozen, const std::string& gainLine) {
  const player::Song& song = player::song;
  std::string out;
  char line[200];
  // With an error code, file_size reports a failure instead of throwing, and the size line is then
  // left out.
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  const bool xm = song.format == player::kFormatXm;
  int withData = 0;
  // The comparison adds 0 or 1 per instrument. Slot 0 is skipped because instruments are numbered
  // from 1, and the second bound keeps the index inside the table.
  for (int i = 1; i <= song.instrumentCount && i < player::kMaxInstruments; ++i) withData += song.instruments[i].length > 0;
  if (xm) {
    // An XM keeps its sample data per sample, so the count starts afresh: an instrument counts
    // once if at least one of its samples has points in memory. One whose samples all failed to
    // fit is therefore not counted.
    withData = 0;
    for (int i = 1; i <= song.instrumentCount && i <= player::kMaxMultiInstruments; ++i) {
      const player::MultiInstrument& in = player::multiInstruments[i];
      const std::uint16_t first = FirstSample(i);
      bool any = false;
      for (int k = 0; k < in.sampleCount; ++k) any = any || player::songSamples[first + k].length > 0;
      withData += any;
    }
  }

  out += "File:        " + file + "\n";
  if (!ec) out += "Size:        " + std::to_string(bytes) + " bytes\n";
  out += "Title:       " + NameText(song.title) + "\n";
  out += "Format:      " + Format(song, file) + "\n";
  std::snprintf(line, sizeof line, "Channels:    %d\nOrders:      %d\nPatterns:    %d\n", song.channelCount,
                song.songLength, song.patternCount);
  out += line;
  if (song.format == player::kFormatIt) {
    out += ItCounts();
  } else {
    std::snprintf(line, sizeof line, "Instruments: %d with sample data, of %d\n", withData, song.instrumentCount);
    out += line;
  }
  std::snprintf(line, sizeof line, "Speed/tempo: %d/%d\n", song.initialSpeed, song.initialTempo);
  out += line;
  out += "Rules:       " + std::string(player::RuleSetName(player::rules.set)) + " (" +
         std::string(player::rules.player) + ")\n";
  out += gainLine;
  // Rounding to whole seconds comes before the split into minutes, so that 59.7 s becomes 60 and
  // prints as 1:00, not 0:60. The exact value follows in brackets.
  int total = static_cast<int>(seconds + 0.5);
  std::snprintf(line, sizeof line, "Duration:    %d:%02d (%.3f s, first pass%s)\n", total / 60, total % 60, seconds,
                frozen ? ", ends where the song stops" : "");
  out += line;
  if (song.format == player::kFormatIt) out += ItInstrumentsAndSamples();
  // An XM ends here, since its instruments are described from player::multiInstruments and the
  // loop below reads song.instruments.
  if (xm) return out + XmMemory() + XmInstruments();
  for (int i = 1; i <= song.instrumentCount && i < player::kMaxInstruments; ++i) {
    const player::Instrument& ins = song.instruments[i];
    std::string name = NameText(ins.name);
    // A named slot without data is kept and shown with length 0; only a slot with neither name nor
    // data is skipped.
    if (ins.length == 0 && name.empty()) continue;
    if (!name.empty()) name += " ";
    if (ins.looped) {
      std::snprintf(line, sizeof line, "Instrument %d: %s(length %d, loop %d-%d)\n", i, name.c_str(), ins.length,
                    ins.loopStart, ins.loopEnd);
    } else {
      std::snprintf(line, sizeof line, "Instrument %d: %s(length %d)\n", i, name.c_str(), ins.length);
    }
    out += line;
  }
  return out;
}

}  // namespace modplay
