// A rectangular image region with a rotation angle. Right and bottom edges
// are exclusive (right = nLeft + nWidth); a region of four zeros means that no
// region is given and the consumer chooses one.
#pragma once

typedef struct tagROI {
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;
  float fAngle = 0.0f;   // degrees, any value; reduced into [0, 360) where used

  // The angle takes no part.
  bool operator==(const tagROI& o) const {
    return nLeft == o.nLeft && nTop == o.nTop && nWidth == o.nWidth && nHeight == o.nHeight;
  }
  bool operator!=(const tagROI& o) const { return !(*this == o); }
} ROI;

#ifndef SWIG
static_assert(sizeof(ROI) == 20, "four 32-bit integers and a float");
#endif
