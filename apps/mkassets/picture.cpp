#include "picture.h"

namespace mkassets {
IndexedImage PaintPicture() {
  IndexedImage img;
  img.pixels.assign(64000, 0);
  return img;
}
}  // namespace mkassets
