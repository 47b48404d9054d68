#include "host/cmdline.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// getopt_long reports the long options by their index above every character.
constexpr int kLongBase = 256;

std::string Named(const CommandOption& option) { return std::string("--") + option.name; }

// What an unknown or ambiguous long option was: "--na" or "--na=value" as written.
std::string UnknownLong(std::string arg, const std::vector<CommandOption>& options) {
  if (arg.find('=') != std::string::npos) arg.resize(arg.find('='));
  const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : arg;
  std::string matches;
  int count = 0;
  for (const CommandOption& option : options) {
    if (!name.empty() && std::strncmp(option.name, name.c_str(), name.size()) == 0) {
      if (count++ > 0) matches += ", ";
      matches += Named(option);
    }
  }
  if (count > 1) return "ambiguous option --" + name + " (" + matches + ")";
  return "unknown option --" + name;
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

  opterr = 0;
  optind = 0;  // a fresh start for every parse (GNU)
  for (;;) {
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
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
        error = UnknownLong(optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "--", options);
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

CommandOption::Take SetFlag(bool& out) {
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

}  // namespace host
