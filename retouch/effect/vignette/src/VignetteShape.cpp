/*
 * Rasterises an ellipse or a rounded rectangle into an 8-bit canvas by fading the covered pixels
 * towards 0. The two entry points describe the shape as a VignettePath; FillPath then asks SpanAt
 * for the path's extent on several lines per row and turns the spans into coverage.
 */
#include "retouch/effect/vignette/VignetteShape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Sub-rows per pixel row; across a row the coverage is exact.
constexpr int kSubRows = 4;

// The horizontal extent of the path at height y, or false when the line
// misses it.
bool SpanAt(const VignettePath& p, double y, double& x0, double& x1) {
  const VignetteShape& r = p.rect;
  if (y < r.y || y > r.y + r.h || r.w <= 0 || r.h <= 0) return false;
  if (p.bEllipse) {
    // dy is the distance from the centre in half-heights; at 1 the span shrinks to nothing.
    const double b = r.h / 2.0, dy = (y - (r.y + b)) / b;
    if (std::fabs(dy) >= 1) return false;
    const double half = r.w / 2.0 * std::sqrt(1 - dy * dy);
    x0 = r.x + r.w / 2.0 - half, x1 = r.x + r.w / 2.0 + half;
    return true;
  }
  double inset = 0;
  const double rx = std::min<double>(p.ovalWidth, r.w / 2.0), ry = std::min<double>(p.ovalHeight, r.h / 2.0);
  if (rx > 0 && ry > 0) {
    // Positive only within a corner's height. With both radii 10 and y 5 into the corner, k is 0.5
    // and the inset about 1.34.
    const double into = std::max(r.y + ry - y, y - (r.y + r.h - ry));
    if (into > 0) {
      const double k = std::min(into / ry, 1.0);
      inset = rx * (1 - std::sqrt(1 - k * k));
    }
  }
  x0 = r.x + inset, x1 = r.x + r.w - inset;
  return x1 > x0;
}

}  // namespace

void addRoundedRectToPath(VignettePath& path, const VignetteShape& rect, float ovalWidth, float ovalHeight) {
  path.rect = rect;
  path.bEllipse = false;
  // One zero radius squares off the corners entirely.
  const bool bBare = ovalWidth == 0 || ovalHeight == 0;
  path.ovalWidth = bBare ? 0 : ovalWidth;
  path.ovalHeight = bBare ? 0 : ovalHeight;
}

void FillPath(VignetteCanvas& canvas, const VignettePath& path) {
  std::vector<float> cover;
  cover.assign(static_cast<size_t>(std::max(canvas.nWidth, 0)), 0.0f);
  for (int row = 0; row < canvas.nHeight; ++row) {
    std::fill(cover.begin(), cover.end(), 0.0f);
    bool any = false;
    // Path y grows upwards while rows are stored top first, so row 0 gets the highest y.
    const double bottom = canvas.nHeight - 1 - row;
    for (int j = 0; j < kSubRows; ++j) {
      double x0, x1;
      if (!SpanAt(path, bottom + (j + 0.5) / kSubRows, x0, x1)) continue;
      any = true;
      const int c0 = std::max(0, static_cast<int>(std::floor(x0)));
      const int c1 = std::min(canvas.nWidth - 1, static_cast<int>(std::floor(x1)));
      // A span from 2.25 to 4.5 adds 0.75, 1 and 0.5 of a sub-row to columns 2, 3 and 4.
      for (int c = c0; c <= c1; ++c)
        cover[c] += static_cast<float>((std::min<double>(c + 1, x1) - std::max<double>(c, x0)) / kSubRows);
    }
    if (!any) continue;
    unsigned char* line = canvas.pBuffer + static_cast<size_t>(row) * canvas.nStride;
    for (int c = 0; c < canvas.nWidth; ++c) {
      if (cover[c] <= 0) continue;
      // Summed float shares can pass 1 slightly; the cap stops keep from going negative.
      const float keep = 1.0f - std::min(cover[c], 1.0f);
      line[c] = static_cast<unsigned char>(line[c] * keep + 0.5f);
    }
  }
}

void fillRoundedRect(VignetteCanvas& canvas, const VignetteShape& rect, float ovalWidth, float ovalHeight) {
  VignettePath path;
  addRoundedRectToPath(path, rect, ovalWidth, ovalHeight);
  FillPath(canvas, path);
}

void FillEllipse(VignetteCanvas& canvas, const VignetteShape& rect) {
  VignettePath path;
  path.rect = rect;
  path.bEllipse = true;
  FillPath(canvas, path);
}
