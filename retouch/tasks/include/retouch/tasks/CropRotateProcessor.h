// The crop-and-rotate task: the one processor that changes the image's
// geometry. The pipeline asks it for the output size, moves later regions
// into the crop's frame with it, and calls its Process entry points directly
// in the tail of a render.
#pragma once

#include "retouch/tasks/ProcessorKinds.h"

class CCropRotate;

class CSetCropRotate : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override;
  int IsSupportInPlace() override;
  COLOR_SPACE GetInputColorSpace() override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override;
  HRESULT GetOutputSize(const CBaseTaskInfo* pTaskInfo, int& nWidth, int& nHeight, int& nStride) override;
  HRESULT UpdateSrcROI(const CBaseTaskInfo* pTaskInfo, const tagROI& roiRegion, tagVxRECT& rect) override;
  // The whole buffers, whatever the rectangle.
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                 BaseTaskData* pTaskData, tagPixelBuffer& input, tagPixelBuffer& output,
                 double* pdExeTime) override;

  HRESULT ProcessPixelBuffer(const tagPixelBuffer& pixelBufferIn, const CBaseTaskInfo* pTaskInfo,
                             tagPixelBuffer& pixelBufferOut);
  HRESULT ProcessPixelBufferChunk(const tagBufferDataChunk& bufferDataChunkIn, const CBaseTaskInfo* pTaskInfo,
                                  tagBufferDataChunk& bufferDataChunkOut);
  HRESULT ProcessPixelBufferChunk(const tagBufferDataChunk& bufferDataChunkIn, const CBaseTaskInfo* pTaskInfo,
                                  tagPixelBuffer& pixelBufferOut);
  HRESULT ProcessBufferDataChunk(const tagBufferDataChunk& bufferDataChunkIn, const CBaseTaskInfo* pTaskInfo,
                                 tagBufferDataChunk& bufferDataChunkOut);
  HRESULT ProcessBufferDataChunk(const tagBufferDataChunk& bufferDataChunkIn, const CBaseTaskInfo* pTaskInfo,
                                 tagBufferData& bufferDataOut);
  HRESULT ProcessBufferData(const tagBufferData& bufferDataIn, const CBaseTaskInfo* pTaskInfo,
                            tagBufferData& bufferDataOut);

  CCropRotate* m_pProcessor = nullptr;  // not owned

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

class CTaskProcessorFactory;
class CBaseCropSetting;
class CCropRotateSetting;

// A crop-and-rotate setting of version and rectangle of any crop record.
CCropRotateSetting CropRotateCopy(const CBaseCropSetting& crop);

// The crop processor of the factory, with the crop narrowed to a region that
// has both sizes (the region is in the source, the rectangle is where the
// input lies in it); null when there is none.
CSetCropRotate* NarrowedCropProcessor(CTaskProcessorFactory& factory, const tagROI& roi, const tagVxRECT& rect,
                                      CCropRotateSetting& crop);
