#include "options.h"

#include <cmath>
#include <string>
#include <utility>

#include "host/cmdline.h"
#include "host/options.h"
#include "host/version.h"

namespace modplay {
namespace {

struct DeviceEntry {
  const char* name;
  Device device;
  // The card in the machine, set up as its variable says.
  const char* variable;
  const char* value;
  // What the drivers are told of it: the device that variable names (the UltraSound's
  // driver takes a line only from a fifth field, so on gus-pit the system timer paces it).
  devices::DeviceChoice driver;
  const char* card;  // what --version says of it
};

constexpr DeviceEntry kDevices[] = {
    {"gus", Device::Gus, "ULTRASND", "240,3,3,11,5", {devices::DevUltraSound, 0x240, 11, 0},
     "Gravis UltraSound (GF1, 1 MB of sample memory), its own timer"},
    {"gus-pit", Device::GusPit, "ULTRASND", "240,3,3,11", {devices::DevUltraSound, 0x240, 0, 0},
     "Gravis UltraSound on the system timer"},
    {"sb", Device::Sb, "BLASTER", "A220 I7 D1 T1", {devices::DevSb, 0x220, 7, 1}, "Sound Blaster (DSP 2.01)"},
    {"sbpro", Device::SbPro, "BLASTER", "A220 I5 D1 T3", {devices::DevSbHighSpeed, 0x220, 5, 1},
     "Sound Blaster Pro (DSP 3.02)"},
    {"sb16", Device::Sb16, "BLASTER", "A220 I7 D1 H5 T6", {devices::DevSb16, 0x220, 7, 5},
     "Sound Blaster 16 (DSP 4.05)"},
};

// The longest time --seconds and --seek take.
constexpr int kMostSeconds = 24 * 3600;
constexpr int kMostLoops = 1000;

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

devices::DeviceChoice DriverChoice(Device device) {
  for (const DeviceEntry& entry : kDevices) {
    if (entry.device == device) return entry.driver;
  }
  return {};
}

std::string UsageText() {
  return "usage: modplay [options] FILE...\n"
         "Plays MOD and S3M files through an emulated Gravis UltraSound or Sound Blaster,\n"
         "live or into a sound file, one after another.\n"
         "\n"
         "Sound:\n"
         "  -d, --device CARD   gus (default: UltraSound on its own timer), gus-pit (on the\n"
         "                      system timer), sb, sbpro or sb16 (Sound Blaster 16)\n"
         "  -o, --output FILE   render into FILE as fast as possible: FLAC for a name\n"
         "                      ending in .flac, otherwise WAV; - writes a WAV to stdout\n"
         "      --wav FILE      the same as --output\n"
         "      --samplerate N  the file's rate (default: the card's own; the UltraSound's\n"
         "                      is written at 44100)\n"
         "      --channels 1|2  the file's channels (default: the card's own)\n"
         "      --gain DB       gain after the card, in dB (default 0: the card's own\n"
         "                      level; -8 gives a loud UltraSound song headroom)\n"
         "      --timeline FILE write 'MS ORDER ROW' for every row played: MS is when the\n"
         "                      row's first tick is heard, in ms from the start of the\n"
         "                      sound (of the file with --wav), the card's latency included\n"
         "What plays:\n"
         "      --seconds N     play N seconds of each file instead of its first pass\n"
         "      --loops N       play N passes of each file (0: until stopped)\n"
         "      --repeat N      play each file N more times (-1: until stopped)\n"
         "      --seek S        start each file S seconds into the song\n"
         "      --shuffle       play the files in a random order\n"
         "      --rules SET     whose rules the songs play by: tracker (the default: as\n"
         "                      ProTracker played MODs and ScreamTracker 3 played S3Ms)\n"
         "                      or intro (the intro's own player)\n"
         "Other:\n"
         "      --info          print each file's details and the length of its first pass\n"
         "  -h, --help          this text\n"
         "  -V, --version       the version and the emulated cards\n"
         "\n"
         "Keys while playing: Space pauses, q or Esc quits, n and p play the next or the\n"
         "previous file, f and b move 10 s on or back, right and left an order on or back.\n"
         "Live, the device plays what --output would write, about 90 ms after it is queued\n"
         "(40 ms queued ahead of the audio device's own buffer); when the computer is too\n"
         "busy to keep the queue filled, the queue grows, up to about 150 ms.\n"
         "Exit code: 0 when every file played, 1 when one could not be played, 2 for bad\n"
         "options or an output that cannot be written, 74 when writing it failed.\n";
}

std::string VersionText() {
  std::string text = host::VersionLine() + "\nEmulated cards (--device):\n";
  for (const DeviceEntry& entry : kDevices) {
    const std::string name = entry.name;
    text += "  " + name + std::string(10 - name.size(), ' ') + entry.card + "\n";
  }
  return text;
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  bool loopsGiven = false, repeatGiven = false, wavGiven = false;
  int repeat = 0;
  const std::string secondsRefusal =
      "--seconds needs a number of seconds above 0 and up to " + std::to_string(kMostSeconds) + " (24 hours)";
  const std::string seekRefusal = "--seek needs a song time in seconds from 0 to " + std::to_string(kMostSeconds);
  // Notes that an option was given (as well as taking its value).
  auto noting = [](host::CommandOption::Take take, bool& flag) {
    return [take, &flag](const std::string& value, std::string& why) { return (flag = true) && take(value, why); };
  };
  const std::vector<host::CommandOption> table = {
      {"help", 'h', false, host::SetFlag(options.help), true},
      {"version", 'V', false, host::SetFlag(options.version), true},
      {"device", 'd', true,
       [&](const std::string& value, std::string& why) {
         for (const DeviceEntry& entry : kDevices) {
           if (value == entry.name) {
             options.device = entry.device;
             return true;
           }
         }
         why = "unknown device '" + value + "' (gus, gus-pit, sb, sbpro or sb16)";
         return false;
       }},
      {"output", 'o', true, noting(host::TakeText("--output", "a file name", options.output), wavGiven)},
      {"wav", 0, true, noting(host::TakeText("--wav", "a file name", options.output), wavGiven)},
      {"timeline", 0, true, host::TakeText("--timeline", "a file name", options.timeline)},
      // Above 0: from the smallest number there is above it.
      {"seconds", 0, true, host::TakeNumber(secondsRefusal, std::nextafter(0.0, 1.0), kMostSeconds, options.seconds)},
      {"loops", 0, true,
       noting(host::TakeWhole("--loops needs a whole number from 0 (until stopped) to 1000", 0, kMostLoops, options.loops),
             loopsGiven)},
      {"repeat", 0, true,
       noting(host::TakeWhole("--repeat needs a whole number from -1 (until stopped) to 999", -1, kMostLoops - 1, repeat),
             repeatGiven)},
      {"seek", 0, true, host::TakeNumber(seekRefusal, 0, kMostSeconds, options.seekSeconds)},
      {"shuffle", 0, false, host::SetFlag(options.shuffle)},
      {"rules", 0, true,
       [&](const std::string& value, std::string& why) {
         if (player::ParseRuleSet(value, options.rules)) return true;
         why = "unknown rules '" + value + "' (tracker or intro)";
         return false;
       }},
      {"samplerate", 0, true,
       host::TakeWhole("--samplerate needs a whole number of Hz from 8000 to 192000", kLowestSampleRate,
                       kHighestSampleRate, options.sampleRate)},
      {"channels", 0, true, host::TakeWhole("--channels needs 1 or 2", 1, 2, options.channels)},
      {"gain", 0, true, host::TakeGain(options.gainDb)},
      {"info", 0, false, host::SetFlag(options.info)},
  };
  if (!host::ParseCommandLine(args, table, options.files, error)) return false;
  if (options.help || options.version) return true;
  if (options.files.empty()) {
    error = "no file given";
    return false;
  }
  if (repeatGiven) options.loops = repeat + 1;  // -1: 0, until stopped
  // --info plays nothing; a time to play leaves no passes to count.
  const std::pair<bool, const char*> infoWith[] = {
      {wavGiven, "--wav"},
      {!options.timeline.empty(), "--timeline"},
      {options.seconds > 0, "--seconds"},
      {loopsGiven, "--loops"},
      {repeatGiven, "--repeat"},
      {options.seekSeconds > 0, "--seek"},
      {options.sampleRate != 0, "--samplerate"},
      {options.channels != 0, "--channels"},
  };
  for (const auto& [given, name] : infoWith) {
    if (options.info && given) {
      error = std::string("--info plays nothing: it cannot go with ") + name;
      return false;
    }
  }
  if (loopsGiven && repeatGiven) {
    error = "--loops and --repeat cannot go together: give one number of passes";
    return false;
  }
  if (options.seconds > 0 && (loopsGiven || repeatGiven)) {
    error = std::string("--seconds and ") + (loopsGiven ? "--loops" : "--repeat") +
            " cannot go together: give a time or a number of passes";
    return false;
  }
  if (options.output.empty() && (options.sampleRate != 0 || options.channels != 0)) {
    error = std::string(options.sampleRate != 0 ? "--samplerate" : "--channels") +
            " is for a file: it needs --wav (live sound plays at the device's rate)";
    return false;
  }
  if (options.loops == 0 && !options.output.empty()) {
    error = std::string(repeatGiven ? "--repeat -1" : "--loops 0") +
            " plays until stopped: that takes live playback (give --seconds for a file)";
    return false;
  }
  if (!options.timeline.empty() && options.files.size() > 1) {
    error = "--timeline goes with one file (its rows carry no file name)";
    return false;
  }
  return true;
}

}  // namespace modplay
