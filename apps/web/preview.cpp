// web-preview: runs the intro on the Sound Blaster 16 up to one frame of its picture scene
// and writes that frame as a binary PPM (P6) image, from which the page's build makes its
// preview image and its icons (web/images.js). Built for node, as the page's build runs it.
//
//   web-preview DATA_DIRECTORY FRAME OUTPUT.ppm
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/web/run.h"
#include "intro/intro.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace {

// Keeps the pixels of frame `wanted` and ends the run there.
class FrameCatcher final : public pc::Host {
 public:
  explicit FrameCatcher(std::uint64_t wanted) : wanted_(wanted) {}
  void OnFrame(const pc::FrameView& frame) override {
    if (frame.number < wanted_) return;
    pc::RenderFrame(frame, pixels, width, height);
    pc::PowerOff(0);
  }
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;

 private:
  std::uint64_t wanted_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: web-preview DATA_DIRECTORY FRAME OUTPUT.ppm\n", stderr);
    return 2;
  }
  pc::MachineConfig config;
  host::web::ConfigForCard("sb16", config);
  config.directory = argv[1];
  FrameCatcher catcher(std::strtoull(argv[2], nullptr, 10));
  intro::ResetProgram();
  pc::PowerOn(config, &catcher);
  pc::rt::RunProgram(intro::IntroMain);
  pc::PowerOn(pc::Config(), nullptr);
  if (catcher.pixels.empty()) {
    std::fprintf(stderr, "web-preview: the intro ended before frame %s\n", argv[2]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << "P6\n" << catcher.width << ' ' << catcher.height << "\n255\n";
  for (std::uint32_t p : catcher.pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "web-preview: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
