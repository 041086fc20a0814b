// The work items of the whole-buffer working-space conversions: each
// converts its piece of the buffer in place through one region kernel of the
// working-space context. The kinds that convert to the working space carry
// a pointer to the maximum output value as their parameter.
#pragma once

#include "imaging/exec/ROIBufferThreadProc.h"
#include "imaging/common/ROMMRGBColorContext.h"

using ToSRGBKernel = HRESULT (CROMMRGBColorContext::*)(PIXEL*, tagVxRECT, int, int) const;
using ToWorkingSpaceKernel = HRESULT (CROMMRGBColorContext::*)(PIXEL*, int, tagVxRECT, int, int) const;

// The kernel is a template argument, so each alias below is its own class with the conversion
// fixed at compile time. No object has to carry or check a kernel pointer.
template <ToSRGBKernel Kernel>
class ROMMRGBToSRGBAccelerator
    : public vxretouch::ROIBufferAccelerator<ROMMRGBToSRGBAccelerator<Kernel>, CROMMRGBColorContext, PIXEL, PIXEL> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<ROMMRGBToSRGBAccelerator<Kernel>, CROMMRGBColorContext, PIXEL, PIXEL>;
  using Base::Base;
  using Base::m_pAlgorithm;

  // The source pointer is ignored because the conversion is in place: the kernel reads and writes
  // through pDst alone.
  HRESULT m_fnProcess(const PIXEL*, PIXEL* pDst) override {
    _ChkPtrRtn_(m_pAlgorithm);
    // The rectangle, stride and step come from the base and limit the kernel to this item's piece.
    // They need this-> because the base depends on the template argument.
    return (m_pAlgorithm->*Kernel)(pDst, this->m_rectDstPart, this->m_nDstStride, this->m_nDstStep);
  }
};

// The extra int in this kernel type is the maximum output value. ToWorkingSpaceRows passes 65535
// for it when it calls the same kernels directly.
template <ToWorkingSpaceKernel Kernel>
class SRGBToROMMRGBAccelerator
    : public vxretouch::ROIBufferAccelerator<SRGBToROMMRGBAccelerator<Kernel>, CROMMRGBColorContext, PIXEL, PIXEL> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<SRGBToROMMRGBAccelerator<Kernel>, CROMMRGBColorContext, PIXEL, PIXEL>;
  using Base::Base;
  using Base::m_pAlgorithm;
  using Base::m_pParam;

  HRESULT m_fnProcess(const PIXEL*, PIXEL* pDst) override {
    _ChkPtrRtn_(m_pAlgorithm);
    // The parameter is dereferenced as an int just below, so it must point to an int that stays
    // alive until the item has run.
    _ChkPtrRtn_(m_pParam);
    return (m_pAlgorithm->*Kernel)(pDst, *static_cast<const int*>(m_pParam), this->m_rectDstPart,
                                   this->m_nDstStride, this->m_nDstStep);
  }
};

using AcceleratorFastProPhotoRGBtoSRGB =
    ROMMRGBToSRGBAccelerator<&CROMMRGBColorContext::FastProPhotoRGBtoSRGB_Accelerator_ROIProc>;
using AcceleratorFastProPhotoRGBtoSRGB64 =
    ROMMRGBToSRGBAccelerator<&CROMMRGBColorContext::FastProPhotoRGBtoSRGB64_Accelerator_ROIProc>;
using AcceleratorFastProPhotoRGBtoSRGB_SSE41 =
    ROMMRGBToSRGBAccelerator<&CROMMRGBColorContext::FastProPhotoRGBtoSRGB_SSE41_Accelerator_ROIProc>;
using AcceleratorFastSRGBtoProPhotoRGB =
    SRGBToROMMRGBAccelerator<&CROMMRGBColorContext::FastSRGBtoProPhotoRGB_Accelerator_ROIProc>;
using AcceleratorFastSRGB64toProPhotoRGB =
    SRGBToROMMRGBAccelerator<&CROMMRGBColorContext::FastSRGB64toProPhotoRGB_Accelerator_ROIProc>;
using AcceleratorFastSRGBtoProPhotoRGB_SSE41 =
    SRGBToROMMRGBAccelerator<&CROMMRGBColorContext::FastSRGBtoProPhotoRGB_SSE41_Accelerator_ROIProc>;
