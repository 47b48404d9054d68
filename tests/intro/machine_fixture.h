// A powered-on machine for the intro's tests: a host that records traces, console text,
// bells and chosen frames, and the system's static records back at program start.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devices/config.h"
#include "hooks/patternstore.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "player/engine/control.h"
#include "player/engine/state.h"
#include "player/song.h"

namespace introtest {

struct Frame {
  pc::Nanos time = 0;
  std::uint8_t mode = 0;
  std::vector<std::uint8_t> memory;     // 64000 pixels in mode 13h
  std::array<std::uint8_t, 768> dac{};  // 6-bit components

  std::uint8_t Pixel(int x, int y) const { return memory[static_cast<std::size_t>(y * 320 + x)]; }
  std::array<std::uint8_t, 3> Entry(int c) const { return {dac[c * 3], dac[c * 3 + 1], dac[c * 3 + 2]}; }
};

struct Trace {
  pc::Nanos time;
  std::string event;
};

class RecordingHost : public pc::Host {
 public:
  // Frames for which `want` answers true are kept (the newest `keep` of them).
  std::function<bool(const pc::FrameView&)> want;
  std::size_t keep = 1;
  std::vector<Frame> frames;
  std::vector<Trace> traces;
  std::string console;
  std::vector<std::string> changedLines;  // earlier lines redrawn (the progress bar)
  int bells = 0;

  void OnFrame(const pc::FrameView& view) override {
    if (!want || !want(view)) return;
    Frame f;
    f.time = view.time;
    f.mode = view.mode;
    if (view.mode == pc::kModeGraphics && view.memory != nullptr) f.memory.assign(view.memory, view.memory + 64000);
    if (view.dac != nullptr) std::memcpy(f.dac.data(), view.dac, 768);
    frames.push_back(std::move(f));
    if (frames.size() > keep) frames.erase(frames.begin());
  }
  void OnTrace(pc::Nanos time, std::string_view event) override { traces.push_back({time, std::string(event)}); }
  void OnConsole(std::string_view text) override { console += text; }
  void OnConsoleLineChanged(int, std::string_view line) override { changedLines.emplace_back(line); }
  void OnBell() override { ++bells; }

  // Time of the first trace event equal to `event`, or -1.
  pc::Nanos TimeOf(std::string_view event) const {
    for (const Trace& t : traces) {
      if (t.event == event) return t.time;
    }
    return -1;
  }
  bool Saw(std::string_view event) const { return TimeOf(event) >= 0; }
};

inline void PowerOnWith(const pc::MachineConfig& cfg, RecordingHost* host) {
  intro::ResetProgram();
  pc::PowerOn(cfg, host);
}

// A DAC entry read back through the ports, as a program sees it.
inline std::array<std::uint8_t, 3> ReadDac(int index) {
  pc::Out8(0x3C7, static_cast<std::uint8_t>(index));
  std::array<std::uint8_t, 3> rgb{};
  for (auto& v : rgb) v = pc::In8(0x3C9);
  return rgb;
}

inline void WriteDac(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  pc::Out8(0x3C8, static_cast<std::uint8_t>(index));
  pc::Out8(0x3C9, r);
  pc::Out8(0x3C9, g);
  pc::Out8(0x3C9, b);
}

using Rgb = std::array<std::uint8_t, 3>;

}  // namespace introtest
