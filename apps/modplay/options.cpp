/*
 * Turns the command line into a checked Options and answers what the rest of the program asks
 * about the emulated cards. The card questions (name, environment variable, driver settings,
 * version text) read one table, so a card is described in one place. ParseOptions works in two
 * steps: a table of options, handed to host::ParseCommandLine, stores values in Options or in
 * local notes, then checks between options run once everything is known, so the order of options
 * on the command line does not decide what clashes. Those checks build on each other: aliases are
 * resolved first, and later ones read the results.
 */
#include "options.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "host/cmdline.h"
#include "host/version.h"

namespace modplay {
namespace {

// The pointers are to string literals, so entries own nothing and a name may be handed out for the
// whole run.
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

// Row order matters: VersionText prints in it, and EntryOf falls back to the first row. In each
// row the variable's text and the driver's numbers state the same settings and change together:
// "A220 I5 D1 T3" goes with 0x220, 5, 1, while sb16 takes its last number from H5, not D1. Card
// names are also spelled out in the usage text and in the refusal of --device.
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
// --repeat goes one lower, to 999, because the first pass counts too: 999 + 1 = 1000. The messages
// of --loops and --repeat spell these limits out, so they change with this number.
constexpr int kMostLoops = 1000;

// The card's entry (the table has one for each Device).
const DeviceEntry& EntryOf(Device device) {
  const auto* entry = std::find_if(std::begin(kDevices), std::end(kDevices),
                                   [device](const DeviceEntry& e) { return e.device == device; });
  // A value without a row gets the first card, so the end of the table is not dereferenced.
  return entry != std::end(kDevices) ? *entry : kDevices[0];
}

}  // namespace

const char* DeviceName(Device device) { return EntryOf(device).name; }

// First the variable's name, then its text: Device::Sb gives "BLASTER" and "A220 I7 D1 T1".
std::pair<std::string, std::string> DeviceVariable(Device device) {
  const DeviceEntry& entry = EntryOf(device);
  return {entry.variable, entry.value};
}

devices::DeviceChoice DriverChoice(Device device) { return EntryOf(device).driver; }

// One literal joined from the lines, so each line carries its own line end. The defaults it names
// repeat the initial values in Options (Device::Gus, one pass, RuleSet::Tracker) and must follow
// them.
std::string UsageText() {
  return "usage: modplay [options] FILE...\n"
         "Plays MOD, S3M, XM and IT files through an emulated Gravis UltraSound or Sound\n"
         "Blaster, live or into a sound file, one after another.\n"
         "\n"
         "Sound:\n"
         "  -d, --device CARD   gus (default: UltraSound on its own timer), gus-pit (on the\n"
         "                      system timer), sb, sbpro or sb16 (Sound Blaster 16)\n"
         "  -o, --output FILE   render into FILE as fast as possible: FLAC for a name\n"
         "                      ending in .flac, otherwise WAV; - writes a WAV to stdout;\n"
         "                      an existing FILE is kept unless --force is given\n"
         "      --wav FILE      the same as --output\n"
         "      --stdout        the same as --output - (a WAV stream)\n"
         "      --force         let --output replace an existing file\n"
         "      --samplerate N  the file's rate (default: the card's own; the UltraSound's\n"
         "                      is written at 44100)\n"
         "      --channels 1|2  the file's channels (default: the card's own)\n"
         "  -m, --mono          the same as --channels 1\n"
         "      --gain DB       gain after the card, in dB (default: the song's own, the\n"
         "                      loudness openmpt123 gives it, lowered where what plays\n"
         "                      would reach full scale; 0 gives the card's own level)\n"
         "      --timeline FILE write 'MS ORDER ROW' for every row played: MS is when the\n"
         "                      row's first tick is heard, in ms from the start of the\n"
         "                      sound (of the file with --output), the card's latency\n"
         "                      included\n"
         "What plays:\n"
         "  -t, --time N        play N seconds of each file instead of its first pass\n"
         "      --seconds N     the same as --time\n"
         "      --end-time N    play each file up to song time N (from --seek on)\n"
         "      --loops N       play N passes of each file (0: until stopped)\n"
         "      --repeat N      play each file N more times (-1: until stopped)\n"
         "  -l, --loop          play each file until stopped\n"
         "      --seek S        start each file S seconds into the song\n"
         "      --shuffle       play the files in a random order (also --random)\n"
         "      --rules SET     whose rules the songs play by: tracker (the default: as\n"
         "                      ProTracker played MODs and ScreamTracker 3 played S3Ms)\n"
         "                      or intro (the intro's own player)\n"
         "Other:\n"
         "      --info          print each file's details and the length of its first pass\n"
         "  -q, --quiet         no status line or progress line, only messages\n"
         "  -h, --help          this text\n"
         "  -V, --version       the version and the emulated cards\n"
         "Long options are taken by their whole names only.\n"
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
    // Pads the name to ten columns: "gus-pit" has 7 letters and gets 3 spaces. Names must stay
    // within ten letters, because the subtraction is unsigned and would wrap to a huge count.
    text += "  " + name + std::string(10 - name.size(), ' ') + entry.card + "\n";
  }
  return text;
}

