// The painter of brush masks: draws a brush's pending stamps into the mask of
// one block. A stamp is a round pattern with a hard core and a Gaussian
// fall-off to its radius, optionally weighed by how close the image's colour
// is to the stamp's reference colour; painting adds coverage (the union of
// the two), erasing scales it down. The pipeline keeps one painter per
// concurrently processed block, so the pattern cache needs no lock.
//
// Memory and time follow the mask, not the values: a stamp's pattern is
// kept only up to s_nMaxStoredSide pixels a side (larger stamps compute the
// same values where they meet the mask), and the stamps of a call are
// blended in batches, each batch one run over the mask's column blocks on
// the pool, with the render's cancel looked at between batches.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "imaging/brush/BrushInfoContainer.h"

// The record of a stamp's blend over the pattern's stripes.
struct tDrawPointParam {
  const PIXEL* pSrcPixel = nullptr;  // the block's pixels, B, G, R, A; may be null
  int nSrcStride = 0;                // elements
  int nSrcChannels = 4;
  int nMaxValue = 0;                 // the mask's full coverage M
  int nHalf = 0;                     // (M + 1) / 2
  int bPaint = 1;
  int nCenterX = 0;                  // stamp centre in block pixels
  int nCenterY = 0;
  int nMaskWidth = 0;
  int nMaskHeight = 0;
  const BrushPointFSetting* pPoint = nullptr;
};

class CBrushAdjustment : public CBaseEffect {
 public:
  CBrushAdjustment() = default;
  ~CBrushAdjustment() override = default;
  CBrushAdjustment(const CBrushAdjustment&) = delete;
  CBrushAdjustment& operator=(const CBrushAdjustment&) = delete;

  // Paints the brush's stamps from its start index into the mask, whose
  // pixel (0, 0) is image pixel (nLeft, nTop), and sets the mask's rectROI
  // to the changed area (the whole mask when bWhole). Clears the brush's
  // update flag. E_POINTER for a null brush; otherwise the result of the
  // call's last pattern build (S_OK when none was needed). Virtual so that
  // the mask preparation's tests can stand in for it.
  // A set pCancel stops the drawing between batches: the call then answers
  // E_FAIL and the mask holds only part of the stamps. A non-negative
  // nFirstStamp starts the painting there instead of at the start index:
  // a mask that already holds the stamps before it gets only the rest.
  virtual HRESULT GetMask(BrushInfo* pBrushInfo, const tagPixelBuffer& input, int nLeft, int nTop,
                          tagBufferData& mask, bool bInverse, bool bWhole,
                          const std::atomic<bool>* pCancel = nullptr, int nFirstStamp = -1);

  // Integer radii beyond this are held to it: a radius of 2^28 pixels
  // already covers any picture the codecs let in, and keeps every stamp
  // extent (2R + 1, centre +- R) within int.
  static constexpr int kMaxRadius = 1 << 28;
  // The largest side of a kept pattern (2 MiB of 16-bit values); a setting,
  // so that the tests can hold both ways to the same values.
  static int s_nMaxStoredSide;

  // The stamp's radius and feather band from the integer radii.
  static void m_fnGetStrokeRadiusFeather(int nInner, int nOuter, int& nRadius, double& dFeather);
  static bool CheckIntersectMask(int x, int y, int r, int nWidth, int nHeight);
  static void m_fnBrushPointToVxRECT(const BrushPointFSetting& point, tagVxRECT& rect) {
    CBrushInfoContainer::m_fnBrushPointToVxRECT(point, rect);
  }
  HRESULT m_fnCreateStrokePattern(int nInner, int nOuter, int nFlow, int nRadius, double dFeather,
                                  PIXEL_FORMAT eFormat);
  HRESULT m_fnUpdateFeatherAdjuster(double dFeather, int nMaxValue);
  HRESULT m_fnDrawPoint(tagBufferData& mask, const BrushPointFSetting& point, const tagPixelBuffer& input, int cx,
                        int cy, bool bInverse);
  // 1 inside (weight set), 0 outside, 3 for null pixels.
  static int m_fnAutoMaskHSV(const PIXEL* RGB, BrushPointFSetting point, double& dWeight);

  // The pattern's values over one stripe of its square.
  HRESULT ApplyStrokeValue_Accelerator_ROIProc(double dHardFraction, double dFeather, double dInnerRatio,
                                               int nMaxValue, const tagVxRECT& rcStripe) const;
  // One stamp's blend over a rectangle of the pattern's square.
  HRESULT DrawPoint_Accelerator_ROIProc(BYTE* pMask, int nMaskStride, const tDrawPointParam& param,
                                        const tagVxRECT& rcStripe) const;
  // The pattern's value at row i, column j of its square: the kept value,
  // or the same value computed when the pattern is not kept.
  int StrokeValue(int64_t i, int64_t j) const;

  int m_nStrokeSize = 0;    // S = 2R + 1
  int m_nStrokeRadius = 0;  // R
  std::vector<BYTE> m_StrokePattern;  // S x S values of m_nPatternBytes each, low byte first; empty when not kept
  bool m_bPatternBuilt = false;       // the fields below describe the current pattern
  double m_dHardFraction = 0.0, m_dStrokeFeather = 0.0, m_dInnerRatio = 0.0;
  int m_nPatternMax = 0;              // V
  int m_nPatternBytes = 0;
  int m_nPatternInner = 0, m_nPatternOuter = 0, m_nPatternFlow = 0;
  bool m_bPatternValid = false;
  std::vector<int> m_FeatherTable;  // fall-off of linear values 0..V
  double m_dFeather = 0.0;

 private:
  // Blends the stamps, in order, over the mask's column blocks on the pool.
  void m_fnDrawBatch(tagBufferData& mask, const std::vector<tDrawPointParam>& batch) const;
  // The stamps' blend inside columns [x0, x1) of the mask.
  void DrawBatchColumns(tagBufferData& mask, const std::vector<tDrawPointParam>& batch, int64_t x0,
                        int64_t x1) const;
};
