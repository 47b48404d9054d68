// The status line's width rule: from the terminal's width and what plays to the line.
#include <gtest/gtest.h>

#include <string>

#include "status.h"

namespace {

using modplay::StatusLine;
using modplay::StatusState;

int Columns(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

StatusState Playing() {
  StatusState s;
  s.file = "kaupunki.mod";
  s.format = "MOD";
  s.channels = 4;
  s.device = "gus";
  s.order = 12;
  s.orders = 40;
  s.row = 33;
  s.position = 83.4;
  s.length = 185.0;
  return s;
}

// Every line fits in the columns before the last, whatever it has to show; the time and
// the state are never left out.
TEST(StatusLine, NeverTakesTheLastColumn) {
  StatusState playlist = Playing();
  playlist.file = "a very long file name of a module that goes on and on.s3m";
  playlist.fileNumber = 12;
  playlist.fileCount = 140;
  playlist.pass = 2;
  playlist.passes = 3;
  playlist.state = StatusState::State::Paused;
  StatusState timed = Playing();
  timed.file = "Ääkkösiä ja öitä.mod";
  timed.played = 12;
  timed.playFor = 30;
  timed.state = StatusState::State::Stopped;
  StatusState endless = Playing();
  endless.passes = 0;
  endless.pass = 7;
  endless.position = 3725;  // past an hour
  endless.length = 4000;
  for (const StatusState& s : {Playing(), playlist, timed, endless}) {
    for (int width : {12, 20, 30, 40, 60, 79, 80, 100, 132, 200, 400}) {
      const std::string line = StatusLine(s, width);
      SCOPED_TRACE(::testing::Message() << width << " columns: " << line);
      EXPECT_LE(Columns(line), width - 1);
      EXPECT_EQ(line.find('\n'), std::string::npos);
      if (width < 20) continue;
      EXPECT_NE(line.find(modplay::ClockText(s.position)), std::string::npos);
      if (s.state == StatusState::State::Paused) {
        EXPECT_NE(line.find("paused"), std::string::npos);
      }
      if (s.state == StatusState::State::Stopped) {
        EXPECT_NE(line.find("stopped"), std::string::npos);
      }
    }
  }
  EXPECT_EQ(StatusLine(Playing(), 1), "");
  EXPECT_EQ(StatusLine(Playing(), 0), "");
}

// What each width shows: everything from about 100 columns on, the card left out at 80,
// short labels below 80, the name cut and then left out, only the time in the narrowest.
TEST(StatusLine, WhatFitsAtEachWidth) {
  StatusState s = Playing();
  s.fileNumber = 2;
  s.fileCount = 5;
  s.pass = 2;
  s.passes = 3;
  struct Case {
    int width;
    std::string line;
  };
  const Case cases[] = {
      {132, "[2/5] kaupunki.mod  MOD 4ch gus  order 12/40 row 33  pass 2/3  1:23 / 3:05  "
            "[########################-----------------------------]"},
      {100, "[2/5] kaupunki.mod  MOD 4ch gus  order 12/40 row 33  pass 2/3  1:23 / 3:05  [#########------------]"},
      {80, "[2/5] kaupunki.mod  order 12/40 row 33  pass 2/3  1:23 / 3:05  [######--------]"},
      {60, "[2/5] kaupunki.mod o12 r33 p2/3 1:23/3:05 [#######--------]"},
      {40, "[2/5] kaupunk~ o12 r33 1:23/3:05 [##--]"},
      {24, "1:23/3:05 [#####------]"},
      {16, "1:23/3:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(StatusLine(s, c.width), c.line);
  }
}

// An IT song's notes kept playing by new note actions count beside its channels.
TEST(StatusLine, BackgroundNotesBesideTheChannels) {
  StatusState s = Playing();
  s.file = "song.it";
  s.format = "IT";
  s.channels = 6;
  s.backgroundNotes = 3;
  EXPECT_NE(StatusLine(s, 132).find("  IT 6ch+3 gus  "), std::string::npos) << StatusLine(s, 132);
  s.backgroundNotes = 0;
  EXPECT_NE(StatusLine(s, 132).find("  IT 6ch gus  "), std::string::npos) << StatusLine(s, 132);
}

// The bar is the song time through the pass: full at its end.
TEST(StatusLine, TheBarIsTheSongTimeThroughThePass) {
  StatusState s = Playing();
  s.position = 0;
  EXPECT_EQ(StatusLine(s, 80), "kaupunki.mod  MOD 4ch gus  order 12/40 row 33  0:00 / 3:05  [-----------------]");
  s.position = s.length;
  s.state = StatusState::State::Ended;
  EXPECT_EQ(StatusLine(s, 80), "kaupunki.mod  MOD 4ch gus  order 12/40 row 33  3:05 / 3:05  [##########]  ended");
  EXPECT_NE(StatusLine(s, 80).find("3:05 / 3:05"), std::string::npos);
}

TEST(StatusLine, ClockTextTakesHoursFromAnHourOn) {
  EXPECT_EQ(modplay::ClockText(0), "0:00");
  EXPECT_EQ(modplay::ClockText(59.99), "0:59");
  EXPECT_EQ(modplay::ClockText(3599), "59:59");
  EXPECT_EQ(modplay::ClockText(3600 + 62), "1:01:02");
  EXPECT_EQ(modplay::ClockText(-3), "0:00");
}

}  // namespace
