#include "host/cmdline.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// getopt_long reports the long options by their index above every character.
constexpr int kLongBase = 256;

std::string Named(const CommandOption& option) { return std::string("--") + option.name; }

// The edit distance of two names (insertions, deletions and substitutions).
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The options a mistyped long name may have meant: those it begins, else those within a
// typo or two of it (one for short names).
std::string Hint(const std::string& name, const std::vector<CommandOption>& options) {
  std::vector<std::string> near;
  if (!name.empty()) {
    for (const CommandOption& option : options) {
      if (std::strncmp(option.name, name.c_str(), name.size()) == 0) near.push_back(Named(option));
    }
  }
  if (near.empty()) {
    const std::size_t reach = name.size() >= 5 ? 2 : 1;
    for (const CommandOption& option : options) {
      if (Distance(name, option.name) <= reach) near.push_back(Named(option));
    }
  }
  if (near.empty()) return "";
  std::string text = " (did you mean ";
  for (std::size_t i = 0; i < near.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
  }
  return text + "?)";
}

// The name of a long option as written: "--na" or "--na=value" gives "na".
std::string WrittenName(const char* element) {
  std::string name = element;
  if (name.rfind("--", 0) == 0) name.erase(0, 2);
  if (name.find('=') != std::string::npos) name.resize(name.find('='));
  return name;
}

std::string UnknownLong(const std::string& name, const std::vector<CommandOption>& options) {
  return "unknown option --" + name + Hint(name, options);
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandOption>& options,
                      std::vector<std::string>& operands, std::string& error) {
  std::vector<option> longs;
  std::string shorts = ":";  // a missing value is reported as ':'
  for (std::size_t i = 0; i < options.size(); ++i) {
    const CommandOption& o = options[i];
    longs.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr, kLongBase + static_cast<int>(i)});
    if (o.shortName != 0) {
      shorts += o.shortName;
      if (o.takesValue) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("program");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  auto byShort = [&](int c) -> const CommandOption* {
    for (const CommandOption& o : options) {
      if (o.shortName != 0 && o.shortName == c) return &o;
    }
    return nullptr;
  };
  auto optionOf = [&](int code) -> const CommandOption* {
    if (code >= kLongBase) return &options[static_cast<std::size_t>(code - kLongBase)];
    return byShort(code);
  };
  // The option as the user wrote it, for messages.
  auto shownName = [&](int code) -> std::string {
    const CommandOption* o = optionOf(code);
    if (code < kLongBase) return std::string("-") + static_cast<char>(code);
    return o != nullptr ? Named(*o) : std::string("?");
  };

  // The argument that held the long option just read: the one before the next, or the
  // one before its value when the value came as an argument of its own.
  auto element = [&](int code) -> const char* {
    if (code < kLongBase || optind < 1 || optind > argc) return nullptr;
    std::size_t at = static_cast<std::size_t>(optind - 1);
    if (optarg != nullptr && optarg == argv[at] && at > 0) --at;
    return argv[at];
  };
  // getopt_long takes a unique beginning of a name for the whole name; only the whole name
  // is taken here, so that a mistyped option never passes for another.
  auto shortened = [&](int code) -> bool {
    const char* written = element(code);
    if (written == nullptr) return false;
    const std::string name = WrittenName(written);
    if (name == optionOf(code)->name) return false;
    error = UnknownLong(name, options);
    return true;
  };

  opterr = 0;
  optind = 0;  // a fresh start for every parse (GNU)
  for (;;) {
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if ((c == ':' || c == '?') && optopt >= kLongBase && shortened(optopt)) return false;
    if (c >= kLongBase && shortened(c)) return false;
    if (c == ':') {
      error = shownName(optopt) + " needs a value";
      return false;
    }
    if (c == '?') {
      if (optopt >= kLongBase) {
        error = shownName(optopt) + " takes no value";
      } else if (optopt != 0) {
        error = std::string("unknown option -") + static_cast<char>(optopt);
      } else {
        // The element that getopt_long passed over (argv as it permutes it).
        error = UnknownLong(WrittenName(optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "--"),
                            options);
      }
      return false;
    }
    const CommandOption* o = optionOf(c);
    if (o == nullptr) {
      error = "unknown option " + shownName(c);
      return false;
    }
    if (o->take && !o->take(optarg != nullptr ? optarg : "", error)) return false;
    if (o->ends) return true;
  }
  for (int i = optind; i < argc; ++i) operands.push_back(argv[static_cast<std::size_t>(i)]);
  return true;
}

bool ParseNumber(const std::string& text, double low, double high, double& out) {
  // strtod would read empty text as 0 with nothing left over, so it is refused beforehand.
  if (text.empty() || text.size() > 32) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
  out = v;
  return true;
}

bool ParseWholeNumber(const std::string& text, long long low, long long high, long long& out) {
  std::size_t i = text.rfind('-', 0) == 0 ? 1 : 0;
  // Eighteen characters keep v below 10^18, so the sum cannot overflow; the first test refuses
  // empty text and a lone minus.
  if (text.size() == i || text.size() > 18) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  if (v < low || v > high) return false;
  out = v;
  return true;
}

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

CommandOption::Take SetFlag(bool& out) {
  // The assignment's value, true, is also the taker's success; out must outlive the taker.
  return [&out](const std::string&, std::string&) { return out = true; };
}

CommandOption::Take TakeText(const std::string& name, const std::string& what, std::string& out) {
  return [name, what, &out](const std::string& value, std::string& error) {
    if (value.empty()) {
      error = name + " needs " + what;
      return false;
    }
    out = value;
    return true;
  };
}

CommandOption::Take TakeNumber(const std::string& refusal, double low, double high, double& out) {
  return [refusal, low, high, &out](const std::string& value, std::string& error) {
    if (ParseNumber(value, low, high, out)) return true;
    error = refusal + ", not \"" + value + "\"";
    return false;
  };
}

CommandOption::Take TakeGain(double& out) {
  return TakeNumber("--gain needs a number of dB from -60 to 20", kMinGainDb, kMaxGainDb, out);
}

}  // namespace host
