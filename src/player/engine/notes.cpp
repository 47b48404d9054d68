/*
 * Turns each played channel's pattern cell into a struck, kept or delayed note: pitch, volume,
 * instrument and sample offset. ProcessNotes gathers these in a NoteWork, lets ApplyNoteEffects
 * override them, then writes the result to the channel record and the voice's fields and flags. It
 * must run before ProcessRowEffects on the same row, which reads the note-off mark in ch.note, the
 * target period and ch.notePassDone left here.
 */
#include "player/engine/notes.h"

#include <algorithm>

#include "hooks/voices.h"
#include "player/engine/channelops.h"
#include "player/engine/effectcodes.h"
#include "player/engine/sequencer.h"
#include "player/engine/tables.h"

namespace player {
namespace {

// The range test comes before the lookup, so an instrument number out of range never indexes the
// table.
bool IsSampled(std::uint8_t number) {
  return number != 0 && number < kMaxInstruments && song.instruments[number].kind == 1;
}

}  // namespace

std::int32_t NotePeriod(std::uint8_t note, std::int32_t c2Speed) {
  // Leaves before the division below, which a rate of 0 would break.
  if (c2Speed == 0) return 0;
  const std::uint32_t octave = note >> 4;
  const std::uint32_t base = NotePeriods[note & 15] * 16u;
  std::uint32_t period;
  if (c2Speed == kDefaultC2Speed) {
    // In octave 4 the shift undoes the factor 16 and leaves the table's value; octave 5 gives half
    // of it.
    period = base >> octave;
  } else {
    // Dividing last keeps the precision. A rate of 16726 gives half the period of 8363.
    period = ((8363u * base) >> octave) / static_cast<std::uint32_t>(c2Speed);
  }
  return ClampPeriod(static_cast<std::int32_t>(period));
}

std::int32_t AmigaNotePeriod(std::uint8_t note, int finetune) {
  const int octave = note >> 4;
  // Semitone digits 12 to 15 count as 11, which keeps the index inside an octave.
  const int semitone = std::min(note & 15, 11);
  const int index = (octave - kAmigaFirstOctave) * 12 + semitone;
  // Finetune 0 has ProTracker's own table; the others its lowest octave, halved per octave.
  if ((finetune & 15) == 0 && index >= 0 && index < kAmigaPeriodNotes) return AmigaPeriods[index] * 4;
  // Octave 3 gives four times the table's value (32 / 8), the same scale as above. Finetune 0 also
  // ends here when the note lies outside its own table.
  return (ProTrackerFinetunePeriods[finetune & 15][semitone] << 5) >> octave;
}

void ApplyNoteEffects(int channel, const PatternCell& cell, NoteWork& work) {
  ChannelState& ch = channelStates[channel];
  hooks::VoiceState& voice = hooks::voiceStates[channel];
  // A larger value leaves the volume alone. A set-volume effect, handled below, wins over this
  // column.
  if (cell.volume <= kMaxVolume) work.volume = cell.volume;

  const std::uint8_t p = cell.param;
  const std::uint8_t y = p & 15;
  switch (cell.effect) {
    case fx::kSampleOffset:
      work.offset = p * 256;
      ch.effect = fx::kSampleOffset;
      ch.param = p;
      // Stands if the note is kept; a started note replaces it with the offset bounded to the
      // sample's length.
      voice.offset = static_cast<std::uint16_t>(p * 256);
      voice.flags |= hooks::VF_OFFSET;
      // Makes the row pass skip this cell's volume column and command, which is why effect and
      // param are stored here.
      ch.notePassDone = 1;
      break;
    case fx::kSetVolume: {
      const std::uint8_t volume = std::min<std::uint8_t>(p, kMaxVolume);
      work.volume = volume;
      ch.effect = fx::kSetVolume;
      ch.param = volume;
      ch.notePassDone = 1;
      break;
    }
    case fx::kExtended:
      switch (p >> 4) {
        case fx::kWaveform:
          ch.effect = fx::kExtended;
          ch.param = p;
          ch.waveform = VibratoWaveform(y);
          break;
        case fx::kPan:
          StorePan(channel, y);
          break;
        case fx::kNoteCut:
          if (y == 0) {
            // A cut on tick 0 also stops the cell's note from starting.
            work.mode = NoteMode::Keep;
            voice.flags |= hooks::VF_CUT;
          }
          break;
        case fx::kNoteDelay:
          // A delay of 0 starts the sample at once, even if the mode was Keep.
          work.mode = y > 0 ? NoteMode::Delay : NoteMode::Start;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void ProcessNotes() {
  const PatternCell* pattern = FetchPlayedPattern();
  for (int c = 0; c < PlayedChannels(); ++c) {
    ChannelState& ch = channelStates[c];
    hooks::VoiceState& voice = hooks::voiceStates[c];
    const PatternCell cell = PlayedCell(pattern, c);

    // Every processed row ends the vibrato or arpeggio offset of the voice, and the
    // tremolo's or panbrello's.
    voice.period = ch.period;
    if (ch.effect == fx::kTremolo && rules.modulations) {
      voice.volume = OutputVolume(ch.volume);
      voice.flags |= hooks::VF_VOLUME;
    } else if (ch.effect == fx::kPanbrello) {
      voice.pan = ch.pan;
      voice.flags |= hooks::VF_PAN;
    }
    if (cell.note == kNoteOff) {
      // The row pass cuts the voice while it finds this mark; the next row without a note-off puts
      // the base note back, so the cut is not repeated.
      ch.note = kNoteOff;
    } else if (ch.note == kNoteOff) {
      ch.note = ch.baseNote;
    }
    // Nothing to strike: the volume column and effect are left to the row pass, as notePassDone is
    // still 0.
    if (cell.note >= kNoteOff && cell.instrument == 0) continue;

    NoteWork work{NoteMode::Start, ch.volume, ch.period, ch.note, 0};

    std::uint8_t instrument = ch.instrument;
    if (IsSampled(cell.instrument)) {
      instrument = cell.instrument;
      // Provisional: a playable note below turns this back into Start unless a tone portamento
      // holds it.
      if (instrument == ch.instrument) work.mode = NoteMode::Keep;
    }
    const Instrument& record = song.instruments[instrument];

    std::int32_t c2Speed = record.c2Speed;
    int finetune = record.finetune & 15;
    // A set-finetune on the row retunes this note only.
    if (cell.effect == fx::kExtended && (cell.param >> 4) == fx::kFinetune) {
      finetune = cell.param & 15;
      // Both forms are set because periodOf uses the finetune under Amiga periods and the rate
      // otherwise.
      c2Speed = FinetuneRates[finetune];
    }
    auto periodOf = [&](std::uint8_t note) {
      return rules.amigaPeriods ? ClampPeriod(AmigaNotePeriod(note, finetune)) : NotePeriod(note, c2Speed);
    };
    // A rate of 0 cannot be pitched: the note is not played and the voice falls silent.
    const bool unpitched = c2Speed == 0;

    if (cell.effect == fx::kTonePorta || cell.effect == fx::kTonePortaSlide) {
      work.mode = NoteMode::Keep;
      if (cell.note < kNoteOff && !unpitched) {
        work.note = cell.note;
        // Only the target moves; the row pass starts the slide if it differs from ch.period.
        ch.targetPeriod = static_cast<std::uint16_t>(periodOf(cell.note));
      }
    } else if (cell.note < kNoteOff && !unpitched) {
      work.note = cell.note;
      work.period = periodOf(cell.note);
      ch.targetPeriod = static_cast<std::uint16_t>(work.period);
      ch.period = static_cast<std::uint16_t>(work.period);
      work.mode = NoteMode::Start;
      if (rules.noteRestartsWaves) {
        if ((ch.wavesKept & 1) == 0) ch.vibPos = 0;
        if ((ch.wavesKept & 2) == 0) ch.tremoloPos = 0;
      }
    }

    if (cell.instrument != 0) {
      // The record is that of the instrument in effect, so a number that is not sampled reloads
      // the current instrument's volume.
      work.volume = std::min<std::int32_t>(record.volume, kMaxVolume);
      // The trackers take an instrument without a note for its volume and the next note.
      if (cell.note >= kNoteOff && !rules.instrumentAloneRestarts) {
        work.mode = NoteMode::Keep;
      } else if (cell.instrument != ch.instrument) {
        work.mode = NoteMode::Start;
      }
    }
    // MOD samples start behind their first two bytes.
    if (song.format == kFormatMod && record.length > 2) work.offset = 2;

    // Must be cleared before the call, which sets it for the commands it completes.
    ch.notePassDone = 0;
    ApplyNoteEffects(c, cell, work);

    ch.volume = static_cast<std::int16_t>(work.volume);
    ch.note = work.note;
    ch.baseNote = work.note;
    ch.instrument = instrument;
    // An offset past the end becomes the end: 1024 in a sample of length 1000 becomes 1000.
    if (record.length < work.offset) work.offset = record.length;
    // Under the trackers a voice that plays on keeps its sample (the channel's is for the
    // next note), or queues it for its loop's end; naming the playing one again takes the
    // queue back.
    if (!rules.instrumentAloneRestarts && work.mode == NoteMode::Keep && voice.instrument != 0) {
      if (rules.sampleSwap) voice.queued = instrument == voice.instrument ? 0 : instrument;
    } else {
      voice.instrument = instrument;
    }
    voice.period = static_cast<std::uint32_t>(work.period);

    // A global volume of 64 changes nothing; 32 with a note volume of 48 gives 1536 >> 6 = 24.
    voice.volume = static_cast<std::uint16_t>((playerState.globalVolume * work.volume) >> 6);
    // An instrument alone that keeps the voice does not silence it, even at a rate of 0.
    if (unpitched && (cell.note < kNoteOff || work.mode != NoteMode::Keep)) {
      voice.flags |= hooks::VF_CUT | hooks::VF_VOLUME;
    } else if (work.mode == NoteMode::Start) {
      voice.flags |= hooks::VF_START;
      // A fresh start drops the sample queued for the loop's end.
      voice.queued = 0;
      voice.offset = static_cast<std::uint16_t>(work.offset);
    } else {
      // Keep and Delay both end here: the voice gets its new volume but no start.
      voice.flags |= hooks::VF_VOLUME;
    }
  }
}

}  // namespace player
