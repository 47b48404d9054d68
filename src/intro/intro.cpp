#include "intro/intro.h"

// Placeholder until the intro's spine lands.
namespace intro {

void IntroMain() {}
void CheckEscape() {}

}  // namespace intro
