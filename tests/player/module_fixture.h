// Small MOD and S3M files built in memory, and a machine whose DOS drive is a temp
// directory to load them from.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "devices/config.h"
#include "devices/reset.h"
#include "hooks/output.h"
#include "hooks/reset.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "player/engine/state.h"
#include "player/load/module.h"
#include "player/patternstore.h"
#include "player/reset.h"
#include "player/rules.h"
#include "player/song.h"

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// High byte first, as MOD files store their words: 0x1234 is written as 12 34. It overwrites, so
// the buffer must already reach past at + 1.
inline void Put16Be(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
// Keeps the low 16 bits and drops the rest, so a paragraph number passed here must stay below
// 65536 unless its upper part is stored elsewhere.
inline void Put16Le(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32Le(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16Le(b, at, v & 0xFFFF);
  Put16Le(b, at + 2, v >> 16);
}
// Appends a little-endian field of `bytes` bytes; a text in a field of n bytes, padded with
// zeros.
inline void PutLe(Bytes& b, std::uint32_t v, int bytes) {
  // The width may be at most 4, since a shift by 32 bits or more is undefined for this type.
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutName(Bytes& b, const std::string& s, std::size_t n) {
  // Exactly n bytes are appended whatever the length of the text: a longer one is cut, and one of
  // n characters has no zero after it.
  for (std::size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}
inline void PadTo16(Bytes& b) {
  while (b.size() % 16 != 0) b.push_back(0);
}

// ---- MOD ----

struct ModSample {
  std::string name;
  // Lengths and loop points count 16-bit words as in the file, so 50 words are 100 bytes of data.
  std::uint16_t lengthWords = 0;
  std::uint8_t finetune = 0;
  std::uint8_t volume = 64;
  std::uint16_t loopStartWords = 0;
  // A loop of one word is the format's way of saying that the sample does not loop.
  std::uint16_t loopLengthWords = 1;
};

// Holds the parts of a MOD file; Build lays them out as title, sample headers, song length and
// orders, signature, patterns and sample data. Set the channel count before adding patterns,
// because it fixes their size.
struct ModFile {
  std::string title = "fixture song";
  std::string signature = "M.K.";  // empty: the 15-instrument layout
  // Sizes the patterns and places the cells but is not written to the file, so it has to agree
  // with the signature, from which a reader takes the count.
  int channels = 4;
  std::uint8_t songLength = 1;
  // The table is written in full, 128 bytes; songLength tells how many of its entries belong to
  // the song.
  std::array<std::uint8_t, 128> orders{};
  std::vector<ModSample> samples;     // instrument 1 first
  std::vector<Bytes> patterns;        // channels × 256 bytes each
  // When false, the sample headers still state their lengths but the file stops after the
  // patterns, as if cut off there.
  bool withSampleData = true;

  int instrumentSlots() const { return signature.empty() ? 15 : 31; }

  Bytes& AddPattern() {
    // 64 rows of 4-byte cells make 256 bytes per channel. The reference returned holds until the
    // next pattern is added, since the vector may then move its elements.
    patterns.emplace_back(static_cast<std::size_t>(channels) * 256, 0);
    return patterns.back();
  }
  // Writes one file cell: period, instrument, effect nibble and parameter.
  void SetCell(int pattern, int row, int channel, std::uint16_t period, std::uint8_t instrument,
               std::uint8_t effect, std::uint8_t param) {
    // The pattern must have been added already, and row and channel are not checked. With 4
    // channels, row 2 and channel 1 give cell 9, at byte 36.
    std::uint8_t* b = &patterns[pattern][static_cast<std::size_t>(row * channels + channel) * 4];
    // The instrument number is split around the period. Instrument 31, period 428 (0x1AC), effect
    // 0xC and parameter 0x20 give 11 AC FC 20. A period has 12 bits here; higher ones are lost.
    b[0] = static_cast<std::uint8_t>((instrument & 0xF0) | (period >> 8 & 0x0F));
    b[1] = static_cast<std::uint8_t>(period);
    b[2] = static_cast<std::uint8_t>((instrument & 0x0F) << 4 | (effect & 0x0F));
    b[3] = param;
  }

  Bytes Build() const {
    const int slots = instrumentSlots();
    // 31 slots with a signature make 1084 bytes, 15 slots without one 600. The headers are then
    // written at fixed offsets into this buffer, so there may be no more samples than slots.
    Bytes b(20 + 30 * slots + 2 + 128 + (signature.empty() ? 0 : 4), 0);
    std::memcpy(b.data(), title.data(), std::min<std::size_t>(title.size(), 20));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const ModSample& s = samples[i];
      std::size_t h = 20 + 30 * i;
      std::memcpy(&b[h], s.name.data(), std::min<std::size_t>(s.name.size(), 22));
      Put16Be(b, h + 22, s.lengthWords);
      b[h + 24] = s.finetune;
      b[h + 25] = s.volume;
      Put16Be(b, h + 26, s.loopStartWords);
      Put16Be(b, h + 28, s.loopLengthWords);
    }
    std::size_t at = 20 + 30 * static_cast<std::size_t>(slots);
    b[at] = songLength;
    b[at + 1] = 127;
    std::memcpy(&b[at + 2], orders.data(), 128);
    // Four bytes are copied regardless of the string's length, so a signature that is not empty
    // must have four characters. With 31 slots it lands at offset 1080.
    if (!signature.empty()) std::memcpy(&b[at + 130], signature.data(), 4);
    for (const Bytes& p : patterns) b.insert(b.end(), p.begin(), p.end());
    if (withSampleData) {
      for (std::size_t i = 0; i < samples.size(); ++i) {
        // The data counts up from the sample's index, wrapping at 256: the first sample starts 0,
        // 1, 2 and the second 1, 2, 3, so a test can tell which one was read.
        for (int k = 0; k < samples[i].lengthWords * 2; ++k) b.push_back(static_cast<std::uint8_t>(i + k));
      }
    }
    return b;
  }
};

// ---- S3M ----

struct S3mInstrument {
  std::uint8_t kind = 1;
  std::string name;
  std::uint32_t length = 0;
  std::uint32_t loopStart = 0;
  std::uint32_t loopEnd = 0;
  std::uint8_t volume = 64;
  std::uint8_t flags = 0;
  std::uint32_t c2Speed = 8363;
  std::optional<std::uint16_t> headerParagraph;  // where the header goes; default: next free
};

// One packed-pattern entry; -1 leaves a part out.
struct Entry {
  // The packed byte has five bits for the channel, so the range is 0 to 31.
  int channel;
  int note = -1;
  // Written only together with a note, because the two share one flag bit; an instrument set
  // without a note does not reach the file.
  int instrument = 0;
  int volume = -1;
  int command = -1;
  int info = 0;
};

// Packs rows of entries (each row ended by a zero byte). As trackers write them, a
// pattern holds 64 rows: rows not given are empty, unless `only` asks for just these.
inline Bytes Pack(const std::vector<std::vector<Entry>>& rows, bool only = false) {
  Bytes out;
  std::size_t count = 0;
  for (const auto& row : rows) {
    ++count;
    for (const Entry& e : row) {
      // The low five bits are the channel and the top three tell which parts follow. Channel 2
      // with note 0x40, instrument 1 and volume 32 packs as 62 40 01 20. An entry for channel 0
      // with no parts would be a zero byte, which ends the row.
      std::uint8_t what = static_cast<std::uint8_t>(e.channel & 0x1F);
      if (e.note >= 0) what |= 0x20;
      if (e.volume >= 0) what |= 0x40;
      if (e.command >= 0) what |= 0x80;
      out.push_back(what);
      if (e.note >= 0) {
        out.push_back(static_cast<std::uint8_t>(e.note));
        out.push_back(static_cast<std::uint8_t>(e.instrument));
      }
      if (e.volume >= 0) out.push_back(static_cast<std::uint8_t>(e.volume));
      if (e.command >= 0) {
        out.push_back(static_cast<std::uint8_t>(e.command));
        out.push_back(static_cast<std::uint8_t>(e.info));
      }
    }
    out.push_back(0);
  }
  // Each missing row is a single zero byte. A list of more than 64 rows is neither cut nor padded.
  for (; !only && count < 64; ++count) out.push_back(0);
  return out;
}

// Holds the parts of an S3M file; Build computes the pointers between them. The optional counts
// replace the real ones in the header, which allows files whose counts disagree with their
// contents.
struct S3mFile {
  Bytes title = {'f', 'i', 'x', 't', 'u', 'r', 'e'};
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  // Build appends the 32 pan bytes only for the value 0xFC, which tells a reader that the table is
  // there.
  std::uint8_t panFlag = 0xFC;
  std::uint8_t masterVolume = 0xB0;  // bit 7: stereo
  std::uint16_t flags = 0;
  std::uint16_t createdWith = 0x1320;
  std::uint16_t formatVersion = 2;
  std::array<std::uint8_t, 32> channelSettings{};
  std::array<std::uint8_t, 32> pans{};
  // Order 255 marks the end of the song.
  Bytes orders = {0, 255};
  std::optional<std::uint16_t> ordNum;  // default: orders.size()
  std::vector<S3mInstrument> instruments;
  std::vector<std::optional<Bytes>> patterns;  // packed rows; nullopt: parapointer 0
  std::optional<std::uint16_t> patNum;         // default: patterns.size()
  // Added to the packed size to form the count word: 64 packed bytes give 66. Zero makes a file
  // whose count leaves out the word itself.
  std::uint16_t countBias = 2;                 // the count word includes its own 2 bytes

  S3mFile() {
    // 255 turns a channel off. The first four are then turned on, 0 and 1 on the left and 8 and 9
    // on the right, set so that the sides alternate.
    channelSettings.fill(255);
    channelSettings[0] = 0;
    channelSettings[1] = 8;
    channelSettings[2] = 1;
    channelSettings[3] = 9;
  }

  Bytes Build() const {
    Bytes b(0x60, 0);
    std::memcpy(b.data(), title.data(), std::min<std::size_t>(title.size(), 28));
    b[0x1C] = 0x1A;
    b[0x1D] = 16;
    const std::uint16_t ord = ordNum.value_or(static_cast<std::uint16_t>(orders.size()));
    const std::uint16_t ins = static_cast<std::uint16_t>(instruments.size());
    const std::uint16_t pat = patNum.value_or(static_cast<std::uint16_t>(patterns.size()));
    Put16Le(b, 0x20, ord);
    Put16Le(b, 0x22, ins);
    Put16Le(b, 0x24, pat);
    Put16Le(b, 0x26, flags);
    Put16Le(b, 0x28, createdWith);
    Put16Le(b, 0x2A, formatVersion);
    std::memcpy(&b[0x2C], "SCRM", 4);
    b[0x30] = 64;
    b[0x31] = speed;
    b[0x32] = tempo;
    b[0x33] = masterVolume;
    b[0x35] = panFlag;
    std::memcpy(&b[0x40], channelSettings.data(), 32);
    // A larger ordNum is filled up with end marks, and a smaller one leaves the last orders out.
    for (std::uint16_t i = 0; i < ord; ++i) b.push_back(i < orders.size() ? orders[i] : 255);
    const std::size_t insAt = b.size();
    // Room for the pointers comes first, zeroed, since the places they name are not known yet.
    // Instrument pointers come before pattern pointers, two bytes each, so with 3 instruments the
    // pattern table starts 6 bytes in.
    b.resize(b.size() + 2u * ins + 2u * pat, 0);
    const std::size_t patAt = insAt + 2u * ins;
    if (panFlag == 0xFC) b.insert(b.end(), pans.begin(), pans.end());
    if (b.size() < 500) b.resize(500, 0);  // real files are padded; short ones are refused
    PadTo16(b);

    // Headers get their room in this first pass and their contents in the last one, once it is
    // known where the sample data falls; the positions are kept here for that.
    std::vector<std::size_t> headerAt;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      std::size_t at = b.size();
      if (instruments[i].headerParagraph) {
        // A paragraph is 16 bytes, so paragraph 0x100 puts the header at byte 0x1000, with zeros
        // filling the gap. One that lies before the current end places the header over bytes
        // already laid down.
        at = std::size_t{*instruments[i].headerParagraph} * 16;
        if (b.size() < at) b.resize(at, 0);
      }
      if (b.size() < at + 80) b.resize(at + 80, 0);
      headerAt.push_back(at);
      Put16Le(b, insAt + 2 * i, static_cast<std::uint32_t>(at / 16));
      PadTo16(b);
    }
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      // A pattern not given takes no space and its pointer stays 0. Patterns past patNum are still
      // written but get no pointer, as the table has no slot for them.
      if (!patterns[p]) continue;
      // Pointers hold the offset divided by 16, so a pattern that began between two multiples of
      // 16 would be looked for too early.
      PadTo16(b);
      if (p < pat) Put16Le(b, patAt + 2 * p, static_cast<std::uint32_t>(b.size() / 16));
      const Bytes& packed = *patterns[p];
      std::size_t at = b.size();
      b.resize(at + 2, 0);
      Put16Le(b, at, static_cast<std::uint32_t>(packed.size() + countBias));
      b.insert(b.end(), packed.begin(), packed.end());
    }
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      const S3mInstrument& in = instruments[i];
      PadTo16(b);
      std::size_t h = headerAt[i];
      std::uint32_t paragraph = static_cast<std::uint32_t>(b.size() / 16);
      b[h] = in.kind;
      std::memcpy(&b[h + 1], "SAMPLE.SMP", 10);
      // The sample's paragraph has 24 bits, stored with its top byte ahead of the low word:
      // 0x012345 is written as 01 45 23.
      b[h + 0x0D] = static_cast<std::uint8_t>(paragraph >> 16);
      Put16Le(b, h + 0x0E, paragraph & 0xFFFF);
      Put32Le(b, h + 0x10, in.length);
      Put32Le(b, h + 0x14, in.loopStart);
      Put32Le(b, h + 0x18, in.loopEnd);
      b[h + 0x1C] = in.volume;
      b[h + 0x1F] = in.flags;
      Put32Le(b, h + 0x20, in.c2Speed);
      std::memcpy(&b[h + 0x30], in.name.data(), std::min<std::size_t>(in.name.size(), 28));
      std::memcpy(&b[h + 0x4C], "SCRS", 4);
      // The length counts points per channel. Flag 4 doubles the bytes for 16-bit data and flag 2
      // doubles them again for stereo, so 100 points with both take 400 bytes.
      std::uint32_t bytes = in.length * ((in.flags & 4) != 0 ? 2 : 1) * ((in.flags & 2) != 0 ? 2 : 1);
      for (std::uint32_t k = 0; k < bytes; ++k) b.push_back(static_cast<std::uint8_t>(k));
    }
    return b;
  }
};

