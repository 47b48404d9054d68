// The entry points of the live module (host/live.h): the window and the audio device,
// opened for the program that loaded the module.
#include <memory>
#include <string>

#include "host/live.h"
#include "host/live/window.h"
#include "host/live/audiodevice.h"

extern "C" {

host::LiveOutput* zq_live_open_window(const host::WindowSettings& settings, std::string& whyNot) {
  return host::Window::Open(settings, whyNot).release();
}

host::LiveAudio* zq_live_open_audio(double gainDb, std::string& whyNot) {
  return host::AudioDevice::Open(whyNot, gainDb).release();
}

}  // extern "C"
