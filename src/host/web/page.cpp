/*
 * Passes pictures, sound, waiting and keys between the C++ program and the script's Module.page.
 * The wrappers turn counts into types that reach JavaScript as plain numbers, and integer answers
 * into bool. Picture and sound go as views, not copies, so later writes to that memory show
 * through them.
 */
#include "host/web/page.h"

#include <emscripten.h>

// The script's side lives in web/page.js; these forward to it, with views of the
// module's memory in place of pointers.
EM_JS(void, zq_page_draw, (const std::uint8_t* rgba, int width, int height, double ms),
      { Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, ms); });
// HEAPF32 is indexed in floats, so the byte address is divided by 4: 4096 becomes 1024.
EM_JS(void, zq_page_play, (const float* samples, int frames), {
  const first = samples >> 2;
  Module.page.play(HEAPF32.subarray(first, first + frames * 2));
});
EM_JS(int, zq_page_must_wait, (double number, double ms), { return Module.page.mustWait(number, ms) ? 1 : 0; });
// Suspends the C++ caller until the script's promise settles; the browser can handle events
// meanwhile.
EM_ASYNC_JS(void, zq_page_wait, (), { await Module.page.wait(); });
EM_JS(int, zq_page_take_key, (), { return Module.page.takeKey(); });
EM_JS(void, zq_page_key_delivered, (int code, double ms), { Module.page.keyDelivered(code, ms); });
EM_JS(int, zq_page_stop_requested, (), { return Module.page.stopRequested() ? 1 : 0; });

namespace host::web::page {

void Draw(const std::uint8_t* rgba, int width, int height, double ms) { zq_page_draw(rgba, width, height, ms); }

void Play(const float* samples, std::size_t frames) { zq_page_play(samples, static_cast<int>(frames)); }

// A double holds whole numbers exactly up to 2^53.
bool MustWait(std::uint64_t number, double ms) { return zq_page_must_wait(static_cast<double>(number), ms) != 0; }

void Wait() { zq_page_wait(); }

int TakeKey() { return zq_page_take_key(); }

void KeyDelivered(int scanCode, double ms) { zq_page_key_delivered(scanCode, ms); }

bool StopRequested() { return zq_page_stop_requested() != 0; }

}  // namespace host::web::page
