/*
 * Fills a HostOptions in one left-to-right pass over the arguments, ending at the first problem or
 * at a request for help. An argument is split into name and value, then compared with the known
 * names in turn. Small lambdas that share the current name, value and index fetch what an option
 * needs, and numbers go through a range check before they are stored. After an error the struct
 * still holds what the earlier arguments set, so it describes a run only when the outcome is Run.
 */
#include "host/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace host {
namespace {

// Accepts plain decimal digits only: a sign, a space or a point fails. `out` is written only on
// success.
bool ParseCount(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& out) {
  // Twelve digits give at most 999,999,999,999, so the sum below cannot overflow 64 bits. Leading
  // zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

// Takes whatever strtod reads as a number, so "-6", "1.5" and "1e1" all pass, and leaves `out`
// alone on failure.
bool ParseGainDb(const std::string& text, double& out) {
  // An empty text must be stopped here: strtod would return 0 with `end` on the terminator, which
  // looks like a valid 0 dB.
  if (text.empty() || text.size() > 16) return false;
  // strtod sets errno on overflow or underflow but never clears it, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // `end` must have reached the terminator, which refuses trailing text such as "6dB". The finite
  // test is needed for NaN, since both range comparisons are false for it.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < kMinGainDb || v > kMaxGainDb) return false;
  out = v;
  return true;
}

ParseOutcome ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
  // Starts from the defaults, so nothing set in the struct by the caller survives.
  options = HostOptions{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // Only names with two dashes are split, so "-h=1" stays whole and ends as an unknown option.
    if (name.rfind("--", 0) == 0) {
      // The first '=' separates, so a value may contain more of them: "--dir=a=b" gives the name
      // "--dir" and the value "a=b".
      std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inlineValue = true;
      }
    }
    // Takes the option's value from "--name=value" or from the next argument.
    auto takeValue = [&]() {
      // Tests the flag and not whether the value is empty: "--dir=" has an empty value of its own
      // and must not swallow the next argument.
      if (inlineValue) return true;
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      // Moves the loop's own index, so the value is not read again as an option. It is taken
      // whatever it looks like, which lets "--gain -6" work.
      value = args[++i];
      return true;
    };
    // A path option: its value must not be empty.
    auto takePath = [&](const char* what, std::string& out) {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = name + " needs " + what;
        return false;
      }
      out = value;
      return true;
    };
    // Refuses "--headless=no" and the like, which would otherwise switch the option on.
    auto flag = [&]() {
      if (!inlineValue) return true;
      error = name + " takes no value";
      return false;
    };
    std::int64_t n = 0;
    if (name == "--help" || name == "-h") {
      // Returns at once: later arguments are not checked, while a mistake before this one has
      // already been reported.
      return ParseOutcome::Help;
    } else if (name == "--headless") {
      if (!flag()) return ParseOutcome::Error;
      options.headless = true;
    } else if (name == "--fullscreen") {
      if (!flag()) return ParseOutcome::Error;
      options.fullscreen = true;
    } else if (name == "--self-check") {
      if (!flag()) return ParseOutcome::Error;
      options.selfCheck = true;
    } else if (name == "--keys") {
      if (!takeValue()) return ParseOutcome::Error;
      // The parser's reason goes into a string of its own so that the option's name can be put in
      // front of it.
      std::string why;
      if (!ParseKeyScript(value, options.keys, why)) {
        error = "--keys: " + why;
        return ParseOutcome::Error;
      }
    } else if (name == "--dir") {
      if (!takePath("a directory", options.directory)) return ParseOutcome::Error;
    } else if (name == "--trace") {
      if (!takePath("a file name", options.traceFile)) return ParseOutcome::Error;
    } else if (name == "--record") {
      if (!takePath("a directory", options.recordDir)) return ParseOutcome::Error;
    } else if (name == "--frame-step") {
      if (!takeValue()) return ParseOutcome::Error;
      if (!ParseCount(value, 1, 1'000'000, n)) {
        error = "--frame-step needs a whole number from 1, not \"" + value + "\"";
        return ParseOutcome::Error;
      }
      // The range check has kept the number within 1,000,000, so narrowing it to int loses
      // nothing.
      options.frameStep = static_cast<int>(n);
    } else if (name == "--max-seconds") {
      if (!takeValue()) return ParseOutcome::Error;
      // Up to a year of emulated time; the nanosecond clock has room for far more.
      if (!ParseCount(value, 1, 366LL * 24 * 3600, n)) {
        error = "--max-seconds needs a whole number of seconds from 1, not \"" + value + "\"";
        return ParseOutcome::Error;
      }
      // The limit is 366 * 86,400 = 31,622,400 seconds, about 3.2e16 ns, against the 9.2e18 a
      // signed 64-bit count holds.
      options.maxSeconds = n;
    } else if (name == "--gain") {
      if (!takeValue()) return ParseOutcome::Error;
      if (!ParseGainDb(value, options.gainDb)) {
        error = "--gain needs a number of dB from -60 to 20, not \"" + value + "\"";
        return ParseOutcome::Error;
      }
    } else if (name == "--scale") {
      if (!takeValue()) return ParseOutcome::Error;
      if (!ParseCount(value, 1, 16, n)) {
        error = "--scale needs a whole number from 1 to 16, not \"" + value + "\"";
        return ParseOutcome::Error;
      }
      options.scale = static_cast<int>(n);
    } else if (name.rfind("-", 0) == 0) {
      // Comes after the known names, so any other argument with a leading dash ends here, a lone
      // "-" or "--" included.
      error = "unknown option " + name;
      return ParseOutcome::Error;
    } else {
      error = "unexpected argument \"" + name + "\" (the intro takes no arguments)";
      return ParseOutcome::Error;
    }
  }
  return ParseOutcome::Run;
}

