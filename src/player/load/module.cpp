/*
 * Chooses a loader for a module file from its first bytes, gives the loaders their common session
 * and sample hand-over, and releases a loaded song. LoadModule reads the head through a handle of
 * its own and closes it; the chosen loader then opens the file again in a LoadSession. Samples
 * travel from a song record into a hooks::Sample, through the output path's store and back into
 * the record. Results are left in the shared `song`, while the rules and the mix level must be set
 * before a loader runs, since a loader may read or override them.
 */
#include "player/load/module.h"

#include <algorithm>
#include <cstring>

#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "player/engine/control.h"
#include "player/engine/state.h"
#include "player/instruments.h"
#include "player/load/loaders.h"
#include "player/rules.h"
#include "player/song.h"

namespace player {
namespace load {

HeapBuffer::HeapBuffer(std::uint32_t size)
    : data_(static_cast<std::uint8_t*>(pc::GetMem(size))), size_(size) {}

// Releasing a block takes its size as well as its address, which is why size_ is kept.
HeapBuffer::~HeapBuffer() { pc::FreeMem(data_, size_); }

// Members are built in declaration order and the body runs last, so the read buffer is published
// only once both blocks exist. There is one such pointer, so sessions must not overlap.
LoadSession::LoadSession() : readBuffer(hooks::kLoadBufferBytes), convertBuffer(kConvertBufferBytes) {
  hooks::loadBuffer = readBuffer.data();
}

// This body runs before the members are destroyed, so the published pointer is cleared while the
// read buffer still exists.
LoadSession::~LoadSession() {
  // On the way out of a run-time error the file is closed too; DOS's own close cannot
  // raise a second error while the first unwinds.
  if (file.open) {
    file.open = false;
    pc::dos::Close(file.handle);
  }
  hooks::loadBuffer = nullptr;
}

bool LoadSession::Open(std::string_view name) {
  // The name is kept even if opening fails; run-time errors raised during the load report it.
  file.name = std::string(name);
  if (pc::dos::Open(name, file.handle) != 0) return false;
  file.open = true;
  return true;
}

bool LoadSession::ReadHeaderBlock(std::uint16_t count) {
  std::uint16_t done = 0;
  // DOS reports no error when the file ends early, only a smaller count, so both have to be
  // checked.
  return pc::dos::Read(file.handle, readBuffer.data(), count, done) == 0 && done == count;
}

// A position past the end of the file does not fail in the seek; it shows up as a short read.
bool LoadSession::ReadAt(std::uint32_t position, void* destination, std::uint16_t count) {
  std::uint32_t reached = 0;
  std::uint16_t done = 0;
  return pc::dos::Seek(file.handle, static_cast<std::int32_t>(position), pc::dos::kSeekSet,
                       reached) == 0 &&
         pc::dos::Read(file.handle, destination, count, done) == 0 && done == count;
}

void LoadSession::Close() {
  if (file.open) pc::rt::Close(file);
}

// StoreSample passes the instrument number as the slot number, so the table must not outgrow the
// slots.
static_assert(kMaxInstruments <= hooks::kSampleSlots, "an instrument number names a sample slot");

namespace {
std::string_view refusal;
}  // namespace

// This only records the outcome; the loader still has to return by itself.
void Refuse(std::uint16_t status, std::string_view why) {
  song.loadStatus = status;
  refusal = why;
}

bool StoresSamples() { return hooks::outputPath.StoreSample != nullptr; }

// Filled by position, so the order must follow the fields of hooks::Sample; fields not listed keep
// that type's defaults.
hooks::Sample SampleOf(const Instrument& in) {
  return hooks::Sample{in.kind, in.length, in.loopStart, in.loopEnd, in.looped, in.flags, in.dataOffset, in.emsPages};
}

namespace {

// What the store kept of a sample, into its record: an instrument or a song sample.
template <class Record>
void KeepWhatTheStoreKept(Record& r, const hooks::Sample& sample) {
  // The flags are not copied back: a record keeps its own even if the store changed the sample's.
  r.kind = sample.kind;
  r.length = sample.length;
  r.loopStart = sample.loopStart;
  r.loopEnd = sample.loopEnd;
  r.looped = sample.looped;
  r.dataOffset = sample.dataOffset;
  r.emsPages = sample.emsPages;
}

}  // namespace

void TakeBack(Instrument& in, const hooks::Sample& sample) { KeepWhatTheStoreKept(in, sample); }

// The end is clamped before the test, so a loop emptied by the clamp is dropped too. With length
// 100, a loop 40..120 becomes 40..100, while one starting at 100 is switched off and zeroed.
void FitLoop(std::uint8_t& looped, std::int32_t& start, std::int32_t& end, std::int32_t length) {
  end = std::min(end, length);
  if (looped == kLoopNone || start < 0 || start >= end) {
    looped = kLoopNone;
    start = end = 0;
  }
}

// Call only where StoresSamples() holds and n is a valid song sample: neither is checked here.
void StoreSongSample(pc::rt::File& file, int n, std::uint32_t at, std::uint8_t encoding, bool unsignedPoints,
                     bool bigEndian) {
  constexpr std::uint8_t kStereoPoints = 0x02;  // hooks::Sample::flags
  constexpr std::uint8_t k16BitPoints = 0x04;
  SongSample& s = songSamples[n];
  // A 16-bit stereo sample gets 0x04 | 0x02 = 0x06.
  const auto flags = static_cast<std::uint8_t>((s.bits == 16 ? k16BitPoints : 0) | (s.stereo != 0 ? kStereoPoints : 0));
  hooks::Sample sample{s.kind, s.length, s.loopStart, s.loopEnd, s.looped, flags, s.dataOffset, s.emsPages};
  sample.encoding = encoding;
  sample.unsignedPoints = unsignedPoints;
  // Byte order means nothing for one-byte points, so the caller's flag counts only at 16 bits.
  sample.bigEndian = bigEndian && s.bits == 16;
  sample.wide = s.bits == 16;
  sample.whole = true;
  sample.sustainLooped = s.sustainLooped;
  sample.sustainStart = s.sustainStart;
  sample.sustainEnd = s.sustainEnd;
  pc::rt::Seek(file, at);
  hooks::outputPath.StoreSample(file, hooks::sampleCursor, n, sample, 0);
  KeepWhatTheStoreKept(s, sample);
  // The store can switch the sustain loop off but its bounds are not taken back; they are fitted
  // to the length just updated above. If 1000 points became 600, a sustain loop 500..900 ends at
  // 600 and one at 700..900 is dropped.
  if (sample.sustainLooped == kLoopNone) s.sustainLooped = kLoopNone;
  FitLoop(s.sustainLooped, s.sustainStart, s.sustainEnd, s.length);
}

// Reads from the current file position without seeking: the MOD loader relies on one sample
// following another, while the S3M loader seeks before each call. `sign` is what the store
// subtracts from the points, 128 for unsigned S3M data and 0 for MOD.
void StoreSample(pc::rt::File& file, int instrument, std::uint8_t sign) {
  if (!StoresSamples() || instrument < 0 || instrument >= kMaxInstruments) return;
  Instrument& in = song.instruments[instrument];
  hooks::Sample sample = SampleOf(in);
  hooks::outputPath.StoreSample(file, hooks::sampleCursor, instrument, sample, sign);
  TakeBack(in, sample);
}

}  // namespace load

namespace {

using namespace std::string_view_literals;

constexpr const char* kOther = "not supported (MOD, S3M, XM and IT are)";
constexpr const char* kNoModule = "not a module";
constexpr const char* kPacked = "not a module (unpack it first)";

// The signature takes bytes 1080 to 1083, hence the 1084. A signature with an unusable channel
// count, such as "0CHN", still counts as a MOD here; the loader then refuses it.
bool HasModSignature(const std::uint8_t* head, std::size_t size) {
  return size >= 1084 && ModSignatureLayout(reinterpret_cast<const char*>(head + 1080)).has_value();
}

// The known kinds, by their tags; the first that matches names the file. A loader takes
// over its kind by its entry's `load` (and a null refusal).
constexpr ModuleFormat kFormats[] = {
    {"an S3M module", nullptr, 44, "SCRM"sv, load::LoadS3m, kFormatS3m, 500, "an S3M header"},
    // XM's and IT's long tags before a MOD's signature, which their data could hold.
    {"a FastTracker 2 module", nullptr, 0, "Extended Module: "sv, load::LoadXm, kFormatXm},
    {"a FastTracker 2 module", nullptr, 0, "Extended module: "sv, load::LoadXm, kFormatXm},
    {"an Impulse Tracker module", nullptr, 0, "IMPM"sv, load::LoadIt, kFormatIt, 0xC0, "an IT header"},
    {"a MOD module", nullptr, 1080, ""sv, load::LoadMod, kFormatMod, 1084, "a MOD header", HasModSignature},
    // Other trackers' tags where a MOD has its signature.
    {"a His Master's Noise module", kOther, 1080, "FEST"sv, nullptr},
    {"a Digital Tracker module", kOther, 1080, "FA04"sv, nullptr},
    {"a Digital Tracker module", kOther, 1080, "FA06"sv, nullptr},
    {"a Digital Tracker module", kOther, 1080, "FA08"sv, nullptr},
    {"a Scream Tracker 2 module", kOther, 20, "!Scream!"sv, nullptr},
    {"a Poly Tracker module", kOther, 44, "PTMF"sv, nullptr},
    {"a MultiTracker module", kOther, 0, "MTM"sv, nullptr},
    {"an OctaMED module", kOther, 0, "MMD0"sv, nullptr},
    {"an OctaMED module", kOther, 0, "MMD1"sv, nullptr},
    {"an OctaMED module", kOther, 0, "MMD2"sv, nullptr},
    {"an OctaMED module", kOther, 0, "MMD3"sv, nullptr},
    {"an Oktalyzer module", kOther, 0, "OKTASONG"sv, nullptr},
    {"an UltraTracker module", kOther, 0, "MAS_UTrack_V00"sv, nullptr},
    {"a Farandole Composer module", kOther, 0, "FAR\xFE"sv, nullptr},
    {"a DigiBooster Pro module", kOther, 0, "DBM0"sv, nullptr},
    {"an MO3 module", kOther, 0, "MO3"sv, nullptr},
    {"an MMCMP-packed file", kPacked, 0, "ziRCONia"sv, nullptr},
    {"a PowerPacker-packed file", kPacked, 0, "PP20"sv, nullptr},
    {"a MIDI file", kNoModule, 0, "MThd"sv, nullptr},
    {"a WAV file", kNoModule, 8, "WAVEfmt "sv, nullptr},
    {"an Ogg file", kNoModule, 0, "OggS"sv, nullptr},
    {"a FLAC file", kNoModule, 0, "fLaC"sv, nullptr},
    {"an MP3 file", kNoModule, 0, "ID3"sv, nullptr},
    {"a gzip-compressed file", kPacked, 0, "\x1F\x8B"sv, nullptr},
    {"a zip archive", kPacked, 0, "PK\x03\x04"sv, nullptr},
    {"a bzip2-compressed file", kPacked, 0, "BZh"sv, nullptr},
    {"an xz-compressed file", kPacked, 0, "\xFD" "7zXZ"sv, nullptr},
    {"a 7-Zip archive", kPacked, 0, "7z\xBC\xAF\x27\x1C"sv, nullptr},
};

// A test replaces the tag comparison altogether. Otherwise the tag must lie wholly within the
// bytes read: "WAVEfmt " at offset 8 needs 16.
bool Matches(const ModuleFormat& format, const std::uint8_t* head, std::size_t size) {
  if (format.test != nullptr) return format.test(head, size);
  return size >= format.tagAt + format.tag.size() &&
         std::memcmp(head + format.tagAt, format.tag.data(), format.tag.size()) == 0;
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and is not to be
// freed.
const ModuleFormat* IdentifyModule(const std::uint8_t* head, std::size_t size) {
  for (const ModuleFormat& format : kFormats) {
    if (Matches(format, head, size)) return &format;
  }
  return nullptr;
}

std::string_view LoadRefusal() { return load::refusal; }

void LoadModule(std::string_view fileName) {
  // Cleared before anything can fail, so an early return does not leave the previous file's reason
  // behind.
  load::refusal = {};
  // The name is a short string: at most 255 characters.
  std::string_view name = fileName.substr(0, 255);
  std::uint16_t handle = 0;
  if (pc::dos::Open(name, handle) != 0) {
    song.loadStatus = 2;
    return;
  }
  std::uint8_t head[kModuleHeadBytes] = {};
  std::uint16_t done = 0;
  const bool read = pc::dos::Read(handle, head, sizeof head, done) == 0;
  // Closed before the result is judged, so the early return below leaves no handle open.
  pc::dos::Close(handle);
  // The tag test needs the four bytes at offset 44, as the S3M's tag.
  if (!read || done < 48) {
    song.loadStatus = 2;
    return;
  }
  // The song is played, and loaded, by the chosen rule set's preset for its format; its
  // mix at the mixer's own level unless its loader finds a level of its own.
  hooks::mixAmplification = hooks::kPlainAmplification;
  // Passing the count read, not the buffer size, keeps the zero padding of a short file out of the
  // comparison.
  const ModuleFormat* format = IdentifyModule(head, done);
  if (format == nullptr) {
    ApplyRules(kFormatMod);
    load::LoadMod(name);  // no tag: the 15-instrument layout
  } else if (format->load != nullptr) {
    // The rules must stand before the loader runs: the S3M loader consults them for panning,
    // master volume and effects while it reads. The MOD loader applies them again once it can tell
    // which kind of tracker wrote the file.
    ApplyRules(format->songFormat);
    format->load(name);
  } else {
    // LoadRefusal() stays empty in this case; the wording is in the table entry's own refusal.
    song.loadStatus = 2;  // a kind with no loader
  }
}

// Playback stops first, even with no song loaded, so that the player is not running on patterns
// and samples being released.
void FreeSong() {
  if (playerState.playing != 0) PlayerStop();
  // Makes a repeated call harmless. The MOD and S3M loaders set `loaded` as their last step and
  // release the patterns themselves when an allocation fails.
  if (song.loaded == 0) return;
  song.loaded = 0;
  hooks::patternStore.ReleaseAll();
  hooks::sampleCursor = 16;
  // An output path may leave this hook null.
  if (hooks::outputPath.FreeSamples != nullptr) hooks::outputPath.FreeSamples();
  // The records hold offsets and pages in the storage just given up, so they are emptied along
  // with it.
  ResetInstruments();
  ResetMultiInstruments();
  song.sampleCount = 0;
}

}  // namespace player
