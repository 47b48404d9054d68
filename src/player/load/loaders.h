// What the loaders share: their heap buffers and module file, tied to one
// load so that every way out of it (a return or a run-time error) releases them, and
// the hand-over of a sample to the configured output path's store.
#pragma once
#include <cstdint>
#include <string_view>

#include "hooks/output.h"
#include "pc/runtime.h"
#include "player/song.h"

namespace player::load {

constexpr std::uint32_t kConvertBufferBytes = 10240;  // one pattern of 32 channels

// A heap block held for the duration of a load.
class HeapBuffer {
 public:
  explicit HeapBuffer(std::uint32_t size);
  ~HeapBuffer();
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_;
  std::uint32_t size_;
};

// The two buffers (read buffer first) and the module file of one load. The read buffer
// is published as hooks::loadBuffer while the session lives; the file is closed when the
// session ends if the loader has not closed it.
struct LoadSession {
  LoadSession();
  ~LoadSession();
  LoadSession(const LoadSession&) = delete;
  LoadSession& operator=(const LoadSession&) = delete;

  // Opens the module read-only; false when DOS refuses (nothing ends the program).
  bool Open(std::string_view name);
  // Reads count bytes at the current position into the read buffer; false on a DOS
  // error or a short read.
  bool ReadHeaderBlock(std::uint16_t count);
  // Reads count bytes at a file position into destination; false on any failure.
  bool ReadAt(std::uint32_t position, void* destination, std::uint16_t count);
  void Close();

  HeapBuffer readBuffer;
  HeapBuffer convertBuffer;
  pc::rt::File file;
};

// Hands the sample of instrument n to the store of the configured output path, with the
// file positioned at its data, and takes back into the record what the store kept; with
// no output path nothing is read.
void StoreSample(pc::rt::File& file, int instrument, std::uint8_t sign);
// Whether an output path takes sample data.
bool StoresSamples();

// An instrument record's sample as a store takes it, and what the store kept, back into
// the record.
hooks::Sample SampleOf(const Instrument& in);
void TakeBack(Instrument& in, const hooks::Sample& sample);

// A loop made to fit the `length` points a sample has: its end no further, and no loop
// where it starts outside them.
void FitLoop(std::uint8_t& looped, std::int32_t& start, std::int32_t& end, std::int32_t length);

// Hands song sample n (the XM and IT loaders' records) to the store of the configured
// output path, its data at file position `at` written as `encoding` (unsigned points where
// `unsignedPoints`, 16-bit ones high byte first where `bigEndian`), and takes back into the record what the store kept; a store that
// shortened the sample or left it silent shortens its sustain loop too. Both cards keep
// these samples whole: 16-bit points at their depth, loops exact.
void StoreSongSample(pc::rt::File& file, int n, std::uint32_t at, std::uint8_t encoding, bool unsignedPoints,
                     bool bigEndian = false);

// Instrument numbers outside the instrument table count as none.
constexpr std::uint8_t CellInstrument(std::uint8_t number) { return number < kMaxInstruments ? number : 0; }

// The note byte of the Amiga period nearest to `period` (MOD cells).
std::uint8_t NoteOfPeriod(std::uint16_t period);

void LoadMod(std::string_view name);
void LoadS3m(std::string_view name);
void LoadXm(std::string_view name);
void LoadIt(std::string_view name);

// Refuses the file being loaded: the load status, and the reason in words for the user
// (a string that lives as long as the program, as literals do).
void Refuse(std::uint16_t status, std::string_view why);
// Refuse, as a reader's result: false.
inline bool Refused(std::uint16_t status, std::string_view why) {
  Refuse(status, why);
  return false;
}

}  // namespace player::load
