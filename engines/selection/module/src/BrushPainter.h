// This module's form of the soft brush mask painter: round stamps with a
// hard core and a feathered edge, painted into (or erased from) a 1- or
// 2-byte mask, optionally weighed by how close the image's colour is to the
// stamp's reference colour. The records, the stamp store and its reference
// colours, the feather mapping and the colour test are the local
// adjustments' own (retouch/effect/masks); the stamp pattern and its blend
// below are this module's forms, which differ from the local adjustments'
// in their core, fall-off and blend.
#pragma once

#include <cstdint>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "imaging/brush/BrushAdjustment.h"
#include "imaging/brush/BrushInfoContainer.h"

namespace selkit {

using ::BrushInfo;
using ::BrushPointFSetting;
using ::CBrushInfoContainer;
using ::tBrushSetting;

// An image the auto mask reads: the buffer record, then rows reached
// through ppRows when bUseRows is set.
struct BrushBufData : tagBufferData {
  BYTE** ppRows = nullptr;
  bool bUseRows = false;
};

// The stamp store: the local adjustments' maps and pending list, with this
// module's spreading of points into stamps and their reference colours.
class CModuleBrushInfoContainer : public CBrushInfoContainer {
 public:
  // A point that starts a stroke becomes a stamp; any other is spread from
  // the brush's last position every half inner radius (nothing for a move
  // shorter than that). Each stamp gets its reference colour; stamps that
  // cannot reach the image are not kept (a script's far point would store
  // one every half radius along the whole way), the stroke still going on
  // from the last of the way.
  HRESULT AddPoint(const BrushPointFSetting& point, const BrushBufData& image);
  // AddPoint for every pending point; the pending list is emptied.
  HRESULT AddPoints(const BrushBufData& image);
};

class CBrushAdjustment {
 public:
  // Paints the brush's stamps from its start index into the output, whose
  // pixel (0, 0) is image pixel (nOffsetX, nOffsetY), and writes the painted
  // rectangle (the whole output with bWhole) into its rectROI; the brush's
  // new-points flag is cleared. E_POINTER (printed) without a brush.
  HRESULT GetMask(BrushInfo* pBrushInfo, const BrushBufData& image, int nOffsetX, int nOffsetY,
                  tagBufferData& output, bool bInverse, bool bWhole);
  // Builds the stamp pattern of half size nHalf: (2·nHalf + 1)² values of
  // one byte (GRAY8) or two, each the feather table's entry for the linear
  // fall-off from the centre (a hard core when dFeather < 0.5, a 65 %
  // shoulder at the inner radius when dFeather > 1). The pattern of the
  // same inner, outer and flow is kept. E_INVALIDARG for a radius of 0 or
  // less, a half size below 1 or a flow outside 0 ... 100; E_OUTOFMEMORY for
  // a pattern past 2^31 bytes or one that cannot be had (pattern invalid).
  HRESULT m_fnCreateStrokePattern(int nInner, int nOuter, int nFlow, int nHalf, PIXEL_FORMAT eFormat,
                                  double dFeather);
  // Blends the pattern centred at (cx, cy) into the mask (values up to its
  // nChannelBoundary R): painting gives Q + ((R + 1)/2 + w·(R − Q))/R,
  // erasing ((R + 1)/2 + w·(R − Q))/R, for pattern value Q (weighed by the
  // auto mask's factor) over mask value w. A point paints when bErase
  // equals bInverse. E_POINTER (printed) without a pattern or mask pixels;
  // E_INVALIDARG for a square wholly off the mask or a boundary of 0.
  HRESULT m_fnDrawPoint(tagBufferData& mask, const BrushPointFSetting& point, const BrushBufData& image, int cx,
                        int cy, bool bInverse);
  // The reference colour at (x, y): the pixel's first three channels (8-bit
  // for ARGB32, 16-bit otherwise; a grey pixel's one channel three times)
  // taken as blue, green, red, as hue, saturation and value; black outside
  // the image. nColorType 2 (neutral) when saturation or value is at most
  // 4896, else 1 (skin) for hue <= 5000 or >= 33000 with saturation <=
  // 22195 and value <= 32640, else 0. E_POINTER (printed) without a colour
  // record.
  static HRESULT m_fnGetCenterPoint(const BrushBufData& image, int x, int y, unsigned short* CenterColor,
                                    int& nColorType);
  // The pattern's value at (row, column) of its square.
  int PatternValue(int64_t nRow, int64_t nColumn) const;
  // The feather table's entry for linear value v (0 ... peak).
  int FeatherValue(int v) const { return m_Feather.m_FeatherTable[size_t(v)]; }

  int m_nPatternSize = 0;  // 2·half + 1
  int m_nPatternHalf = 0;
  std::vector<unsigned char> m_pStrokePattern;
  int m_nPatternBytes = 0;
  int m_nInner = 0, m_nOuter = 0, m_nFlow = -1;
  bool m_bPatternValid = false;
  double m_dFeather = -1.0;
  int m_nPeak = -1;

 private:
  ::CBrushAdjustment m_Feather;  // its feather mapping table and colour test
};

// The painter of one image's brush masks.
class CBrush {
 public:
  virtual ~CBrush() = default;
  // Keeps the image description and the inverse flag; S_OK.
  HRESULT Initialize(const BrushBufData& image, bool bInverse);
  // Both empty the pending points and both maps; S_OK.
  HRESULT Uninitialize();
  HRESULT ClearBrushInfo();
  // Queues the point; its mask's setting becomes (inverse flag, no info mask).
  HRESULT AddPoint(const BrushPointFSetting& point);
  // Spreads the queued points into stamps and paints mask nMaskID's new
  // stamps into the output; every brush's start index moves to its end.
  // E_INVALIDARG (printed) for a mask id without a setting.
  HRESULT GetMask(int nMaskID, tagBufferData& output);

  bool m_bInverse = false;
  BrushBufData m_Image;
  CModuleBrushInfoContainer m_BrushInfoContainer;
  CBrushAdjustment m_BrushAdjustment;
};

}  // namespace selkit
