// Processors that read the rendered pixels and hand something out of the
// pipeline instead of changing the image: the histograms and the final
// conversion of the working buffer into the caller's output buffer.
#pragma once

#include "ProcessorKinds.h"

class CHistogram;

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

// 16-bit four-channel rows into 8-bit rows of four (ARGB) or three (RGB)
// bytes; srcStride in values, dstStride in bytes. The pair (65535, 255)
// scales down by 1/256, (255, 65535) up by 256, any other pair keeps the low
// byte; colour bytes are then limited to dstMax.
HRESULT ARGB_Transform(int nWidth, int nHeight, int nSrcStride, int nSrcMax, const PIXEL* pSrc, int nDstWidth,
                       int nDstHeight, int nDstStride, int nDstMax, BYTE* pDst);
HRESULT RGB_Transform(int nWidth, int nHeight, int nSrcStride, int nSrcMax, const PIXEL* pSrc, int nDstWidth,
                      int nDstHeight, int nDstStride, int nDstMax, BYTE* pDst);
