// The scene is painted back to front into palette indices. Each element owns a range of
// the palette and picks its shade inside that range, so gradients stay smooth without
// dithering (which also keeps the run-length code short):
//   0 black, 1-63 sky, 64-95 sun, 96-111 far mountains, 112-127 near mountains,
//   128-143 plain, 144-159 grid lines, 160-191 chrome, 192-199 bevel light,
//   200-207 bevel shadow and outline, 208-215 stars, 216-223 neon rim, 224-231 caption.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "font.h"

namespace mkassets {
namespace {

constexpr int kW = kPictureWidth, kH = kPictureHeight;
// Sky, sun and mountains stop at row 127 and the plain starts at row 128. The sun's centre lies 16
// rows above that with a radius of 58, so the horizon cuts off its lower part.
constexpr int kHorizon = 128;
constexpr double kSunX = 160.0, kSunY = 112.0, kSunRadius = 58.0;

struct Rgb {
  double r, g, b;
};

// One stop of a colour ramp. Ramp expects at least two, in ascending order of position, the first
// at 0 and the last at 1.
struct Key {
  double at;
  Rgb colour;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Fills palette entries first..last with the colour ramp given by keys over 0..1.
template <size_t N>
void Ramp(IndexedImage& image, int first, int last, const Key (&keys)[N]) {
  for (int i = first; i <= last; ++i) {
    const double t = last == first ? 0.0 : static_cast<double>(i - first) / (last - first);
    // Finds the pair of keys around t; k stops at N - 2, so keys[k + 1] exists. Sky entry 32 has t
    // = 31 / 62 = 0.5, which lies between the keys at 0.45 and 0.78; u is about 0.15 and the
    // colour comes out as (65, 17, 97).
    size_t k = 0;
    while (k + 2 < N && t > keys[k + 1].at) ++k;
    const double span = keys[k + 1].at - keys[k].at;
    // Two keys at the same position would divide by zero; the later one's colour is taken instead.
    const double u = span > 0 ? std::clamp((t - keys[k].at) / span, 0.0, 1.0) : 1.0;
    const Rgb c = Mix(keys[k].colour, keys[k + 1].colour, u);
    const size_t at = static_cast<size_t>(i) * 3;
    image.palette[at] = static_cast<uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
    image.palette[at + 1] = static_cast<uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
    image.palette[at + 2] = static_cast<uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
  }
}

// The bounds here must agree with those passed to Shade and stored in the Range constants, since
// the painters write bare indices.
void BuildPalette(IndexedImage& image) {
  Ramp(image, 1, 63, {Key{0.0, {6, 4, 26}}, {0.45, {48, 14, 92}}, {0.78, {160, 34, 128}},
                      {1.0, {255, 128, 72}}});
  Ramp(image, 64, 95, {Key{0.0, {255, 236, 110}}, {0.5, {255, 140, 56}}, {1.0, {255, 44, 128}}});
  Ramp(image, 96, 111, {Key{0.0, {34, 14, 70}}, {1.0, {150, 70, 160}}});
  Ramp(image, 112, 127, {Key{0.0, {8, 4, 22}}, {0.6, {60, 20, 80}}, {1.0, {240, 96, 170}}});
  Ramp(image, 128, 143, {Key{0.0, {10, 2, 28}}, {1.0, {170, 46, 130}}});
  Ramp(image, 144, 159, {Key{0.0, {70, 14, 90}}, {0.7, {240, 60, 200}}, {1.0, {255, 200, 255}}});
  // The keys at 0.47 and 0.49 are less than one entry apart, so the chrome drops from near white
  // at entry 174 to dark at 176, which draws a hard reflected horizon across the letters.
  Ramp(image, 160, 191, {Key{0.0, {24, 18, 90}}, {0.25, {90, 140, 230}}, {0.47, {235, 245, 255}},
                         {0.49, {64, 26, 66}}, {0.72, {205, 80, 110}}, {1.0, {255, 214, 124}}});
  Ramp(image, 192, 199, {Key{0.0, {190, 215, 255}}, {1.0, {255, 255, 255}}});
  Ramp(image, 200, 207, {Key{0.0, {8, 0, 18}}, {1.0, {90, 44, 110}}});
  Ramp(image, 208, 215, {Key{0.0, {70, 70, 120}}, {1.0, {255, 255, 255}}});
  Ramp(image, 216, 223, {Key{0.0, {40, 50, 120}}, {1.0, {90, 240, 255}}});
  Ramp(image, 224, 231, {Key{0.0, {255, 255, 255}}, {1.0, {120, 230, 255}}});
}

// Shade t in 0..1 as an entry of the palette range first..last.
uint8_t Shade(int first, int last, double t) {
  // Clamping keeps an overshooting t from spilling into a neighbouring element's colours.
  // Shade(160, 191, 0.5) is 160 + lround(15.5) = 176.
  return static_cast<uint8_t>(first + std::lround(std::clamp(t, 0.0, 1.0) * (last - first)));
}

// Smooth deterministic 1-D value noise in 0..1, several octaves.
double Hash(uint32_t n) {
  // Relies on unsigned wrap-around; the mask drops the top bit so that the division gives 0..1.
  n = (n << 13) ^ n;
  n = n * (n * n * 15731u + 789221u) + 1376312589u;
  return static_cast<double>(n & 0x7fffffffu) / 2147483647.0;
}

double ValueNoise(double x, uint32_t seed) {
  const double fx = std::floor(x);
  const double t = x - fx;
  // The cosine eases between the hashes of the two neighbouring integers, so the curve is flat at
  // each integer and has no kinks there.
  const double s = (1.0 - std::cos(t * std::numbers::pi)) * 0.5;
  // The offset keeps the index positive for x just below zero, which happens when the slope at the
  // left screen edge is taken from Height(-1).
  const uint32_t i = static_cast<uint32_t>(static_cast<int64_t>(fx) + 100000);
  return Hash(i * 7919u + seed) * (1.0 - s) + Hash((i + 1) * 7919u + seed) * s;
}

// Adds five octaves, each with about twice the frequency and half the weight of the one before.
// Dividing by the sum of the weights (0.96875) brings the result back to 0..1.
double Fractal(double x, uint32_t seed) {
  double sum = 0.0, amp = 0.5, norm = 0.0;
  for (int o = 0; o < 5; ++o) {
    sum += amp * ValueNoise(x, seed + static_cast<uint32_t>(o) * 131u);
    norm += amp;
    x *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

class Canvas {
 public:
  explicit Canvas(IndexedImage& image) : image_(image) {}
  // Clips silently, so painters may run over the edges, as the arms of a star at column 0 do.
  void Set(int x, int y, uint8_t index) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) image_.pixels[static_cast<size_t>(y * kW + x)] = index;
  }
  uint8_t Get(int x, int y) const { return image_.pixels[static_cast<size_t>(y * kW + x)]; }

 private:
  IndexedImage& image_;
};

void PaintSky(Canvas& c) {
  for (int y = 0; y < kHorizon; ++y) {
    const uint8_t index = Shade(1, 63, static_cast<double>(y) / (kHorizon - 1));
    for (int x = 0; x < kW; ++x) c.Set(x, y, index);
  }
}

// The fixed seed gives the same stars on every run. Each star draws exactly four numbers, so an
// extra draw, or one made conditional, would move all the stars after it.
void PaintStars(Canvas& c) {
  uint32_t seed = 0x2545F491u;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are dropped.
    return (seed >> 8) & 0xFFFF;
  };
  for (int i = 0; i < 170; ++i) {
    const int x = static_cast<int>(next() % kW);
    // More stars high up, where the sky is darkest.
    const double r = static_cast<double>(next()) / 65536.0;
    // Squaring crowds the stars upwards: r = 0.5 gives row 24, and no star lies below row 95.
    const int y = static_cast<int>(r * r * 96.0);
    const double bright = (1.0 - static_cast<double>(y) / 110.0) * (0.35 + 0.65 * static_cast<double>(next() % 100) / 100.0);
    c.Set(x, y, Shade(208, 215, bright));
    // The draw stands before the test of y so that it is made even for stars in the top rows.
    if (next() % 9 == 0 && y > 2) {  // a few large stars with a glint
      const uint8_t arm = Shade(208, 215, bright * 0.6);
      c.Set(x - 1, y, arm), c.Set(x + 1, y, arm), c.Set(x, y - 1, arm), c.Set(x, y + 1, arm);
      c.Set(x, y, 215);
    }
  }
}

void PaintSun(Canvas& c) {
  for (int y = static_cast<int>(kSunY - kSunRadius); y < kHorizon; ++y) {
    const double dy = y + 0.5 - kSunY;
    const double half = std::sqrt(std::max(0.0, kSunRadius * kSunRadius - dy * dy));
    // Stripes cut through the lower part, widening towards the horizon.
    const double below = dy + 22.0;
    // Stripes start at row 90 and repeat every 9 rows. The gap grows from about 1 row there to
    // about 3.7 at the horizon; skipped rows keep the sky painted earlier.
    if (below > 0.0) {
      const double period = 9.0;
      const double gap = 1.0 + below / 14.0;
      if (std::fmod(below, period) < gap) continue;
    }
    const uint8_t index = Shade(64, 95, (y - (kSunY - kSunRadius)) / (kHorizon - (kSunY - kSunRadius)));
    for (int x = static_cast<int>(std::ceil(kSunX - half)); x < kSunX + half; ++x) c.Set(x, y, index);
  }
}

// A mountain range: the shape of its ridge and its palette range.
struct Range {
  uint32_t seed;
  double base, rise;  // ridge height above the horizon: base + rise * noise
  double valley;      // height factor in the middle, where the sun sets
  double shape;       // how fast the height grows towards the edges
  int first, last;    // palette entries
  bool near;

