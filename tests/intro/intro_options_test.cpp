// The intro executable's command line: what it sets up for the host, and one line for
// each kind of mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace introapp {
namespace {

// One Options object goes through all the parses in turn, so the order of the blocks matters: the
// defaults have to be checked before a later command line changes them.
TEST(IntroOptions, GoodCommandLines) {
  Options all;
  // A reference into `all`, not a copy, so each check below sees what the latest parse stored.
  const host::HostOptions& o = all.host;
  std::string error;
  ASSERT_EQ(ParseOptions({}, all, error), ParseOutcome::Run);
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.frameStep, 1);
  EXPECT_EQ(o.maxSeconds, 0);
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(o.gainDb, 0.0);

  // Mixes the two value forms, `--scale=2` among separate words, and gives `--gain` a value that
  // itself starts with a dash: `-8.5` has to be taken as the number, not as another option.
  ASSERT_EQ(ParseOptions({"--headless", "--keys", "space@150000", "--max-seconds", "200", "--record", "out",
                          "--frame-step", "35", "--trace", "out/t.txt", "--scale=2", "--fullscreen", "--self-check",
                          "--dir", "build/data", "--gain", "-8.5"},
                         all, error),
            ParseOutcome::Run)
      << error;
  EXPECT_TRUE(o.headless);
  // The single entry `space@150000` becomes two key events; the first is due 150000 ms into the
  // run.
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_EQ(o.keys[0].when, 150000 * pc::kMillisecond);
  EXPECT_EQ(o.maxSeconds, 200);
  EXPECT_EQ(o.recordDir, "out");
  EXPECT_EQ(o.frameStep, 35);
  EXPECT_EQ(o.traceFile, "out/t.txt");
  EXPECT_EQ(o.scale, 2);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_TRUE(all.selfCheck);
  EXPECT_EQ(all.directory, "build/data");
  // Exact comparison is fine here, since -8.5 has an exact binary form; a value such as -8.1 would
  // depend on rounding.
  EXPECT_EQ(o.gainDb, -8.5);

  // Help is the outcome even with an unknown option after it, so `--bogus` does not turn the
  // request into an error.
  EXPECT_EQ(ParseOptions({"--headless", "--help", "--bogus"}, all, error), ParseOutcome::Help);
  EXPECT_EQ(ParseOptions({"-h"}, all, error), ParseOutcome::Help);
  EXPECT_EQ(ParseOptions({"--version"}, all, error), ParseOutcome::Version);
  EXPECT_EQ(ParseOptions({"-V"}, all, error), ParseOutcome::Version);
  // Values in either form.
  ASSERT_EQ(ParseOptions({"--frame-step=4", "--max-seconds", "9"}, all, error), ParseOutcome::Run) << error;
  // The object still held 35 and 200 from the long command line, so 4 and 9 show that a new parse
  // replaces earlier values.
  EXPECT_EQ(o.frameStep, 4);
  EXPECT_EQ(o.maxSeconds, 9);
}

TEST(IntroOptions, BadCommandLinesGiveOneLine) {
  // Numeric cases sit just outside the limits where they can: 0 and 17 for a scale of 1 to 16.
  // `nan` needs its own case because it compares false with both ends of a range.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},          {"tunedata.mod"},         {"--keys"},           {"--keys", "nope@1"},
      {"--trace"},          {"--trace="},             {"--record", ""},     {"--frame-step", "0"},
      {"--frame-step", "x"}, {"--max-seconds", "-1"}, {"--max-seconds", "0"}, {"--max-seconds", "1.5"},
      {"--scale", "0"},     {"--scale", "17"},        {"--headless=yes"},   {"-x"},
      {"--dir"},            {"--dir="},
      {"--gain"},           {"--gain", "loud"},       {"--gain", "-61"},    {"--gain", "21"},
      {"--gain", "nan"},
  };
  for (const auto& args : cases) {
    // Fresh for each case, so neither a setting nor a message left by the previous one can satisfy
    // the checks.
    Options o;
    std::string error;
    // The label reads `args[0]`, so each case needs at least one argument.
    EXPECT_EQ(ParseOptions(args, o, error), ParseOutcome::Error) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // What the line says for each kind of mistake.
  struct Said {
    std::vector<std::string> args;
    std::string line;
  };
  // Compared word for word. An `=value` is cut off before the name is looked up, so `--frame=4` is
  // reported as `--frame`; after a bare `--`, even `--headless` counts as a plain argument.
  const Said said[] = {
      {{"--bogus=1"}, "unknown option --bogus"},
      // Only whole names: a beginning or a typo is refused with what it may have meant.
      {{"--s"}, "unknown option --s (did you mean --self-check or --scale?)"},
      {{"--head"}, "unknown option --head (did you mean --headless?)"},
      {{"--max-sec", "9"}, "unknown option --max-sec (did you mean --max-seconds?)"},
      {{"--frame=4"}, "unknown option --frame (did you mean --frame-step?)"},
      {{"--heedless"}, "unknown option --heedless (did you mean --headless?)"},
      {{"--head=yes"}, "unknown option --head (did you mean --headless?)"},
      {{"--tra"}, "unknown option --tra (did you mean --trace?)"},
      {{"--colour"}, "unknown option --colour"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--scale"}, "--scale needs a value"},
      {{"--", "--headless"}, "unexpected argument \"--headless\" (the intro takes no arguments)"},
      {{"--scale", "17"}, "--scale needs a whole number from 1 to 16, not \"17\""},
  };
  for (const Said& c : said) {
    Options o;
    std::string error;
    EXPECT_EQ(ParseOptions(c.args, o, error), ParseOutcome::Error);
    EXPECT_EQ(error, c.line);
  }
}

}  // namespace
}  // namespace introapp