// ---- The machine and the song around a load ----

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Per process: the same test may run at once from another build on the machine.
    dir = std::filesystem::temp_directory_path() / (std::string("zq-load-") + info->test_suite_name() + "-" +
                                                    info->name() + "-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process number may have left, so that a test
    // cannot load an old file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    PowerOn();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A test may call this again between loads: the memory and the player start afresh, but files
  // already in the directory stay. A smaller heap can be passed to test loads that are short of
  // memory.
  void PowerOn(std::uint32_t heapBytes = pc::kDefaultHeapBytes) {
    pc::MachineConfig config;
    // The machine reads from the directory that Write fills, which is how the loader finds the
    // file by its plain name.
    config.directory = dir.string();
    config.heapBytes = heapBytes;
    pc::PowerOn(config, nullptr);
    // Program-start state of every layer, so that no test sees what an earlier one left
    // (an output path installed, samples stored).
    hooks::ResetHooks();
    devices::ResetDevices();
    player::ResetPlayer();
    hooks::sampleCursor = 16;
    player::InstallHeapStore();
    player::ResetSongHeader();
    player::ResetInstruments();
  }

  void Write(const Bytes& bytes, const std::string& name = "tunedata.mod") {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a load can open the file. Writing the same name again replaces the old contents.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Loads "tunedata.mod" as the program would; returns the exit code (0 unless the load
  // ended the program).
  static int Load() {
    // The load runs inside RunProgram so that one which ends the program comes back as an exit
    // code and the test process carries on.
    return pc::rt::RunProgram([] { player::LoadModule("tunedata.mod"); });
  }

  static const player::PatternCell& Cell(int pattern, int row, int channel) {
    // The number goes straight to the store as a block number, so it equals the pattern number
    // only where each pattern takes one block. The block must exist, since the result is used
    // unchecked.
    const auto* cells = reinterpret_cast<const player::PatternCell*>(hooks::patternStore.Fetch(static_cast<std::uint16_t>(pattern)));
    // Cells lie row by row with the loaded song's channel count as the stride, so a song must be
    // loaded first. With 4 channels, row 2 and channel 3 give cell 11.
    return cells[row * player::song.channelCount + channel];
  }

  std::filesystem::path dir;
};

}  // namespace fixture
