// A short program that exercises the machine as the intro will: a console line, mode
// 13h through the video BIOS, a DAC ramp, a frame drawn into display memory, retrace
// waits, a tone on the audio output and a key wait through the BIOS.
#pragma once

namespace selfcheck {

// Runs under pc::rt::RunProgram; exit code 0.
void SelfCheckMain();

}  // namespace selfcheck
