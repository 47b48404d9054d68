// The program's entry and its escape check.
#pragma once

namespace intro {

// The intro program: start-up, the six scenes, clean-up. Runs under pc::rt::RunProgram.
void IntroMain();
// Reads port 60h once; Esc runs the abort clean-up and ends the program with code 1.
void CheckEscape();
// Program-start state of the intro's globals (tests run the intro more than once).
void ResetIntro();
// Every static record of the program as it is when the program starts: the intro's own and
// the music's with every layer under it, for tests and benchmarks that run it more than once.
void ResetProgram();

}  // namespace intro
