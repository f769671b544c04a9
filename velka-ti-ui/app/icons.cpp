/*
 * Paints the label symbols and the window icon from strokes in a unit square, without an image
 * file. The strokes are polylines, with circles approximated by short segments, and coverage()
 * turns the distance from a pixel's centre to them into a soft-edged value from 0 to 1. paint_icon
 * stores that value as one byte per pixel, while window_icon uses it to blend white over a
 * coloured disc.
 */
#include "velka-ti-ui/app/icons.h"

#include <algorithm>
#include <cmath>

namespace velka::ui {

namespace {

struct Point {
  float x, y;
};

// A picture as strokes in the unit square (y down), with their width.
struct Stroke {
  // Joined in order. A single point makes a round dot, and a closed outline repeats its first
  // point at the end.
  std::vector<Point> points;
  // In the same unit as the points, so it grows with the picture: 0.10 is 2 pixels at a scale of
  // 20.
  float width;
};

// Projects p onto the line through a and b and clamps the foot to the segment, which gives strokes
// their round ends. When a equals b, len2 is 0; t is then set to 0, which avoids the division and
// yields the distance to that point.
float segment_distance(Point p, Point a, Point b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
  float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// Returns steps + 1 points with both ends included, so 0 to 360 degrees closes the ring. As y
// points down, growing angles run clockwise on screen. `steps` must be above 0, as it is a
// divisor.
std::vector<Point> arc(Point c, float r, float from_deg, float to_deg, int steps = 24) {
  std::vector<Point> pts;
  for (int i = 0; i <= steps; ++i) {
    float a = (from_deg + (to_deg - from_deg) * static_cast<float>(i) / steps) * 3.14159265f / 180.0f;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return pts;
}

std::vector<Stroke> strokes_of(Icon icon) {
  switch (icon) {
    case Icon::Refresh: {
      // A clockwise circle arrow, open at the top right, the head at its end.
      auto ring = arc({0.5f, 0.55f}, 0.30f, -50.0f, 235.0f);
      Point tip = ring.front();
      return {{ring, 0.10f}, {{{tip.x - 0.20f, tip.y - 0.02f}, tip, {tip.x - 0.02f, tip.y + 0.20f}}, 0.10f}};
    }
    case Icon::Download:
      return {{{{0.38f, 0.12f}, {0.62f, 0.12f}, {0.62f, 0.50f}, {0.82f, 0.50f}, {0.50f, 0.88f},
                {0.18f, 0.50f}, {0.38f, 0.50f}, {0.38f, 0.12f}},
               0.07f}};
    case Icon::Gear: {
      std::vector<Stroke> s = {{arc({0.5f, 0.55f}, 0.20f, 0.0f, 360.0f), 0.10f}};
      // Eight teeth, 45 degrees apart. Their round ends reach inward to 0.26 - 0.06 = 0.20, so
      // they overlap the ring, and outward to 0.44, which still fits the unit square around this
      // centre.
      for (int i = 0; i < 8; ++i) {
        float a = static_cast<float>(i) * 45.0f * 3.14159265f / 180.0f;
        Point c{0.5f, 0.55f};
        s.push_back({{{c.x + 0.26f * std::cos(a), c.y + 0.26f * std::sin(a)},
                      {c.x + 0.38f * std::cos(a), c.y + 0.38f * std::sin(a)}},
                     0.12f});
      }
      return s;
    }
    case Icon::ArrowDown:
      return {{{{0.5f, 0.15f}, {0.5f, 0.85f}}, 0.09f}, {{{0.25f, 0.60f}, {0.5f, 0.85f}, {0.75f, 0.60f}}, 0.09f}};
    case Icon::ArrowRight:
      return {{{{0.12f, 0.55f}, {0.88f, 0.55f}}, 0.08f}, {{{0.62f, 0.32f}, {0.88f, 0.55f}, {0.62f, 0.78f}}, 0.08f}};
    case Icon::Check:
      return {{{{0.12f, 0.55f}, {0.38f, 0.82f}, {0.88f, 0.22f}}, 0.14f}};
    case Icon::Ellipsis:
      return {{{{0.18f, 0.78f}}, 0.18f}, {{{0.50f, 0.78f}}, 0.18f}, {{{0.82f, 0.78f}}, 0.18f}};
    case Icon::EmDash:
      return {{{{0.04f, 0.58f}, {0.96f, 0.58f}}, 0.07f}};
    case Icon::EnDash:
      return {{{{0.18f, 0.58f}, {0.82f, 0.58f}}, 0.07f}};
  }
  // The switch handles each Icon, so only a value outside the enum gets here; no strokes means
  // nothing is painted.
  return {};
}

// Coverage of the pixel centred at `p` (in pixels) by the strokes scaled to
// a `scale`-pixel square.
float coverage(const std::vector<Stroke>& strokes, Point p, float scale) {
  float best = 0;
  Point u{p.x / scale, p.y / scale};
  for (const Stroke& s : strokes) {
    float half = s.width * 0.5f * scale;
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      // The last point is paired with itself, which is what makes a one-point stroke visible.
      Point a = s.points[i], b = s.points[i + 1 < s.points.size() ? i + 1 : i];
      float d = segment_distance(u, a, b) * scale;
      // The edge fades over one pixel: with half = 1, a distance of 0.5 gives 1, 1 gives 0.5 and
      // 1.5 gives 0. Taking the maximum rather than a sum keeps crossing strokes from showing a
      // brighter joint.
      best = std::max(best, std::clamp(half + 0.5f - d, 0.0f, 1.0f));
    }
  }
  return best;
}

}  // namespace

const std::vector<SymbolIcon>& label_symbols() {
  static const std::vector<SymbolIcon> symbols = {
      {0x21BB, Icon::Refresh},    {0x21E9, Icon::Download}, {0x2699, Icon::Gear},
      {0x2193, Icon::ArrowDown},  {0x2192, Icon::ArrowRight}, {0x2714, Icon::Check},
      {0x2026, Icon::Ellipsis},   {0x2014, Icon::EmDash},   {0x2013, Icon::EnDash},
  };
  return symbols;
}

void paint_icon(Icon icon, unsigned char* alpha, int w, int h, int stride) {
  const auto strokes = strokes_of(icon);
  const float scale = static_cast<float>(std::min(w, h));
  const float top = static_cast<float>(h - std::min(w, h));  // a taller area keeps the picture at its foot
  // Each pixel of the area is written, zeros included, so it needs no clearing first. Bytes
  // between w and stride stay untouched.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float c = coverage(strokes, {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f - top}, scale);
      alpha[y * stride + x] = static_cast<unsigned char>(std::lround(c * 255.0f));
    }
}

std::vector<std::uint8_t> window_icon(int size) {
  // An orange disc with a white ring and a white "V".
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 0);
  const float s = static_cast<float>(size);
  const std::vector<Stroke> ring = {{arc({0.5f, 0.5f}, 0.36f, 0.0f, 360.0f, 48), 0.06f}};
  const std::vector<Stroke> vee = {{{{0.32f, 0.34f}, {0.5f, 0.70f}, {0.68f, 0.34f}}, 0.11f}};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Point p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      float dx = p.x - s * 0.5f, dy = p.y - s * 0.5f;
      // Radius of the disc is 0.47 of the size, about 15 pixels for a size of 32, with the same
      // one-pixel fade at the rim. It goes into alpha alone; the colours are not multiplied by it.
      float disc = std::clamp(s * 0.47f + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      float white = std::max(coverage(ring, p, s), coverage(vee, p, s));
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      // Blends from the disc's colour to white: red is 229 at white = 0, 242 at 0.5 and 255 at 1.
      px[0] = static_cast<std::uint8_t>(std::lround(229 + (255 - 229) * white));
      px[1] = static_cast<std::uint8_t>(std::lround(66 + (255 - 66) * white));
      px[2] = static_cast<std::uint8_t>(std::lround(28 + (255 - 28) * white));
      px[3] = static_cast<std::uint8_t>(std::lround(255 * disc));
    }
  return rgba;
}

}  // namespace velka::ui
