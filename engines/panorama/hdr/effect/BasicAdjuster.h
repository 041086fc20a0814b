// The HDR code's curve-to-table adjusters: the shared adjuster
// (imaging/tone/CurveTableAdjuster.h) in this engine's form, with a
// four-thread pool of its own on which the hue-preserving pass runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "panorama/hdr/effect/CurveStrategy.h"
#include "panorama/hdr/effect/MappingStrategy.h"
#include "panorama/hdr/HdrThreadPool.h"
#include "platform/VxRect.h"
#include "platform/VxResult.h"
#include "imaging/tone/CurveTableAdjuster.h"

namespace panorama {

using ::eCurveMode;

// This engine's answers where the families differ: only the plain RGB and
// RGB-detail strategies (NewMappingStrategy), the table given as the
// strategy's saturation tables too, E_POINTER from SetPivotPoint without a
// table, and the plain and weighted passes on the calling thread by the
// source's layout.
AdjusterForm HdrAdjusterForm();

class CBasicAdjuster : public ::CBasicAdjuster {
 public:
  // A 65536-entry identity table of its own, boundary 65535.
  CBasicAdjuster(int eCurve, int eMapping) : ::CBasicAdjuster(eCurve, eMapping, HdrAdjusterForm()) {}
  // Over a caller's table of nCount entries (boundary nCount - 1), set to
  // the identity and never freed here; no table for a count below 1 or a
  // null pointer.
  CBasicAdjuster(int* pnTable, int nCount, int eCurve, int eMapping)
      : ::CBasicAdjuster(pnTable, nCount, eCurve, eMapping, HdrAdjusterForm()) {}

  HdrThreadPool& ThreadPool() { return m_threadPool; }

 protected:
  HdrThreadPool m_threadPool;
};

class CRGBColorAdjuster : public CBasicAdjuster {
 public:
  explicit CRGBColorAdjuster(int eCurve) : CBasicAdjuster(eCurve, RGB_STRATEGY) {}

  // Every pixel through DoMappingAvoidHueShift_Fast, one interleaved copy
  // per pool thread; the table must be loaded (InitMappingStrategy).
  HRESULT ApplyMappingAvoidHueShift(const tagPixelBuffer& source, tagPixelBuffer& destination);
  // Loads the table into the strategy; measures nothing, changes no pixel.
  HRESULT ApplyMappingAvoidHueShift_PSNR(const tagPixelBuffer& source);
};

class CRGBDetailColorAdjuster : public CBasicAdjuster {
 public:
  explicit CRGBDetailColorAdjuster(int eCurve) : CBasicAdjuster(eCurve, RGB_DETAIL_STRATEGY) {}

  using CBasicAdjuster::ApplyMapping;
  // DoMappingWeightAndSaturationEx on every pixel with the gain
  // mask / boundary * 0.125 * dAmount, on the calling thread.
  HRESULT ApplyMapping(const tagPixelBuffer& source, tagPixelBuffer& destination, double dAmount, double dUnused,
                       const tagPixelBuffer& mask) const;
};

// A unit of the pool that walks two buffers of Sample, pixel by pixel:
// copy k of n visits pixels k, k + n, k + 2n ... in raster order, crossing
// row ends. m_nSrcIndex, m_nDstIndex and m_nStep are in samples.
template <class Strategy, class Sample>
class BufferThreadProc : public ThreadProc {
 public:
  BufferThreadProc(const Strategy* pStrategy, const Sample* pSrc, Sample* pDst, int nChannels, int nSrcStride,
                   int nDstStride, int nWidth, int nHeight, RECT rcRegion)
      : m_pStrategy(pStrategy),
        pSrc(pSrc),
        pDst(pDst),
        m_nChannels(nChannels),
        m_nSrcStride(nSrcStride),
        m_nDstStride(nDstStride),
        m_nWidth(nWidth),
        m_nHeight(nHeight),
        m_rcRegion(rcRegion),
        m_nStep(nChannels) {}

  HRESULT Exec() override;
  virtual HRESULT m_fnProcess(const Sample* pSrcPixel, Sample* pDstPixel, int nX, int nY) = 0;

 protected:
  bool HasRegion() const { return m_rcRegion.left < m_rcRegion.right && m_rcRegion.top < m_rcRegion.bottom; }

  const Strategy* m_pStrategy;
  const Sample* pSrc;
  Sample* pDst;
  void* m_pSpare = nullptr;
  int m_nChannels;
  int m_nSrcStride;
  int m_nDstStride;
  int m_nWidth;
  int m_nHeight;
  RECT m_rcRegion;
  int64_t m_nSrcIndex = 0;
  int64_t m_nDstIndex = 0;
  int64_t m_nStep;
};

// The hue-preserving pass's unit over a source and a destination buffer.
class Accelerator_DoMappingAvoidHueShift_Fast : public BufferThreadProc<CMappingStrategy, unsigned short> {
 public:
  Accelerator_DoMappingAvoidHueShift_Fast(const CMappingStrategy* pStrategy, const tagPixelBuffer& source,
                                          tagPixelBuffer& destination);

  // Null, with DuplicateFailed() true from then on, when the copy cannot be
  // allocated: the pass then fails rather than leave pixels unmapped.
  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override;
  HRESULT m_fnProcess(const unsigned short* pSrcPixel, unsigned short* pDstPixel, int nX, int nY) override;
  bool DuplicateFailed() const { return m_bDuplicateFailed.load(); }

 private:
  const tagPixelBuffer* m_pSource;
  tagPixelBuffer* m_pDestination;
  std::atomic<bool> m_bDuplicateFailed{false};
};

}  // namespace panorama
