/*
 * Runs ParseKeyScript over tables of scripts and compares whole results. An entry gives a press
 * and a release, the release being the press code with its top bit set, as 01h and 81h for esc. An
 * entry without a second time is released 50 ms after its press.
 */
#include "host/keyscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

constexpr pc::Nanos ms = pc::kMillisecond;

struct GoodScript {
  const char* script;
  std::vector<TimedKey> keys;
};

TEST(KeyScript, GoodScriptsGiveMakeAndBreakInScriptOrder) {
  // The list is in script order, not sorted by time: a@5,z@5 gives 5, 55, 5 and 55 ms. The last
  // row has the longest time taken, twelve digits; one millisecond more is among the bad scripts.
  const GoodScript cases[] = {
      {"esc@100", {{100 * ms, 0x01}, {150 * ms, 0x81}}},
      {"space@0-10,enter@20", {{0, 0x39}, {10 * ms, 0xB9}, {20 * ms, 0x1C}, {70 * ms, 0x9C}}},
      {"a@5,z@5", {{5 * ms, 0x1E}, {55 * ms, 0x9E}, {5 * ms, 0x2C}, {55 * ms, 0xAC}}},
      {"0@1,9@2-3", {{1 * ms, 0x0B}, {51 * ms, 0x8B}, {2 * ms, 0x0A}, {3 * ms, 0x8A}}},
      {"up@1,down@2,left@3,right@4",
       {{1 * ms, 0x48}, {51 * ms, 0xC8}, {2 * ms, 0x50}, {52 * ms, 0xD0},
        {3 * ms, 0x4B}, {53 * ms, 0xCB}, {4 * ms, 0x4D}, {54 * ms, 0xCD}}},
      {" Esc @ 7 - 9 , SPACE@150000", {{7 * ms, 0x01}, {9 * ms, 0x81}, {150000 * ms, 0x39}, {150050 * ms, 0xB9}}},
      {"q@999999999999", {{999999999999 * ms, 0x10}, {999999999999 * ms + 50 * ms, 0x90}}},
  };
  for (const GoodScript& c : cases) {
    std::vector<TimedKey> keys;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(c.script, keys, error)) << c.script << ": " << error;
    EXPECT_EQ(keys, c.keys) << c.script;
  }
}

TEST(KeyScript, BadScriptsAreRejectedWithTheEntryNamed) {
  const char* cases[] = {
      "",          "  ",          "esc",        "esc@",      "@100",        "foo@10",   "f1@10",
      "esc@10-5",  "esc@10-10",   "esc@-5",     "esc@1x",    "esc@1.5",     ",esc@1",   "esc@1,",
      "esc@1,,a@2", "esc@1000000000000", "esc@10-", "esc@10-20-30", "esc@+5", "a b@1",
  };
  for (const char* script : cases) {
    // Starts with a key in the list, so that the check below proves a failed parse empties it.
    std::vector<TimedKey> keys{{1, 1}};
    std::string error;
    EXPECT_FALSE(ParseKeyScript(script, keys, error)) << '"' << script << '"';
    EXPECT_FALSE(error.empty()) << script;
    EXPECT_TRUE(keys.empty()) << script;
  }
  std::vector<TimedKey> keys;
  std::string error;
  // The first entry is good, so the message has to pick out the second.
  ParseKeyScript("esc@1,foo@2", keys, error);
  EXPECT_NE(error.find("foo@2"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
