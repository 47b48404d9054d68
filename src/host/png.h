// PNG files of presented frames: 8-bit palette images, written in the PNG format with
// zlib's compression (fast, so that a recording keeps up with every frame).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

// Writes frames one file at a time; its compressor is kept from one file to the next.
class PngWriter {
 public:
  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes `indices` (width x height, row by row) with the palette they index, 0xRRGGBB,
  // each pixel repeated `across` times in its row and each row `down` times: an image of
  // width x across by height x down. Returns false (with a reason) when the file cannot
  // be written, and leaves no file.
  bool Write(const std::string& path, const std::vector<std::uint8_t>& indices, int width, int height,
             const std::array<std::uint32_t, 256>& palette, std::string& error, int across = 1, int down = 1);

 private:
  struct Compressor;
  std::unique_ptr<Compressor> compressor_;
  std::vector<std::uint8_t> rows_;  // each row behind its filter byte
  std::vector<std::uint8_t> file_;
};

}  // namespace host
