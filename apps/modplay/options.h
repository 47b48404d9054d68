// modplay's command line.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devices/detect.h"
#include "player/rules.h"

namespace modplay {

enum class Device { Gus, GusPit, Sb, SbPro, Sb16 };

struct Options {
  std::vector<std::string> files;  // played in this order (or shuffled)
  Device device = Device::Gus;
  std::string output;     // render into this file (.wav or .flac; "-": a WAV on stdout)
  std::string timeline;   // write "MS ORDER ROW" for every row played
  double seconds = 0;     // play this long instead of the first pass (0: not set)
  int loops = 1;          // passes to play; 0: until stopped
  double seekSeconds = 0; // start at this song time
  bool shuffle = false;
  player::RuleSet rules = player::RuleSet::Tracker;  // how the songs are played
  std::uint32_t sampleRate = 0;  // of the file written (0: the card's)
  int channels = 0;              // of the file written (0: the card's)
  double gainDb = 0;      // after the card, with gainGiven (else the song's default)
  bool gainGiven = false;
  bool quiet = false;     // no status or progress line
  bool force = false;     // --output may replace an existing file
  bool info = false;
  bool help = false;
  bool version = false;
};

// The rates and channels a render can be asked for.
constexpr std::uint32_t kLowestSampleRate = 8000;
constexpr std::uint32_t kHighestSampleRate = 192000;

// Parses the arguments (without the program name). Returns false with a one-line message.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
const char* DeviceName(Device device);
// The card's settings as the machine's environment variable names them.
std::pair<std::string, std::string> DeviceVariable(Device device);
// The device the drivers are told to use for the card.
devices::DeviceChoice DriverChoice(Device device);
std::string UsageText();
// The version and the cards --device chooses.
std::string VersionText();

}  // namespace modplay