  // The edge term is 0 at the sun's column and 1 at the screen edges, so the factor runs from
  // valley up to 1. With noise 0.5 the far range is (16 + 15) * 0.2 = 6.2 rows high in the middle
  // and 31 at the edge.
  double Height(double x) const {
    const double edge = std::pow(std::abs(x - kSunX) / kSunX, shape);
    return (base + rise * Fractal(x / 38.0, seed)) * (valley + (1.0 - valley) * edge);
  }
};

constexpr Range kFarRange{311u, 16.0, 30.0, 0.2, 0.8, 96, 111, false};
constexpr Range kNearRange{977u, 6.0, 34.0, 0.12, 1.1, 112, 127, true};

void PaintMountains(Canvas& c, const Range& range) {
  for (int x = 0; x < kW; ++x) {
    const double h = range.Height(x);
    const double slope = (range.Height(x + 1.0) - range.Height(x - 1.0)) / 2.0;
    // Slopes falling towards the sun catch its light.
    const double facing = -slope * (x < kSunX ? 1.0 : -1.0);
    // Level ground gets 0.5; a slope of about 0.42 rows per column either way already reaches full
    // light or full shade.
    const double lit = std::clamp(0.5 + facing * 1.2, 0.0, 1.0);
    const double top = kHorizon - h;
    for (int y = static_cast<int>(std::ceil(top)); y < kHorizon; ++y) {
      // The lower bound on the divisor keeps depth below 1 even where the ridge is less than a row
      // high.
      const double depth = (y - top) / std::max(1.0, h);  // 0 at the ridge, 1 at the foot
      double t;
      if (range.near) {
        // The rim fades out within 2.5 rows of the ridge and vanishes on slopes turned away from
        // the sun.
        const double rim = std::max(0.0, 1.0 - (y - top) / 2.5) * lit;  // the sunlit edge
        const double rock = Fractal(x / 5.0 + y * 0.37, range.seed + static_cast<uint32_t>(y)) * 0.18;
        t = std::max(rim, 0.08 + 0.42 * lit * (1.0 - depth) + rock * (1.0 - depth));
      } else {
        // The far range is brightest at the ridge and dims towards the foot, with rock noise of at
        // most 0.125 either way.
        const double haze = 0.35 + 0.45 * (1.0 - depth);
        const double rock = (Fractal(x / 4.0 + y * 0.5, range.seed + static_cast<uint32_t>(y) * 3u) - 0.5) * 0.25;
        t = haze * (0.55 + 0.45 * lit) + rock;
      }
      c.Set(x, y, Shade(range.first, range.last, t));
    }
  }
}

// The plain: a dark floor that glows towards the horizon and under the sun, crossed by a
// perspective grid whose lines are drawn with soft edges.
void PaintPlain(Canvas& c) {
  constexpr double kDepthScale = 1000.0, kFocal = 60.0, kSpacing = 10.0;
  for (int y = kHorizon; y < kH; ++y) {
    const double dy = y + 0.5 - kHorizon;
    // Perspective: the distance of the ground seen in a row is inversely proportional to the rows
    // below the horizon.
    const double depth = kDepthScale / dy;
    // How many rows one unit of depth covers here, the derivative of the line above. It turns
    // distances to a cross line into pixels, so lines keep the same thickness near and far.
    const double pixelsPerDepth = dy * dy / kDepthScale;
    // Close to the horizon the grid lines would merge into a solid area, so they fade in: none at
    // row 128, full strength from row 145.
    const double fade = std::min(1.0, (dy - 1.0) / 16.0);
    for (int x = 0; x < kW; ++x) {
      const double dx = x + 0.5 - kSunX;
      const double glow = 0.75 * std::exp(-dy / 10.0) +
                          0.45 * std::exp(-(dx / 26.0) * (dx / 26.0)) * std::exp(-dy / 45.0);
      double line = 0.0;
      if (fade > 0.0) {
        // At row 138 dy is 10.5 and the depth 95.24, which is 0.24 past the line at 95. Times 0.11
        // rows per unit that is 0.03 rows, so the row is almost fully lit before the fade.
        const double alongZ = std::abs(std::remainder(depth, kSpacing * 0.5)) * pixelsPerDepth;
        const double ground = dx * depth / kFocal;
        const double alongX = std::abs(std::remainder(ground, kSpacing)) * kFocal / depth;
        line = std::max(std::max(0.0, 1.0 - alongZ / 1.2), std::max(0.0, 1.0 - alongX / 1.1)) * fade;
      }
      if (line > 0.12) {
        c.Set(x, y, Shade(144, 159, line * (0.55 + 0.45 * std::min(1.0, glow + 0.4))));
      } else {
        c.Set(x, y, Shade(128, 143, glow));
      }
    }
  }
  // Drawn after the loop because it replaces row 128, where the grid has faded out.
  for (int x = 0; x < kW; ++x) c.Set(x, kHorizon, Shade(144, 159, 0.9));
}

// Signed distance to the outline of the "ZQ" letters (negative inside).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  // Projects the point onto the segment and clamps to its ends; the two ends must differ. The
  // result is unsigned: callers subtract half a stroke width, which makes a bar with rounded ends.
  const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// Outside, the distance to the nearest edge or corner; inside, minus the distance to the nearest
// side. For the upper bar of the Z, (80, 20) is 4 from the left side and 6 from the top, giving
// -4.
double BoxDistance(double px, double py, double x0, double y0, double x1, double y1) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
  const double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
}

constexpr double kLogoTop = 14.0, kLogoBottom = 86.0;

double LogoDistance(double x, double y) {
  // Z: two bars and a diagonal.
  double z = std::min(BoxDistance(x, y, 76, kLogoTop, 154, 31), BoxDistance(x, y, 76, 69, 154, kLogoBottom));
  z = std::min(z, SegmentDistance(x, y, 141, 26, 89, 74) - 10.5);
  // Q: an elliptic ring and its tail.
  const double ex = (x - 207.0) / 39.0, ey = (y - 50.0) / 36.0;
  // The ellipse test is scaled by the vertical radius, so zero falls exactly on the outline but
  // values away from it are only approximate pixels.
  const double outer = (std::hypot(ex, ey) - 1.0) * 36.0;
  const double ix = (x - 207.0) / 22.0, iy = (y - 50.0) / 19.0;
  const double inner = (std::hypot(ix, iy) - 1.0) * 19.0;
  // Taking the maximum with the negated inner ellipse cuts the hole: at the centre outer is -36
  // and inner -19, so the result is 19, outside. The minimum, by contrast, joins shapes.
  double q = std::max(outer, -inner);
  q = std::min(q, SegmentDistance(x, y, 222, 73, 248, 91) - 7.5);
  return std::min(z, q);
}

void PaintLogo(Canvas& c) {
  for (int y = 4; y < 100; ++y) {
    for (int x = 60; x < 266; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double d = LogoDistance(px, py);
      if (d > 3.0) continue;
      if (d > 1.0) {  // the neon rim around the letters
        c.Set(x, y, Shade(216, 223, (3.0 - d) / 2.0));
        continue;
      }
      if (d > 0.0) {
        c.Set(x, y, 200);
        continue;
      }
      // Differences across one pixel give the direction in which the distance grows, which points
      // out of the letter.
      const double gx = LogoDistance(px + 0.5, py) - LogoDistance(px - 0.5, py);
      const double gy = LogoDistance(px, py + 0.5) - LogoDistance(px, py - 0.5);
      // Where the differences cancel out, the lower bound avoids dividing by zero.
      const double len = std::max(1e-6, std::hypot(gx, gy));
      const double facing = (-gx - gy) / (len * std::numbers::sqrt2);  // light from upper left
      const double inset = -d;
      // The bevel is 3.5 pixels deep. Edges facing between -0.35 and 0.35, such as those turned to
      // the upper right, keep the plain chrome.
      if (inset < 3.5 && facing > 0.35) {
        c.Set(x, y, Shade(192, 199, facing * (1.0 - inset / 5.0)));
      } else if (inset < 3.5 && facing < -0.35) {
        c.Set(x, y, Shade(200, 207, 0.9 + facing * 0.6));
      } else {
        // The gradient runs over rows 14 to 86; the Q's tail reaches below that and stays at entry
        // 191.
        c.Set(x, y, Shade(160, 191, (py - kLogoTop) / (kLogoBottom - kLogoTop)));
      }
    }
  }
  // Glints on the chrome.
  static constexpr int kGlints[][2] = {{84, 18}, {196, 17}, {148, 72}, {233, 60}};
  for (const auto& g : kGlints) {
    for (int i = -4; i <= 4; ++i) {
      const uint8_t shade = Shade(192, 199, 1.0 - std::abs(i) / 5.0);
      // Each arm pixel is tested on its own, so a glint never spills over the outline.
      if (LogoDistance(g[0] + i + 0.5, g[1] + 0.5) < 0) c.Set(g[0] + i, g[1], shade);
      if (LogoDistance(g[0] + 0.5, g[1] + i + 0.5) < 0) c.Set(g[0], g[1] + i, shade);
    }
  }
}

void PaintCaption(Canvas& c, std::string_view text, int top, int scale) {
  // The last letter needs no space after it, so one scaled column is taken off: 13 characters at
  // scale 2 are 154 pixels wide and start at column 83.
  const int width = static_cast<int>(text.size()) * kGlyphAdvance * scale - scale;
  const int left = (kW - width) / 2;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = GlyphFor(text[i]);
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if (!(glyph[static_cast<size_t>(gy)] & (0x10 >> gx))) continue;
        for (int sy = 0; sy < scale; ++sy) {
          for (int sx = 0; sx < scale; ++sx) {
            const int x = left + (static_cast<int>(i) * kGlyphAdvance + gx) * scale + sx;
            const int y = top + gy * scale + sy;
            // The shadow lands one pixel right and down, on a pixel the loops reach later. If that
            // belongs to a letter, it is painted over, so the shadow shows only beside the
            // strokes; another loop order would darken the letters.
            c.Set(x + 1, y + 1, 200);  // drop shadow
            c.Set(x, y, Shade(224, 231, static_cast<double>(gy * scale + sy) / (kGlyphHeight * scale - 1)));
          }
        }
      }
    }
  }
}

}  // namespace

IndexedImage PaintPicture() {
  IndexedImage image;
  // Canvas writes straight into this buffer and does not size it, so it must be allocated before
  // the first painter runs.
  image.pixels.assign(static_cast<size_t>(kW) * kH, 0);
  BuildPalette(image);
  Canvas canvas(image);
  // Later painters overwrite earlier ones, so this order decides what hides what: the sun covers
  // stars, the near range covers the far one, and logo and caption lie on top.
  PaintSky(canvas);
  PaintStars(canvas);
  PaintSun(canvas);
  PaintMountains(canvas, kFarRange);
  PaintMountains(canvas, kNearRange);
  PaintPlain(canvas);
  PaintLogo(canvas);
  PaintCaption(canvas, "THA ZQ MEMBAS", 178, 2);
  return image;
}

}  // namespace mkassets
