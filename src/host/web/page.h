// What the web host asks of the page's script (web/page.js, given to the module as
// Module.page): drawing, sound, its clock, its keys. Only the browser build has these.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host::web::page {

// A frame of width x height pixels, four bytes each (red, green, blue, alpha), presented
// at emulated millisecond `ms`.
void Draw(const std::uint8_t* rgba, int width, int height, double ms);
// The next `frames` stereo frames of the page's sound (interleaved floats in -1..1, at
// the rate the page asked for): the sound of the run from emulated time 0 on, one frame
// after the other without gaps.
void Play(const float* samples, std::size_t frames);
// Whether the run, having presented frame `number` at emulated millisecond `ms`, is ahead
// of the page's clock (the sound's, else the animation frames') and must wait.
bool MustWait(std::uint64_t number, double ms);
// Gives the page the thread until its clock has caught up; the run resumes from here.
void Wait();
// The next key event typed on the page as a set-1 scan code (make, or make + 80h), -1
// when there is none.
int TakeKey();
// A key event taken from the page reaches the machine at emulated millisecond `ms`.
void KeyDelivered(int scanCode, double ms);
// Whether the page wants the run to end (another card or song was chosen).
bool StopRequested();

}  // namespace host::web::page
