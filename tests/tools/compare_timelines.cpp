// Compares songs' first passes with libopenmpt's, file by file, as the corpus test does:
//   compare-timelines [--rules intro|tracker] FILE...
// One line a file (see ComparisonLine), then per extension how many play as libopenmpt
// does. For measuring songs kept outside the project; exits 1 when any file differs.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "player/libopenmpt_timeline.h"

namespace {

struct Tally {
  int files = 0;
  int same = 0;
  int sameRows = 0;
  int sameLength = 0;
};

std::string Extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "?";
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

}  // namespace

int main(int argc, char** argv) {
  if (!enginetest::LibopenmptAvailable()) {
    std::fprintf(stderr, "compare-timelines: built without libopenmpt (Debian libopenmpt-dev)\n");
    return 2;
  }
  player::RuleSet rules = player::RuleSet::Tracker;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--rules") == 0) {
    if (!player::ParseRuleSet(argv[2], rules)) {
      std::fprintf(stderr, "compare-timelines: unknown rules \"%s\" (intro or tracker)\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: compare-timelines [--rules intro|tracker] FILE...\n");
    return 2;
  }
  std::map<std::string, Tally> tallies;
  for (int i = first; i < argc; ++i) {
    const std::string path = argv[i];
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const enginetest::TimelineComparison c = enginetest::CompareWithLibopenmpt(directory, name, rules);
    std::printf("%s\n", enginetest::ComparisonLine(path, c).c_str());
    std::fflush(stdout);
    Tally& t = tallies[Extension(path)];
    ++t.files;
    t.same += c.Same();
    t.sameRows += c.sameRows;
    t.sameLength += c.sameLength;
  }
  bool allSame = true;
  for (const auto& [ext, t] : tallies) {
    std::printf("%-4s %4d files: %4d as libopenmpt, %4d same rows, %4d same length\n", ext.c_str(), t.files,
                t.same, t.sameRows, t.sameLength);
    allSame = allSame && t.same == t.files;
  }
  return allSame ? 0 : 1;
}
