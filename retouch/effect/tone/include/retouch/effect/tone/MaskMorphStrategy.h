// Growing (dilating) and shrinking (eroding) an 8-bit mask by a radius with
// a disc-shaped element, optionally only inside a rectangle.
#pragma once

#include "platform/ImagePrimitives.h"
#include "imaging/common/RegionRect.h"
#include "platform/VxResult.h"

// Resizes a mask by a signed radius: the base class offers DilateErode as the entry point and
// leaves the pixel work to two pure virtual hooks. CMaskMorphStrategy implements the hooks with
// IPP types, going through a padded or clipped working buffer and a structuring element. That
// element is a member, not a local, so calls on one object share it.
class CMorphStrategy {
 public:
  virtual ~CMorphStrategy() = default;
  // nRadius > 0 dilates, < 0 erodes by -nRadius, 0 is E_INVALIDARG. Source
  // and destination share width, height and stride and may be one buffer.
  virtual HRESULT DilateErode(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth, int nImgHeight,
                              int nImgStride, int nRadius, const tagVxRECT& rect);
  // The hooks report IppStatus, where negative is an error and positive a warning, while
  // DilateErode reports HRESULT, so a code can't be handed on unconverted as if the two were one
  // scale.
  virtual IppStatus m_fnDilate(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth, int nImgHeight,
                               int nImgStride, int nRadius, const tagVxRECT& rect) = 0;
  virtual IppStatus m_fnErode(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth, int nImgHeight,
                              int nImgStride, int nRadius, const tagVxRECT& rect) = 0;
};

class CMaskMorphStrategy : public CMorphStrategy {
 public:
  CMaskMorphStrategy() = default;
  ~CMaskMorphStrategy() override { m_fnReleaseMask(); }
  // The object owns m_pMask through a raw pointer and releases it in its destructor; a member-wise
  // copy would release the same element twice. Deleting the copies also leaves no implicit move.
  CMaskMorphStrategy(const CMaskMorphStrategy&) = delete;
  CMaskMorphStrategy& operator=(const CMaskMorphStrategy&) = delete;

  IppStatus m_fnDilate(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth, int nImgHeight,
                       int nImgStride, int nRadius, const tagVxRECT& rect) override;
  IppStatus m_fnErode(const unsigned char* pInput, unsigned char* pOutput, int nImgWidth, int nImgHeight,
                      int nImgStride, int nRadius, const tagVxRECT& rect) override;

  HRESULT m_fnGenerateMask(int nRadius);
  HRESULT m_fnSetInBuffer(Ipp8u* pBuffer, const unsigned char* pInput, int nImgWidth, int nImgHeight, int nImgStride,
                          int nBufferStride, int nRadius);
  HRESULT m_fnSetOutBuffer(unsigned char* pOutput, const Ipp8u* pBuffer, int nImgWidth, int nImgHeight,
                           int nImgStride, int nBufferStride, int nRadius);
  HRESULT m_fnGetROIBuffer(Ipp8u*& pROI, IppiSize& szROI, Ipp8u* pBuffer, int nBufferStride, int nRadius,
                           const tagVxRECT& rect, int nImgWidth, int nImgHeight);
  HRESULT m_fnReleaseMask();

  // Null, with zero size, step and anchor, until an element exists; these four fields describe one
  // element and have to change together.
  Ipp8u* m_pMask = nullptr;
  IppiSize m_szMask{0, 0};
  int m_nMaskStep = 0;
  IppiPoint m_ptAnchor{0, 0};

 private:
  IppStatus Run(bool bDilate, const unsigned char* pInput, unsigned char* pOutput, int nImgWidth, int nImgHeight,
                int nImgStride, int nRadius, const tagVxRECT& rect);
};
