#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "host/options.h"

namespace modplay {
namespace {

struct DeviceEntry {
  const char* name;
  Device device;
  const char* variable;
  const char* value;
};

constexpr DeviceEntry kDevices[] = {
    {"gus", Device::Gus, "ULTRASND", "240,3,3,11,5"},
    {"gus-pit", Device::GusPit, "ULTRASND", "240,3,3,11"},
    {"sb", Device::Sb, "BLASTER", "A220 I7 D1 T1"},
    {"sbpro", Device::SbPro, "BLASTER", "A220 I5 D1 T3"},
    {"sb16", Device::Sb16, "BLASTER", "A220 I7 D1 H5 T6"},
};

// The longest time --seconds takes.
constexpr int kMostSeconds = 24 * 3600;

bool Number(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(out);
}

}  // namespace

const char* DeviceName(Device device) {
  for (const DeviceEntry& entry : kDevices) {
    if (entry.device == device) return entry.name;
  }
  return "?";
}

std::pair<std::string, std::string> DeviceVariable(Device device) {
  for (const DeviceEntry& entry : kDevices) {
    if (entry.device == device) return {entry.variable, entry.value};
  }
  return {};
}

std::string UsageText() {
  return "usage: modplay [options] FILE\n"
         "Plays a MOD or S3M file through an emulated Gravis UltraSound or Sound Blaster.\n"
         "  --device gus|gus-pit|sb|sbpro|sb16  the card (default gus: UltraSound with its own\n"
         "                      timer; gus-pit: on the system timer; sb: Sound Blaster;\n"
         "                      sbpro: Sound Blaster Pro; sb16: Sound Blaster 16)\n"
         "  --wav OUT           render to a WAV file as fast as possible\n"
         "  --seconds N         play N seconds instead of the song's first pass\n"
         "  --loops N           play N passes of the song\n"
         "  --timeline FILE     write 'MS ORDER ROW' for every row played: MS is when the\n"
         "                      row's first tick is heard, in ms from the start of the\n"
         "                      sound (of the WAV file with --wav), the card's latency\n"
         "                      included\n"
         "  --gain DB           gain after the card, in dB (default 0: the card's own\n"
         "                      level; -8 gives a loud UltraSound song headroom)\n"
         "  --info              print the song's details and the length of its first pass\n"
         "  --help              this text\n"
         "Keys while playing: Space pauses, q or Esc quits, left/right jump an order back/on.\n"
         "Live, the device plays what --wav would write, about 90 ms after it is queued (40 ms\n"
         "queued ahead of the audio device's own buffer); when the computer is too busy to\n"
         "keep the queue filled, the queue grows, up to about 150 ms.\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  bool loopsGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "--device") {
      if (!value(v)) return false;
      bool found = false;
      for (const DeviceEntry& entry : kDevices) {
        if (v == entry.name) {
          options.device = entry.device;
          found = true;
        }
      }
      if (!found) {
        error = "unknown device '" + v + "' (gus, gus-pit, sb, sbpro or sb16)";
        return false;
      }
    } else if (arg == "--wav") {
      if (!value(options.wav)) return false;
    } else if (arg == "--timeline") {
      if (!value(options.timeline)) return false;
    } else if (arg == "--seconds") {
      double n = 0;
      if (!value(v)) return false;
      if (!Number(v, n) || n <= 0 || n > kMostSeconds) {
        error = "--seconds needs a number of seconds above 0 and up to " + std::to_string(kMostSeconds) +
                " (24 hours), not \"" + v + "\"";
        return false;
      }
      options.seconds = n;
    } else if (arg == "--gain") {
      if (!value(v)) return false;
      if (!host::ParseGainDb(v, options.gainDb)) {
        error = "--gain needs a number of dB from -60 to 20, not \"" + v + "\"";
        return false;
      }
    } else if (arg == "--loops") {
      double n = 0;
      if (!value(v)) return false;
      if (!Number(v, n) || n < 1 || n > 1000 || n != std::floor(n)) {
        error = "--loops needs a whole number from 1 to 1000, not \"" + v + "\"";
        return false;
      }
      options.loops = static_cast<int>(n);
      loopsGiven = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      error = "unknown option " + arg;
      return false;
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      error = "only one file can be played";
      return false;
    }
  }
  if (options.help) return true;
  if (options.file.empty()) {
    error = "no file given";
    return false;
  }
  // --info plays nothing, and a time to play leaves no passes to count.
  const std::pair<bool, const char*> infoWith[] = {{!options.wav.empty(), "--wav"},
                                                   {!options.timeline.empty(), "--timeline"},
                                                   {options.seconds > 0, "--seconds"},
                                                   {loopsGiven, "--loops"}};
  for (const auto& [given, name] : infoWith) {
    if (options.info && given) {
      error = std::string("--info plays nothing: it cannot go with ") + name;
      return false;
    }
  }
  if (options.seconds > 0 && loopsGiven) {
    error = "--seconds and --loops cannot go together: give a time or a number of passes";
    return false;
  }
  return true;
}

}  // namespace modplay
