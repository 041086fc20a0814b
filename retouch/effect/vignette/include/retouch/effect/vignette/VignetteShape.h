// The drawing surface of the vignette: an 8-bit grey canvas with its origin
// at the bottom left, on which a shape is filled anti-aliased in black.
#pragma once

#include <cstddef>

// The laid-out area's scale to its drawn mask: 2 when both sides are at
// least 150 pixels, else 1.
inline int VignetteMaskScale(int nWidth, int nHeight) { return nWidth < 150 || nHeight < 150 ? 1 : 2; }

struct VignetteCanvas {
  unsigned char* pBuffer = nullptr;  // row 0 is the top row of the picture
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
};

// A rectangle in canvas units, y counted upwards from the bottom edge.
struct VignetteShape {
  float x = 0, y = 0, w = 0, h = 0;
};

// A closed outline: the rectangle with quarter-ellipse corners of radii
// ovalWidth x ovalHeight, or the bare rectangle when either radius is 0.
struct VignettePath {
  VignetteShape rect;
  float ovalWidth = 0;
  float ovalHeight = 0;
  bool bEllipse = false;
};

void addRoundedRectToPath(VignettePath& path, const VignetteShape& rect, float ovalWidth, float ovalHeight);
// Fills the path with black: each pixel keeps (1 - covered fraction) of its value.
void FillPath(VignetteCanvas& canvas, const VignettePath& path);
void fillRoundedRect(VignetteCanvas& canvas, const VignetteShape& rect, float ovalWidth, float ovalHeight);
void FillEllipse(VignetteCanvas& canvas, const VignetteShape& rect);
