// The intro in a web page: the page's script (web/page.js) calls zq_run when the user
// starts it, with the card, key script and sound rate chosen on the page, and zq_check_song
// before it takes a file as the intro's music.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/web/run.h"
#include "intro/intro.h"
#include "songcheck.h"

namespace {

constexpr const char* kSongToCheck = "/check/song";

std::string lastError;
std::string lastProblem;

}  // namespace

extern "C" {

// Runs the intro once; returns its exit code (see host::web::RunInPage).
EMSCRIPTEN_KEEPALIVE int zq_run(const char* card, const char* keys, int soundRate) {
  host::web::PageChoices choices;
  choices.card = card;
  choices.keys = keys;
  choices.soundRate = soundRate > 0 ? static_cast<std::uint32_t>(soundRate) : 0;
  lastError.clear();
  return host::web::RunInPage(choices, intro::IntroMain, intro::ResetProgram, lastError);
}

// Why the last run could not start, empty when it did.
EMSCRIPTEN_KEEPALIVE const char* zq_error() { return lastError.c_str(); }

// What is wrong with the file that the page has just written to kSongToCheck as a song, in
// modplay's words; empty when the loaders take it. The page calls it while a run may be
// waiting for the page's clock, so it takes no arguments that need converting.
EMSCRIPTEN_KEEPALIVE const char* zq_check_song() {
  std::vector<std::uint8_t> data;
  if (std::FILE* file = std::fopen(kSongToCheck, "rb")) {
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) data.insert(data.end(), chunk, chunk + n);
    std::fclose(file);
  }
  lastProblem = modplay::CheckModuleData(data);
  return lastProblem.c_str();
}

}
