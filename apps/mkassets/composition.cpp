// "Talvi" — the intro's song, in A minor at 125 BPM (speed 6, one row a sixteenth note,
// four bars a pattern). Drums share channel 0, the bass has channel 1, chords sustain on
// channel 2 and the lead or a chip arpeggio plays on channel 3.
//
// Form (orders): intro, groove, build, theme A, theme B, breakdown, build, theme A,
// theme B, outro. Rows 56-63 of the build and of the themes hold fills that lead into the
// next section, so the intro's scene changes at row 56 of orders 2, 3 and 4 fall on them.
#include "composition.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace mkassets {
namespace {

// A pitch as semitones above C0, from a name like "A4", "C#5" or "Bb3".
int Pitch(std::string_view name) {
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument("pitch");
  int semi = kSemitone[name[0] - 'A'];
  size_t pos = 1;
  if (name[pos] == '#') semi += 1, ++pos;
  else if (name[pos] == 'b') semi -= 1, ++pos;
  if (pos + 1 != name.size() || name[pos] < '0' || name[pos] > '9') throw std::invalid_argument("pitch");
  return (name[pos] - '0') * 12 + semi;
}

// The note byte to write so that an instrument sounding `transpose` semitones below the
// written note plays the given pitch.
uint8_t Written(int pitch, int transpose) {
  const int w = pitch + transpose;
  return static_cast<uint8_t>((w / 12) * 16 + w % 12);
}

struct Chord {
  const char* root;  // the chord's root, octave 3 (pads) — the bass plays it two octaves down
  bool major;
};

constexpr Chord kVerse[4] = {{"A3", false}, {"F3", true}, {"C4", true}, {"G3", true}};
constexpr Chord kChorus[4] = {{"F3", true}, {"G3", true}, {"A3", false}, {"E3", true}};

// Writes cells into one pattern; a second effect on a cell is a composing mistake.
class PatternWriter {
 public:
  explicit PatternWriter(Pattern& pattern) : pattern_(pattern) {}

  void Note(int row, int channel, uint8_t note, uint8_t instrument, uint8_t effect = 0,
            uint8_t param = 0) {
    Cell& cell = At(row, channel);
    if (cell.note != kNoNote) throw std::logic_error("two notes in one cell");
    cell.note = note;
    cell.instrument = instrument;
    if (effect != 0 || param != 0) Effect(row, channel, effect, param);
  }

  void Effect(int row, int channel, uint8_t effect, uint8_t param) {
    Cell& cell = At(row, channel);
    if (cell.HasEffect()) throw std::logic_error("two effects in one cell");
    cell.effect = effect;
    cell.param = param;
  }

  bool Free(int row, int channel) { return !At(row, channel).HasEffect(); }

 private:
  Cell& At(int row, int channel) {
    if (row < 0 || row >= kRows || channel < 0 || channel >= kChannels) {
      throw std::out_of_range("cell");
    }
    return pattern_.rows[static_cast<size_t>(row)][static_cast<size_t>(channel)];
  }

