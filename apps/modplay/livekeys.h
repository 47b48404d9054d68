// The listener's say in a live run: the terminal's keys and the stop signals, as requests
// to the program playing (another file, another order, a move by song time) and the pause
// of the audio device.
#pragma once
#include "host/live.h"
#include "playback.h"
#include "terminal.h"

namespace modplay {

class LiveKeys {
 public:
  explicit LiveKeys(Terminal& terminal) : terminal_(terminal) {}
  // The device that pauses with the run (none while rendering).
  void SetDevice(host::LiveAudio* audio) { audio_ = audio; }
  bool Paused() const { return paused_; }
  // Takes the keys pressed since the last call.
  void Handle(Requests& requests);
  // After a stop signal, the file playing is the last.
  void StopOnSignal(Requests& requests);
  // Stops the file playing and goes `step` files on (0: none, the end of the playlist).
  void NextFile(Requests& requests, int step);
  // Ends a pause.
  void Resume();

 private:
  Terminal& terminal_;
  host::LiveAudio* audio_ = nullptr;
  bool paused_ = false;
};

}  // namespace modplay
