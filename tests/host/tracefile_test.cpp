/*
 * Checks how emulated nanoseconds become the millisecond prefix of a trace line, and that a
 * finished trace ends with one exit line whether or not one was written before Finish.
 */
#include "host/tracefile.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace host {
namespace {

TEST(TraceFile, LinesCarryWholeEmulatedMilliseconds) {
  EXPECT_EQ(FormatTraceLine(0, "mode 3"), "0 mode 3\n");
  // One nanosecond short of 2 ms still prints 1: the time is cut, not rounded.
  EXPECT_EQ(FormatTraceLine(1'999'999, "scene 3"), "1 scene 3\n");
  EXPECT_EQ(FormatTraceLine(150'000 * pc::kMillisecond, "key 57"), "150000 key 57\n");
  // A line break inside the text becomes a space, so one event stays one line.
  EXPECT_EQ(FormatTraceLine(5 * pc::kMillisecond, "two\nlines\r"), "5 two lines \n");
}

TEST(TraceFile, EndsWithTheExitLineOnce) {
  hosttest::ScratchDir dir;
  {
    TraceFile t;
    std::string error;
    ASSERT_TRUE(t.Open(dir / "a.txt", error)) << error;
    t.Write(pc::kMillisecond, "mode 13h");
    t.Write(3 * pc::kMillisecond, "exit 0");
    // The exit line is already there, so this adds nothing.
    t.Finish(3 * pc::kMillisecond, 0);
  }
  EXPECT_EQ(hosttest::ReadFile(dir / "a.txt"), "1 mode 13h\n3 exit 0\n");
  {
    // A power-off leaves no exit line of the run-time: the host writes it.
    TraceFile t;
    std::string error;
    ASSERT_TRUE(t.Open(dir / "b.txt", error));
    t.Write(1000 * pc::kMillisecond, "power off 124");
    t.Finish(1000 * pc::kMillisecond, 124);
  }
  EXPECT_EQ(hosttest::ReadFile(dir / "b.txt"), "1000 power off 124\n1000 exit 124\n");

  TraceFile bad;
  std::string error;
  EXPECT_FALSE(bad.Open(dir / "missing/dir/t.txt", error));
  EXPECT_NE(error.find("missing/dir"), std::string::npos);
}

}  // namespace
}  // namespace host