  Pattern& pattern_;
};

// One bar of drums from a 16-character pattern starting at `row`:
// K kick, S snare, s ghost snare, r roll snare (starts past the attack), T/t low and high
// tom (snare tuned down), h closed hat, H accented hat, o open hat, '.' nothing.
void Drums(PatternWriter& w, int row, std::string_view bar) {
  for (size_t i = 0; i < bar.size(); ++i) {
    const int r = row + static_cast<int>(i);
    switch (bar[i]) {
      case 'K': w.Note(r, kDrums, kKickNote, kKick); break;
      case 'S': w.Note(r, kDrums, kSnareNote, kSnare); break;
      case 's': w.Note(r, kDrums, kSnareNote, kSnare, kSetVolume, 22); break;
      case 'r': w.Note(r, kDrums, kSnareNote, kSnare, kSampleOffset, 0x02); break;
      case 'T': w.Note(r, kDrums, Written(Pitch("F4"), 0), kSnare); break;
      case 't': w.Note(r, kDrums, Written(Pitch("A#4"), 0), kSnare); break;
      case 'h': w.Note(r, kDrums, kHatNote, kClosedHat, kSetVolume, 30); break;
      case 'H': w.Note(r, kDrums, kHatNote, kClosedHat, kSetVolume, 46); break;
      case 'o': w.Note(r, kDrums, kHatNote, kOpenHat, kSetVolume, 36); break;
      case '.': break;
      default: throw std::invalid_argument("drum symbol");
    }
  }
}

// One bar of bass on a chord root: R root, O octave up, F fifth, '.' lets the note decay,
// '-' silences it, ' ' leaves the cell alone.
void Bass(PatternWriter& w, int row, const char* chordRoot, std::string_view bar) {
  const int root = Pitch(chordRoot) - 24;
  for (size_t i = 0; i < bar.size(); ++i) {
    const int r = row + static_cast<int>(i);
    switch (bar[i]) {
      case 'R': w.Note(r, kBassLine, Written(root, kBassTranspose), kBass); break;
      case 'O': w.Note(r, kBassLine, Written(root + 12, kBassTranspose), kBass); break;
      case 'F': w.Note(r, kBassLine, Written(root + 7, kBassTranspose), kBass); break;
      case '.': w.Effect(r, kBassLine, kVolumeSlide, 0x02); break;
      case '-': w.Effect(r, kBassLine, kSetVolume, 0); break;
      case ' ': break;
      default: throw std::invalid_argument("bass symbol");
    }
  }
}

// The chord of a bar on the pad channel.
void Pad(PatternWriter& w, int row, const Chord& chord, uint8_t effect = 0, uint8_t param = 0) {
  w.Note(row, kPads, Written(Pitch(chord.root), kPadTranspose), chord.major ? kPadMajor : kPadMinor,
         effect, param);
}

// A melody line from tokens "NOTE:rows" ("E5:4"), "-:rows" (rest) and "~NOTE:rows" (glide
// into the note with a tone portamento). Notes of six rows or more get a vibrato from
// their fourth row on, on the rows that carry no other effect yet.
void Melody(PatternWriter& w, int row, std::string_view line) {
  while (!line.empty()) {
    const size_t space = line.find(' ');
    std::string_view token = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    if (token.empty() || token == "|") continue;
    const bool glide = token[0] == '~';
    if (glide) token.remove_prefix(1);
    const size_t colon = token.find(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("melody token");
    const int length = std::stoi(std::string(token.substr(colon + 1)));
    const std::string_view name = token.substr(0, colon);
    if (name == "-") {
      w.Effect(row, kMelody, kSetVolume, 0);
    } else if (glide) {
      w.Note(row, kMelody, Written(Pitch(name), kLeadTranspose), 0, kTonePorta, 0x0C);
    } else {
      w.Note(row, kMelody, Written(Pitch(name), kLeadTranspose), kLead);
    }
    if (name != "-" && length >= 6) {
      for (int r = row + 3; r < row + length; ++r) {
        if (w.Free(r, kMelody)) w.Effect(r, kMelody, kVibrato, 0x44);
      }
    }
    row += length;
  }
}

// A bar of chip arpeggio over a chord, one octave above the pads: 'x' strikes the chord,
// '.' keeps it cycling, ' ' is silence.
void ChipArp(PatternWriter& w, int row, const Chord& chord, std::string_view bar) {
  const uint8_t arp = chord.major ? 0x47 : 0x37;
  const uint8_t note = Written(Pitch(chord.root) + 12, 0);
  for (size_t i = 0; i < bar.size(); ++i) {
    const int r = row + static_cast<int>(i);
    if (bar[i] == 'x') w.Note(r, kMelody, note, kChipArp, kArpeggio, arp);
    else if (bar[i] == '.') w.Effect(r, kMelody, kArpeggio, arp);
  }
}

constexpr std::string_view kGroove = "K.h.S.h.K.hKS.h.";
constexpr std::string_view kGrooveEnd = "K.h.S.h.K.hKS.so";
constexpr std::string_view kBassRiff = "R..R..O.R.O.R.O.";

// Order 0: the chords fade in over quiet hats; a kick and snare pick-up leads on.
Pattern Intro() {
  Pattern p;
  PatternWriter w(p);
  w.Effect(0, kMelody, kSpeed, 6);
  for (int bar = 0; bar < 4; ++bar) {
    Drums(w, bar * 16, bar < 3 ? "h...h...h...h..." : "h...h...");
  }
  Drums(w, 56, "K...S.SS");
  Pad(w, 0, kVerse[0], kSetVolume, 0);
  for (int r = 1; r <= 8; ++r) w.Effect(r, kPads, kVolumeSlide, 0x10);
  for (int bar = 1; bar < 4; ++bar) Pad(w, bar * 16, kVerse[bar]);
  return p;
}

// Order 1: drums and bass come in; a quiet chip arpeggio carries the harmony.
Pattern Groove() {
  Pattern p;
  PatternWriter w(p);
  for (int bar = 0; bar < 4; ++bar) {
    Drums(w, bar * 16, bar < 3 ? kGroove : kGrooveEnd);
    Bass(w, bar * 16, kVerse[bar].root, kBassRiff);
    Pad(w, bar * 16, kVerse[bar]);
    ChipArp(w, bar * 16, kVerse[bar], "x..x..x.x..x..x.");
  }
  return p;
}

// Orders 2 and 6: the lead enters with long notes. Rows 56-63: a snare roll, the bass
// sliding up and the lead gliding up into theme A.
Pattern Build() {
  Pattern p;
  PatternWriter w(p);
  for (int bar = 0; bar < 3; ++bar) {
    Drums(w, bar * 16, kGroove);
    Bass(w, bar * 16, kVerse[bar].root, kBassRiff);
  }
  Drums(w, 48, "K.h.S.h.SrSrSSSS");
  Bass(w, 48, kVerse[3].root, "R..R..O.R       ");
  for (int r = 57; r < 64; ++r) w.Effect(r, kBassLine, kPortaUp, 0x04);
  for (int bar = 0; bar < 4; ++bar) Pad(w, bar * 16, kVerse[bar]);
  for (int r = 57; r < 64; ++r) w.Effect(r, kPads, kVolumeSlide, 0x01);
  Melody(w, 0, "E5:12 D5:2 C5:2 | A4:8 C5:4 F5:4 | E5:12 G5:4 | D5:8 B4:4 ~E5:4");
  return p;
}

// Orders 3 and 7: theme A over the verse chords. Rows 56-63: a tom fill under a run up
// into theme B.
Pattern ThemeA() {
  Pattern p;
  PatternWriter w(p);
  for (int bar = 0; bar < 3; ++bar) {
    Drums(w, bar * 16, bar == 0 ? "o.h.S.h.K.hKS.h." : kGroove);
    Bass(w, bar * 16, kVerse[bar].root, kBassRiff);
  }
  Drums(w, 48, "K.h.S.h.t.ttT.TT");
  Bass(w, 48, kVerse[3].root, "R..R..O.R.O.F.O.");
  for (int bar = 0; bar < 4; ++bar) Pad(w, bar * 16, kVerse[bar]);
  Melody(w, 0,
         "E5:4 A5:4 G5:2 E5:2 C5:4 | D5:2 C5:2 ~A4:8 C5:4 | E5:4 G5:4 A5:2 G5:2 E5:4 | "
         "D5:8 B4:2 C5:2 D5:2 E5:2");
  return p;
}

// Orders 4 and 8: theme B over the chorus chords. Rows 56-63: a break — the drums drop
// out, the bass falls away and the lead's last note fades over the E chord.
Pattern ThemeB() {
  Pattern p;
  PatternWriter w(p);
  for (int bar = 0; bar < 3; ++bar) {
    Drums(w, bar * 16, bar == 0 ? "o.h.S.h.K.hKS.ho" : "K.h.S.hoK.hKS.ho");
    Bass(w, bar * 16, kChorus[bar].root, kBassRiff);
  }
  Drums(w, 48, "K.h.S.h.o.....rS");
  Bass(w, 48, kChorus[3].root, "R..R..O.R       ");
  for (int r = 57; r < 64; ++r) w.Effect(r, kBassLine, kPortaDown, 0x03);
  for (int bar = 0; bar < 4; ++bar) Pad(w, bar * 16, kChorus[bar]);
  for (int r = 60; r < 64; ++r) w.Effect(r, kMelody, kVolumeSlide, 0x03);
  Melody(w, 0, "A5:6 G5:2 F5:4 C5:4 | D5:6 E5:2 F5:4 G5:4 | E5:8 C5:4 A4:4 | G#4:4 B4:4 E5:8");
  return p;
}

// Order 5: half-time drums, the bass on the bar's first beats and the chip arpeggio in
// front; the last bar rolls back into the build.
Pattern Breakdown() {
  Pattern p;
  PatternWriter w(p);
  for (int bar = 0; bar < 3; ++bar) {
    Drums(w, bar * 16, "K.hhh.hhS.hhh.hh");
    Bass(w, bar * 16, kVerse[bar].root, "R.......R.......");
  }
  Drums(w, 48, "K.hhS.hhSrSrSSSS");
  Bass(w, 48, kVerse[3].root, "R.......R.O.F.O.");
  for (int bar = 0; bar < 4; ++bar) {
    Pad(w, bar * 16, kVerse[bar]);
    ChipArp(w, bar * 16, kVerse[bar], "x.x.x.x.x.x.x.x.");
  }
  return p;
}

// Order 9: theme A's opening once more, then everything fades; the last row jumps back
// to the beginning.
Pattern Outro() {
  Pattern p;
  PatternWriter w(p);
  for (int bar = 0; bar < 2; ++bar) {
    Drums(w, bar * 16, kGroove);
    Bass(w, bar * 16, kVerse[bar].root, kBassRiff);
  }
  Drums(w, 32, "K.h.h.h.K.h.h.h.");
  Drums(w, 48, "K...............");
  Bass(w, 32, kVerse[2].root, "R...............");
  Bass(w, 48, kVerse[3].root, "R.......-       ");
  for (int bar = 0; bar < 4; ++bar) Pad(w, bar * 16, kVerse[bar]);
  for (int r = 50; r < 64; ++r) w.Effect(r, kPads, kVolumeSlide, 0x01);
  for (int r = 40; r < 48; ++r) w.Effect(r, kMelody, kVolumeSlide, 0x01);
  Melody(w, 0, "E5:4 A5:4 G5:2 E5:2 C5:4 | D5:2 C5:2 ~A4:12 | E5:16 | -:16");
  w.Effect(63, kDrums, kPositionJump, 0);
  return p;
}

}  // namespace

Score ComposeScore() {
  Score score;
  score.title = "talvi - zq";
  score.instruments = {MakeKick(), MakeSnare(), MakeClosedHat(), MakeOpenHat(), MakeBass(),
                       MakeLead(), MakePad(false), MakePad(true),   MakeChip()};
  score.patterns = {Intro(), Groove(), Build(), ThemeA(), ThemeB(), Breakdown(), Outro()};
  score.orders = {0, 1, 2, 3, 4, 5, 2, 3, 4, 6};
  return score;
}

}  // namespace mkassets
