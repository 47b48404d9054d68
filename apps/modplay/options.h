// modplay's command line.
#pragma once
#include <string>
#include <vector>

namespace modplay {

enum class Device { Gus, GusPit, Sb, SbPro, Sb16 };

struct Options {
  std::string file;
  Device device = Device::Gus;
  std::string wav;       // render to this WAV file instead of playing live
  std::string timeline;  // write "MS ORDER ROW" for every row played
  double seconds = 0;    // play this long instead of the first pass (0: not set)
  int loops = 1;         // passes to play
  double gainDb = 0;     // after the card
  bool info = false;
  bool help = false;
};

// Parses the arguments (without the program name). Returns false with a message.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
const char* DeviceName(Device device);
// The card's settings as the machine's environment variable names them.
std::pair<std::string, std::string> DeviceVariable(Device device);
std::string UsageText();

}  // namespace modplay
