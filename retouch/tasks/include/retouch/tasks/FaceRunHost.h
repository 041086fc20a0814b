// What a face run needs of the image object it runs on. The run's records
// (the feature points, the faces' regions, the run's cache and its flag)
// are the face family's state in the image's store; the host reaches them
// through the store.
#pragma once

#include <cstdint>
#include <set>

#include "definitions/BufferDescriptors.h"
#include "definitions/RegionOfInterest.h"
#include "platform/VxResult.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CFaceBeautifyCacheManager;
class CFaceBeautifyROIInformation;
class CFamilyStateStore;
class CFeaturePointsAdjuster;
class CTaskManager;
class IDataCacheAccess;
class IEffectProvider;
struct FaceRunState;

class CFaceRunHost {
 public:
  virtual ~CFaceRunHost() = default;
  // One render of the tasks over the rectangle through the tile pipeline.
  virtual HRESULT RunAllTaskBlock(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) = 0;
  // The image's task list (its effect order, its run copies).
  virtual CTaskManager& GetTaskManager() = 0;
  virtual bool IsChunk() const = 0;
  virtual const tagBufferData& GetBufferData() const = 0;
  virtual const tagBufferDataChunk& GetBufferDataChunk() const = 0;
  virtual int SourceWidth() const = 0;
  virtual int SourceHeight() const = 0;
  virtual float GetRatio() const = 0;
  virtual float GetScale() const = 0;
  // The image's data caches and effects; null without them.
  virtual IDataCacheAccess* GetFaceDataCaches() const = 0;
  virtual IEffectProvider* GetFaceEffects() const = 0;
  // The objects the last object generation made anew.
  virtual const std::set<int>& GetWRDirtyIndex() const = 0;
  // The families' states of the image.
  virtual const CFamilyStateStore& GetFamilyStates() const = 0;
  // Counts the mask information the image received (strokes, shapes,
  // outlines): what a render's masks are made of besides its tasks.
  virtual uint64_t GetMaskInfoRevision() const = 0;

  // The image's face records, the face family's state. std::bad_alloc when
  // the state could not be made with the image.
  CFeaturePointsAdjuster& GetFeaturePointsAdjuster() const;
  CFaceBeautifyROIInformation& GetFaceBeautifyROIInformation() const;
  CFaceBeautifyCacheManager& GetFaceBeautifyCache() const;
  // Set while a face run renders through the tile pipeline.
  bool& FaceBeautifyRunFlag() const;
  bool IsFaceBeautifyRun() const { return FaceBeautifyRunFlag(); }

 private:
  FaceRunState& FaceRun() const;
};
