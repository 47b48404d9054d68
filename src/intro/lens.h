// The lens over the picture.
#pragma once

namespace intro {

void LensApply(int x0, int y0);

}  // namespace intro
