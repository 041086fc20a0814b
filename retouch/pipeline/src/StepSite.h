// The image object as a family's front or tail step and a family's search
// see it.
#pragma once

#include "retouch/pipeline/Image.h"
#include "retouch/tasks/RenderSteps.h"

// Lets code written against ISearchSite work on one CImage: calls are forwarded to the wrapped
// image and no result is kept here, so an answer reflects the image at the time of the call. State
// handed out by non-const reference is the image's own, so a change made through it stays in the
// image.
class CImage::StepSite : public ISearchSite {
 public:
  explicit StepSite(CImage& image) : m_image(image) {}

  CFamilyStateStore& States() override { return m_image.m_FamilyStates; }
  // The image itself serves as the factory, and likewise as the task list and the conversions
  // below: three interfaces onto one object.
  CTaskProcessorFactory& Processors() override { return m_image; }
  IEffectProvider* Effects() override { return m_image.m_pEffectHandler; }
  IDataCacheAccess* Caches() override { return m_image.m_pDataCacheManager; }
  SelectionData* Selections() override { return m_image.GetSelections(); }
  bool IsVideoMode() const override { return m_image.m_bVideoMode; }
  bool IsChunk() const override { return m_image.m_bChunk; }
  const tagBufferData& Image() const override { return m_image.GetBufferData(); }
  const tagBufferDataChunk& ImageChunk() const override { return m_image.m_BufferDataChunk; }
  const tagBufferData& MasterImage() const override { return m_image.GetMasterBufferData(); }
  const tagBufferDataChunk& MasterImageChunk() const override { return m_image.m_MasterBufferDataChunk; }
  const ImageSourceInfo& Source() const override { return m_image.GetSourceInfo(); }
  int WorkingWidth() const override { return m_image.WorkingWidth(); }
  int WorkingHeight() const override { return m_image.WorkingHeight(); }
  signed char* BlurReloadFlag() override { return m_image.m_pReloadBlurSource; }
  std::set<int>& GeneratedObjects() override { return m_image.m_setWRDirtyIndex; }
  HRESULT RunTasks(tagPixelBuffer& buffer, TaskInfoList& tasks, ImageSourceInfo& sourceInfo) override {
    // The all-zero rectangle counts as empty, so the task loop neither clamps nor shrinks a
    // region; the 0 after it starts the list at its first task.
    return m_image.m_fnProcess(buffer, tagVxRECT{0, 0, 0, 0}, 0, tasks, sourceInfo);
  }

  CTaskManager& TaskList() override { return m_image; }
  CBufferControl& Conversions() override { return m_image; }
  const ImageSourceInfo& SourceUnwidened() const override { return m_image.m_SourceInfoOri; }
  bool Is360() const override { return m_image.m_Property.b360Mode; }
  int ExpandRadius() const override { return m_image.m_nExpandRadius; }
  HRESULT CreateBufferData(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                           tagBufferData& buffer) override {
    return m_image.m_fnCreateBufferData(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, buffer);
  }
  HRESULT CreatePixelBuffer(int nWidth, int nHeight, int nStride, int nColorDepth, int nChannelBoundary,
                            tagPixelBuffer& buffer) override {
    return m_image.m_fnCreatePixelBuffer(nWidth, nHeight, nStride, nColorDepth, nChannelBoundary, buffer);
  }
  HRESULT FilterDetectionTasks(DETECTION_KIND eKind, TaskInfoList& tasks) override {
    // Any kind other than red-eye takes the general filter.
    return eKind == DETECTION_KIND_REDEYE ? m_image.m_fnDetectRedeyeFilterTask(tasks)
                                          : m_image.m_fnDetectFilterTask(tasks);
  }
  HRESULT RunRegion(const tagROI& roi, TaskInfoList& tasks) override { return m_image.RunAllTask(roi, tasks); }
  HRESULT RunTasksIn(tagPixelBuffer& buffer, const tagVxRECT& rect, TaskInfoList& tasks,
                     ImageSourceInfo& sourceInfo) override {
    // The loop clamps its own copy of rect to the buffer, then shrinks it by each set-up task's
    // neighbour size, cumulatively: left 10 and right 90 with sizes 5 and 3 give 15 to 85, then 18
    // to 82.
    return m_image.m_fnProcess(buffer, rect, 0, tasks, sourceInfo);
  }

 private:
  // Not owned: the image must outlive this object.
  CImage& m_image;
};
