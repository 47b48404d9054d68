// The emulated PC as a whole: its settings, power-on, and the host it reports to.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "pc/audio.h"
#include "pc/gf1.h"
#include "pc/heap.h"
#include "pc/sbdsp.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace pc {

struct MachineConfig {
  std::uint32_t heapBytes = kDefaultHeapBytes;
  std::uint32_t xmsKilobytes = 15 * 1024;
  std::uint32_t emsPages = 256;  // 4 MB of expanded memory
  std::string directory = ".";   // the DOS drive's current directory on the host
  std::vector<std::pair<std::string, std::string>> environment;
  BlasterCard blaster;
  UltraSoundCard ultrasound;
  Nanos powerOffAt = kNever;  // the host's time limit
};

// The host receives what the machine presents. Every call happens in emulated time order
// on the machine's one thread; a window host paces itself in OnFrame.
class Host {
 public:
  virtual ~Host() = default;
  virtual void OnFrame(const FrameView& frame) { (void)frame; }
  virtual void OnAudio(const AudioBlock& block) { (void)block; }
  virtual void OnTrace(Nanos time, std::string_view event) { (void)time; (void)event; }
  // Text the console writes, for the terminal mirror (whole lines end with '\n').
  virtual void OnConsole(std::string_view text) { (void)text; }
  // A line the console mirrored earlier was changed (the cursor was moved back onto it):
  // `linesUp` above the line being written now, its whole new text.
  virtual void OnConsoleLineChanged(int linesUp, std::string_view line) { (void)linesUp; (void)line; }
  // The next line of the text screen in its last form, for a copy that cannot go back (a
  // file or pipe): a line is done when text is written on a line below it, when it leaves
  // the screen, at a mode set and at the end of the program. Blank lines come too.
  virtual void OnConsoleLine(std::string_view line) { (void)line; }
  virtual void OnBell() {}
};

// Resets every chip and service to its power-on state and connects the host (which may
// be null: nothing is presented).
void PowerOn(const MachineConfig& config, Host* host);
const MachineConfig& Config();
Host* CurrentHost();

// Ends the run from outside the program (time limit, window closed): unwinds to the
// program runner, which returns `code` without running the exit procedures.
struct PowerOffSignal {
  int code;
};
[[noreturn]] void PowerOff(int code);

}  // namespace pc
