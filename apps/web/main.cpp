// The intro in a web page: the page's script (web/page.js) calls zq_run when the user
// starts it, with the card and key script chosen on the page.
#include <emscripten.h>

#include <string>

#include "host/web/run.h"
#include "intro/intro.h"

namespace {

std::string lastError;

}  // namespace

extern "C" {

// Runs the intro once; returns its exit code (see host::web::RunInPage).
EMSCRIPTEN_KEEPALIVE int zq_run(const char* card, const char* keys) {
  host::web::PageChoices choices;
  choices.card = card;
  choices.keys = keys;
  lastError.clear();
  return host::web::RunInPage(choices, intro::IntroMain, intro::ResetProgram, lastError);
}

// Why the last run could not start, empty when it did.
EMSCRIPTEN_KEEPALIVE const char* zq_error() { return lastError.c_str(); }

}