// The defaults and limits in this text are typed by hand. A change to HostOptions, to a range
// checked above or to an exit code has to be made here too.
std::string HostUsage() {
  return "Usage: intro [options]\n"
         "Runs the intro on the emulated PC, in a window with sound (or headless).\n"
         "The sound card comes from the BLASTER or ULTRASND variable; the data files\n"
         "tunedata.mod and zq1.pcx are read from the current directory or --dir.\n"
         "\n"
         "  --dir DIR           the emulated DOS current directory (default: the current\n"
         "                      directory), e.g. --dir build/data\n"
         "  --headless          no window: run as fast as possible\n"
         "  --keys SCRIPT       scripted keys, comma-separated KEY@DOWN_MS[-UP_MS] in\n"
         "                      emulated ms since power-on (keys: esc space enter a-z\n"
         "                      0-9 up down left right; released 50 ms later without\n"
         "                      -UP_MS), e.g. --keys space@150000,esc@160000-160200\n"
         "  --trace FILE        write the events of the run, one per line: MS EVENT ARGS\n"
         "  --record DIR        record frames (PNG), audio.wav and, with ffmpeg on PATH,\n"
         "                      video.mp4 into DIR\n"
         "  --frame-step N      with --record: a PNG of every Nth frame (default 1)\n"
         "  --max-seconds N     power off after N emulated seconds (exit code 124)\n"
         "  --gain DB           the sound's gain after the card, in dB (default 0: the\n"
         "                      card's own level; -6 gives a loud UltraSound headroom)\n"
         "  --scale N           window size 320N x 240N (default 3)\n"
         "  --fullscreen        start in full screen (Alt+Enter toggles)\n"
         "  --self-check        run the machine's self-check program instead of the intro\n"
         "  --help              show this text\n"
         "\n"
         "In the window the sound is what --record writes to audio.wav. It is heard about\n"
         "90 ms after it is queued (40 ms queued ahead of the audio device's own buffer);\n"
         "when the computer is too busy to keep the queue filled, the queue grows, up to\n"
         "about 150 ms. Each frame is shown when its sound is heard.\n"
         "\n"
         "Exit code: the program's own (0 at its end, 1 after Esc, the run-time error's\n"
         "number such as 2 or 100), 2 for bad options or an unusable --dir, --trace or\n"
         "--record, 74 when an output file fails during the run, 124 at the time limit,\n"
         "130 after Ctrl+C or when the window is closed, 143 after SIGTERM.\n";
}

}  // namespace host
