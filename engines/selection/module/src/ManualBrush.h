// The manual brush: hard-edged discs along the cursor's path, painted into
// a 1-byte mask (255 adds to the selection, 0 removes from it).
#pragma once

#include <cstdint>

#include "SelectData.h"

namespace selkit {

class CManualBrush {
 public:
  CManualBrush() = default;
  virtual ~CManualBrush() = default;

  // Remembers the mask to paint (it stays the caller's) and starts with no
  // last point. E_POINTER (printed) without pixels.
  HRESULT Initialize(const tagSelectData& mask);
  // Forgets the mask and the last point; S_OK.
  HRESULT Uninitialize();
  // Copies the brush's mask into `output` when that is another array, then
  // paints a disc of nRadius at (nX, nY) into `output`, preceded, within a
  // stroke, by discs spaced 0.35 radius apart from the last point. A move
  // under a quarter radius paints nothing and keeps the last point.
  // E_POINTER (printed) without the brush's or the output's pixels. A
  // radius of 0 or less paints nothing and moves the last point.
  HRESULT UpdateStroke(int nX, int nY, int nRadius, bool bNewStroke, bool bForeground, const tagSelectData& output);
  // Sets to `value` every pixel of the mask strictly within nRadius of
  // (cx, cy); the disc is clipped to the mask.
  static void m_fnFillStroke(int cx, int cy, int nRadius, unsigned char value, const tagSelectData& mask);

  // The owner frees or replaces the array the brush paints: the brush lets
  // go of it, so that a stroke is refused instead of writing freed memory.
  void DetachMask() { m_bufferData = tagSelectData(); }
  const tagSelectData& Mask() const { return m_bufferData; }
  int32_t LastX() const { return m_nLastX; }
  int32_t LastY() const { return m_nLastY; }

 private:
  tagSelectData m_bufferData;
  int32_t m_nLastX = -1;
  int32_t m_nLastY = -1;
};

}  // namespace selkit
