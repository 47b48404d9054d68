// Command lines read by getopt_long, as GNU tools read them: "--name=value" and "--name
// value", short options (grouped, "-ofile" or "-o file"), operands anywhere among the
// options, and "--" ending the options. A long name is taken only as a whole: a shortened
// or mistyped one is refused with the names it may have meant ("did you mean
// --timeline?"). Every error is one line that names the option.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace host {

struct CommandOption {
  // Takes the option and its value (empty for a flag). Returns false with the parse's
  // one-line error in `error`.
  using Take = std::function<bool(const std::string& value, std::string& error)>;
  const char* name;     // the long name, without "--"
  char shortName = 0;   // 0: none
  bool takesValue = false;
  Take take;
  // Ends the parse at once, successfully (--help, --version): later arguments are not read.
  bool ends = false;
};

// Parses `args` (without the program name). The operands, and everything after "--", go
// to `operands` in order. Returns false with one line in `error`.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandOption>& options,
                      std::vector<std::string>& operands, std::string& error);

// A decimal number for an option's value: all of the text, finite, within [low, high].
bool ParseNumber(const std::string& text, double low, double high, double& out);
// A whole number within [low, high], digits only (a leading minus allowed).
bool ParseWholeNumber(const std::string& text, long long low, long long high, long long& out);

// A number as a value is written back in messages: "90.5", "3".
std::string NumberText(double value);

// Takers for the usual values. A refused value says `refusal` and the value as given:
// REFUSAL, not "VALUE".
CommandOption::Take SetFlag(bool& out);
// Text that must not be empty; the refusal is "NAME needs WHAT".
CommandOption::Take TakeText(const std::string& name, const std::string& what, std::string& out);
CommandOption::Take TakeNumber(const std::string& refusal, double low, double high, double& out);
template <typename T>
CommandOption::Take TakeWhole(const std::string& refusal, long long low, long long high, T& out) {
  return [refusal, low, high, &out](const std::string& value, std::string& error) {
    long long n = 0;
    if (!ParseWholeNumber(value, low, high, n)) {
      error = refusal + ", not \"" + value + "\"";
      return false;
    }
    out = static_cast<T>(n);
    return true;
  };
}

// --gain's value as both programs take it: a decimal number of dB from kMinGainDb to
// kMaxGainDb.
constexpr double kMinGainDb = -60;
constexpr double kMaxGainDb = 20;
CommandOption::Take TakeGain(double& out);

}  // namespace host
