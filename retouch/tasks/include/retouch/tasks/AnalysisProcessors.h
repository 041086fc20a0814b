// Processors that read the rendered pixels and hand something out of the
// pipeline instead of changing the image: the histograms and the final
// conversion of the working buffer into the caller's output buffer.
#pragma once

#include "retouch/tasks/ProcessorKinds.h"
#include "imaging/common/RetouchAssert.h"

class CHistogram;
class CImageCacheManager;

// The five histogram getters, over the image analyser's histogram engine.
class CGetHistogram : public CAnalyzeTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override;
  COLOR_SPACE GetInputColorSpace() override;

  CHistogram* m_pProcessor = nullptr;  // not owned

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// Writes a block of the working buffer into the caller's memory, in the
// output setting's colour space and pixel format.
class CGetOutputBuffer : public CAnalyzeTaskProcessor {
 public:
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                 double* pdExeTime) override;

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// Hands the lens-correction setting of the current run to the image's
// correction handler, which keeps brush points, gradients and selections on
// the corrected picture. Written over the handler and its setting type:
// CInternalLensCorrect is LensCorrectTwin<CCorrectionHandler,
// CLensCorrectSetting>, registered with the correction family.
template <class Handler, class Setting>
class LensCorrectTwin : public CLinkedAnalysisProcessor {
 protected:
  HRESULT m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer&,
                          BaseTaskData**) override {
    static const char kSignature[] =
        "HRESULT CInternalLensCorrect::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo*, const "
        "tagPixelBuffer&, BaseTaskData**)";
    DebugMsg("INTERFACE: %s%s", kSignature, "() entry");
    const Setting* pLensSetting = nullptr;
    const HRESULT hr = CheckedTask(pTaskInfo, pLensSetting);
    if (hr < 0) return hr;
    static_cast<Handler*>(m_pLinkOutputData)->UpdateLensCorrectionSetting(*pLensSetting);
    DebugMsg("INTERFACE: %s%s", kSignature, "() end");
    return S_OK;
  }
};

// The white-balance dropper: the temperature and tint that would make the
// picked colour neutral. Called directly by the image's dropper query, never
// per block. Written over the colour-temperature effect of its version:
// CGetDropTemperature is DropTemperatureReader<CColorTemperature> and
// CGetDropTemperature4 DropTemperatureReader<CColorTemperature4>, registered
// with the white-balance family; the query reaches either through the
// untyped base.
class CDropTemperatureProcessor : public CAnalyzeTaskProcessor {
 public:
  virtual HRESULT GetDropColorTemperature(double dDropperRGB[3], double dWhitePointTemperature,
                                          double dWhitePointTint, double& dTemperature, double& dTint,
                                          int nChannelBoundary, COLOR_SPACE eColorSpace) = 0;
};

template <class Effect>
class DropTemperatureReader : public CDropTemperatureProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<Effect*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  HRESULT GetDropColorTemperature(double dDropperRGB[3], double dWhitePointTemperature, double dWhitePointTint,
                                  double& dTemperature, double& dTint, int nChannelBoundary,
                                  COLOR_SPACE eColorSpace) override {
    _ChkPtrRtn_(m_pProcessor);
    if (eColorSpace == ROMMRGB_SPACE) {
      const HRESULT hr = m_pProcessor->GetDropperWhiteBalanceProPhotoRGB(dDropperRGB, dWhitePointTemperature,
                                                                         dWhitePointTint, dTemperature, dTint, 65535);
      if (hr < 0)
        DebugMsg(
            "[Assert] m_pProcessor->GetDropperWhiteBalanceProPhotoRGB(dDropperRGB, dWhitePointTemperature, "
            "dWhitePointTint, dTemperature, dTint, 65535) , Error! hr=%x",
            static_cast<unsigned>(hr));
      return hr;
    }
    const HRESULT hr = m_pProcessor->GetDropperWhiteBalance(dDropperRGB, dTemperature, dTint, nChannelBoundary);
    if (hr < 0)
      DebugMsg(
          "[Assert] m_pProcessor->GetDropperWhiteBalance(dDropperRGB, dTemperature, dTint, nChannelBoundary) , "
          "Error! hr=%x",
          static_cast<unsigned>(hr));
    return hr;
  }

  Effect* m_pProcessor = nullptr;  // not owned
};

// 16-bit four-channel rows into 8-bit rows of four (ARGB) or three (RGB)
// bytes; srcStride in values, dstStride in bytes. The pair (65535, 255)
// scales down by 1/256, (255, 65535) up by 256, any other pair keeps the low
// byte; colour bytes are then limited to dstMax.
HRESULT ARGB_Transform(int nWidth, int nHeight, int nSrcStride, int nSrcMax, const PIXEL* pSrc, int nDstWidth,
                       int nDstHeight, int nDstStride, int nDstMax, BYTE* pDst);
HRESULT RGB_Transform(int nWidth, int nHeight, int nSrcStride, int nSrcMax, const PIXEL* pSrc, int nDstWidth,
                      int nDstHeight, int nDstStride, int nDstMax, BYTE* pDst);
