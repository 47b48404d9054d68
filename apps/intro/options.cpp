/*
 * Turns the argument list into an Options object and supplies the --help and --version texts.
 * ParseOptions builds a table with one row per option and passes it to host::ParseCommandLine; the
 * rows' actions write straight into the caller's object, or into a local outcome for help and
 * version. The result tells the caller which path to take, and on an error the message is left in
 * a string. Nothing is printed here: the two text functions only return strings.
 */
#include "options.h"

#include "host/cmdline.h"
#include "host/version.h"

namespace introapp {

using host::CommandOption;

ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& all, std::string& error) {
  // Starts from the defaults, so values from an earlier parse into the same object don't linger.
  // It has to come before the parsing below, which fills the fields in place.
  all = Options{};
  // A reference, not a copy: what the rows store through it lands in the caller's object.
  host::HostOptions& options = all.host;
  ParseOutcome outcome = ParseOutcome::Run;
  // The help and version actions use a comma expression: it sets the outcome, then yields true to
  // report success, so asking for help is not an error. The actions hold references to locals and
  // to the caller's object, so the table must not outlive this call. The upper limit for
  // --max-seconds works out as 366 * 24 * 3600 = 31,622,400.
  const std::vector<CommandOption> table = {
      {"help", 'h', false, [&](const std::string&, std::string&) { return (outcome = ParseOutcome::Help), true; }, true},
      {"version", 'V', false, [&](const std::string&, std::string&) { return (outcome = ParseOutcome::Version), true; },
       true},
      {"headless", 0, false, host::SetFlag(options.headless)},
      {"fullscreen", 0, false, host::SetFlag(options.fullscreen)},
      {"self-check", 0, false, host::SetFlag(all.selfCheck)},
      {"keys", 0, true,
       [&](const std::string& value, std::string& why) {
         if (host::ParseKeyScript(value, options.keys, why)) return true;
         // Puts the option's name before the parser's reason, so a reason "x" reads "--keys: x" by
         // the time the user sees it.
         why = "--keys: " + why;
         return false;
       }},
      {"dir", 0, true, host::TakeText("--dir", "a directory", all.directory)},
      {"trace", 0, true, host::TakeText("--trace", "a file name", options.traceFile)},
      {"record", 0, true, host::TakeText("--record", "a directory", options.recordDir)},
      {"frame-step", 0, true,
       host::TakeWhole("--frame-step needs a whole number from 1", 1, 1'000'000, options.frameStep)},
      // Up to a year of emulated time; the nanosecond clock has room for far more.
      {"max-seconds", 0, true,
       host::TakeWhole("--max-seconds needs a whole number of seconds from 1", 1, 366LL * 24 * 3600,
                       options.maxSeconds)},
      {"gain", 0, true, host::TakeGain(options.gainDb)},
      {"scale", 0, true, host::TakeWhole("--scale needs a whole number from 1 to 16", 1, 16, options.scale)},
  };
  std::vector<std::string> operands;
  if (!host::ParseCommandLine(args, table, operands, error)) return ParseOutcome::Error;
  // Checked before the operands, so a stray argument that was collected beside --help doesn't turn
  // the request into an error.
  if (outcome != ParseOutcome::Run) return outcome;
  if (!operands.empty()) {
    // Only the first operand is named, however many there are. Options already stored stay in the
    // object, so the caller must look at the outcome before using them.
    error = "unexpected argument \"" + operands.front() + "\" (the intro takes no arguments)";
    return ParseOutcome::Error;
  }
  return ParseOutcome::Run;
}

// The defaults, exit codes and file names in this text are plain words, not built from the
// constants the code uses, so a change to an option's row or default has to be repeated here by
// hand.
std::string UsageText() {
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
         "                      card's own level; -7.5 gives a loud UltraSound song\n"
         "                      headroom)\n"
         "  --scale N           window size 320N x 240N (default 3)\n"
         "  --fullscreen        start in full screen (Alt+Enter toggles)\n"
         "  --self-check        run the machine's self-check program instead of the intro\n"
         "  -h, --help          show this text\n"
         "  -V, --version       show the version and the emulated sound cards\n"
         "\n"
         "In the window the sound is what --record writes to audio.wav. It is heard about\n"
         "90 ms after it is queued (40 ms queued ahead of the audio device's own buffer);\n"
         "when the computer is too busy to keep the queue filled, the queue grows, up to\n"
         "about 150 ms. Each frame is shown when its sound is heard.\n"
         "\n"
         "Exit code: the program's own (0 at its end, 1 after Esc, the run-time error's\n"
         "number such as 2 or 100), 2 for bad options or an unusable --dir, --trace or\n"
         "--record, 74 when an output file fails during the run, 124 at the time limit,\n"
         "129 after SIGHUP, 130 after Ctrl+C or when the window is closed, 143 after\n"
         "SIGTERM (a recording is completed first).\n";
}

// The newline here only separates the version line from the card list. The caller prints with
// fputs, which adds none, so a line break at the end has to come from host::EmulatedCards.
std::string VersionText() { return host::VersionLine() + "\n" + host::EmulatedCards(); }

}  // namespace introapp