// On false, options may be partly filled and only error is meant for use. On true with help or
// version set, the checks between options were skipped and files may be empty, so a caller looks
// at those two flags first.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  // The checks below read 0 or an empty string as "not given", so nothing may remain from an
  // earlier call.
  options = Options{};
  // Some options need a note that they were given, because their value can equal the default:
  // --repeat 0 and --gain 0 are both real requests.
  bool repeatGiven = false, outputGiven = false, monoGiven = false, stdoutGiven = false, gainGiven = false;
  int repeat = 0;
  // Kept apart from options.seconds because it is a point in the song, not a duration; it can be
  // converted only once --seek is known.
  double endTime = 0;
  // The options that set how long a file plays, as given: one of them at most.
  struct Length {
    std::string name;  // as messages name it
    bool time;         // a time, not a number of passes
  };
  // In the order first given, one entry for each name, so more than one entry means a clash.
  std::vector<Length> lengths;
  // Wraps a take function so that an accepted value also records its option in lengths. The name
  // and the function are captured by value, since the result lives on in the table after this call
  // returns.
  auto length = [&lengths](const std::string& name, bool time, host::CommandOption::Take take) {
    return [&lengths, name, time, take](const std::string& value, std::string& why) {
      if (!take(value, why)) return false;
      // Compares by name: --loops given twice is one entry, but --time with --seconds is two and
      // is refused later, although both set the same field.
      if (std::none_of(lengths.begin(), lengths.end(), [&](const Length& l) { return l.name == name; })) {
        lengths.push_back({name, time});
      }
      return true;
    };
  };
  // Notes that an option was given (as well as taking its value).
  auto noting = [](host::CommandOption::Take take, bool& flag) {
    // The assignment yields true, so take still runs after it. The flag is a reference parameter,
    // so the capture refers to the caller's variable and outlives this call.
    return [take, &flag](const std::string& value, std::string& why) { return (flag = true) && take(value, why); };
  };
  // The output's option as given, for messages.
  std::string outputName;
  // --output and --wav fill the same field; the name kept is that of the last one used, so
  // messages quote what was typed.
  auto naming = [&outputName, &outputGiven](const char* name, host::CommandOption::Take take) {
    return [&outputName, &outputGiven, name, take](const std::string& value, std::string& why) {
      outputName = name;
      outputGiven = true;
      return take(value, why);
    };
  };
  // The smallest value accepted lies just above 0, so options.seconds == 0 keeps its meaning of
  // "no time set".
  auto secondsOption = [&](const std::string& name) {
    return length(name, true,
                  host::TakeNumber(name + " needs a number of seconds above 0 and up to " +
                                       std::to_string(kMostSeconds) + " (24 hours)",
                                   std::nextafter(0.0, 1.0), kMostSeconds, options.seconds));
  };
  // Unlike the playing times, 0 is accepted: it is the song's start and counts as no seek, so
  // --info --seek 0 passes.
  const std::string seekRefusal = "--seek needs a song time in seconds from 0 to " + std::to_string(kMostSeconds);
  // Each entry gives the long name, the letter (0 for none), whether a value follows, and the
  // function that takes it. The functions refer to options and to locals here, so the table must
  // not outlive this call.
  const std::vector<host::CommandOption> table = {
      {"help", 'h', false, host::SetFlag(options.help), true},
      {"version", 'V', false, host::SetFlag(options.version), true},
      {"device", 'd', true,
       [&](const std::string& value, std::string& why) {
         // Names must match whole and in lower case: "SB" is refused.
         for (const DeviceEntry& entry : kDevices) {
           if (value == entry.name) {
             options.device = entry.device;
             return true;
           }
         }
         why = "unknown device '" + value + "' (gus, gus-pit, sb, sbpro or sb16)";
         return false;
       }},
      {"output", 'o', true, naming("--output", host::TakeText("--output", "a file name", options.output))},
      {"wav", 0, true, naming("--wav", host::TakeText("--wav", "a file name", options.output))},
      {"stdout", 0, false, [&](const std::string&, std::string&) { return stdoutGiven = true; }},
      {"force", 0, false, host::SetFlag(options.force)},
      {"timeline", 0, true, host::TakeText("--timeline", "a file name", options.timeline)},
      // Above 0: from the smallest number there is above it.
      {"seconds", 0, true, secondsOption("--seconds")},
      {"time", 't', true, secondsOption("--time")},
      {"end-time", 0, true,
       length("--end-time", true,
              host::TakeNumber("--end-time needs a song time in seconds above 0 and up to " +
                                   std::to_string(kMostSeconds),
                               std::nextafter(0.0, 1.0), kMostSeconds, endTime))},
      {"loops", 0, true,
       length("--loops", false,
              host::TakeWhole("--loops needs a whole number from 0 (until stopped) to 1000", 0, kMostLoops,
                              options.loops))},
      {"repeat", 0, true,
       length("--repeat", false,
              noting(host::TakeWhole("--repeat needs a whole number from -1 (until stopped) to 999", -1,
                                     kMostLoops - 1, repeat),
                     repeatGiven))},
      {"loop", 'l', false,
       length("--loop", false, [&](const std::string&, std::string&) { return (options.loops = 0), true; })},
      {"seek", 0, true, host::TakeNumber(seekRefusal, 0, kMostSeconds, options.seekSeconds)},
      {"shuffle", 0, false, host::SetFlag(options.shuffle)},
      {"random", 0, false, host::SetFlag(options.shuffle)},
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
      {"mono", 'm', false, [&](const std::string&, std::string&) { return monoGiven = true; }},
      {"gain", 0, true, noting(host::TakeGain(options.gainDb), gainGiven)},
      {"quiet", 'q', false, host::SetFlag(options.quiet)},
      {"info", 0, false, host::SetFlag(options.info)},
  };
  // The take functions run inside this call; the flags, lengths and endTime mean something only
  // after it.
  if (!host::ParseCommandLine(args, table, options.files, error)) return false;
  // Ends before a file is demanded, so --help alone succeeds.
  if (options.help || options.version) return true;
  options.gainGiven = gainGiven;
  if (options.files.empty()) {
    error = "no file given";
    return false;
  }
  // Resolved after parsing so that a clash shows in either order: --stdout with --output - passes,
  // with --output a.wav it is refused. Setting outputGiven lets the --info check below see it.
  if (stdoutGiven) {
    if (outputGiven && options.output != "-") {
      error = "--stdout and " + outputName + " " + options.output + " cannot go together: give one output";
      return false;
    }
    options.output = "-";
    outputGiven = true;
  }
  // Same pattern: --mono with --channels 1 agrees, and with no --channels the 0 becomes 1.
  if (monoGiven) {
    if (options.channels == 2) {
      error = "--mono and --channels 2 cannot go together";
      return false;
    }
    options.channels = 1;
  }
  // --info plays nothing; a time to play leaves no passes to count.
  const std::pair<bool, std::string> infoWith[] = {
      {outputGiven, stdoutGiven ? "--stdout" : outputName},
      {!options.timeline.empty(), "--timeline"},
      {!lengths.empty(), lengths.empty() ? "" : lengths.front().name},
      {options.seekSeconds > 0, "--seek"},
      {options.sampleRate != 0, "--samplerate"},
      {options.channels != 0, monoGiven ? "--mono" : "--channels"},
  };
  // The first given entry names the clash: --info --seek 5 --loops 2 complains of --loops, which
  // stands before --seek in the list. --gain is not listed, because the info text shows it.
  for (const auto& [given, name] : infoWith) {
    if (options.info && given) {
      error = "--info plays nothing: it cannot go with " + name;
      return false;
    }
  }
  // Past this check at most one length option was given, so the steps below cannot overwrite one
  // another's result.
  if (lengths.size() > 1) {
    const Length& a = lengths[0];
    const Length& b = lengths[1];
    // --time with --end-time asks for one time, --loops with --loop for one number of passes, and
    // --time with --loops for either.
    error = a.name + " and " + b.name + " cannot go together: give " +
            (a.time && b.time   ? "one time"
             : !a.time && !b.time ? "one number of passes"
                                  : "a time or a number of passes");
    return false;
  }
  // --repeat counts the plays after the first: 2 gives 3 passes. Without the test, its default 0
  // would turn --loops 5 into 1.
  if (repeatGiven) options.loops = repeat + 1;  // -1: 0, until stopped
  if (endTime > 0) {
    // A song time: the file plays from --seek up to it.
    if (endTime <= options.seekSeconds) {
      error = "--end-time " + host::NumberText(endTime) + " is not after --seek " +
              host::NumberText(options.seekSeconds) + ": nothing would play";
      return false;
    }
    // --seek 30 --end-time 90 leaves 60 seconds to play.
    options.seconds = endTime - options.seekSeconds;
  }
  // Needs the steps above: by now --stdout has set the output and --mono the channels.
  if (options.output.empty() && (options.sampleRate != 0 || options.channels != 0)) {
    error = std::string(options.sampleRate != 0 ? "--samplerate" : monoGiven ? "--mono" : "--channels") +
            " is for a file: it needs --output (live sound plays at the device's rate)";
    return false;
  }
  // The default is 1 pass, so 0 comes only from --loops 0, --repeat -1 or --loop; each left its
  // entry in lengths, and front() has one to return.
  if (options.loops == 0 && !options.output.empty()) {
    const std::string& given = lengths.front().name;
    // Adds the value to the name where the option alone would not mean endless play.
    error = (given == "--repeat" ? "--repeat -1" : given == "--loops" ? "--loops 0" : given) +
            " plays until stopped: that takes live playback (give --time for a file)";
    return false;
  }
  if (!options.timeline.empty() && options.files.size() > 1) {
    error = "--timeline goes with one file (its rows carry no file name)";
    return false;
  }
  // A caller can now count on at least one file, on at most one length option, and on loops above
  // 0 whenever an output is set.
  return true;
}

}  // namespace modplay
