// What a processor sees of the data kept between renders: the records it
// fills and reads, and the access the image's cache manager gives it. The
// manager itself (which caches exist, when their data still hold) lives
// with the pipeline; a processor only asks for the record of its block.
#pragma once

#include <memory>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

class CBaseWarpData;
class CBaseDataCache;
class CObjectPatchSource;

// Root of the cached records. A record never frees the buffers it
// describes: the owning cache does.
class BaseTaskCache {
 public:
  virtual ~BaseTaskCache() = default;
};

// ---- records ----
struct DehazeTaskCache : BaseTaskCache {
  tagPixelBuffer dehazeBuf;
  tagPixelBuffer hazeMask;
};
struct MaskBlurTaskCache : BaseTaskCache {
  tagPixelBuffer blurMask;
};
struct ClarityTaskCache : BaseTaskCache {
  tagPixelBuffer blurMask;
};
struct LightingTaskCache : BaseTaskCache {
  tagPixelBuffer gradientMask;
};
// The sharpening processor's working record; the cache manages MaskBuffer
// and ImageBuffer only.
struct SharpnessCacheData {
  tagPixelBuffer LumaChannelBuf;
  tagIntPixelBuffer ChromaChannel1Buf;
  tagIntPixelBuffer ChromaChannel2Buf;
  tagPixelBuffer MaskBuffer;
  tagIntPixelBuffer ImageBuffer;
};
struct SharpnessTaskCache : BaseTaskCache {
  SharpnessCacheData sharpnessData;
};
struct SkinToneInfoTaskCache : BaseTaskCache {
  tagIntPixelBuffer labInfoData;
  tagBufferData mask;
};
struct ColorSplashInfoTaskCache : BaseTaskCache {
  tagBufferData dropperMask;
};
struct MaskColorSplashInfoTaskCache : BaseTaskCache {
  tagBufferData dropperMask;
};
// One eye's bloat weights (key 2 x face + side).
struct EyeEnlargeTaskCache : BaseTaskCache {
  unsigned short* pEyeWarpWeightMask = nullptr;  // array new, owned by the cache
  tagVxRECT rectWarpArea = {};
};
// One eye's eye-bag mask (key 2 x face + side).
struct EyeBagRemovalTaskCache : BaseTaskCache {
  tagBufferData EyeMask;  // malloc, owned by the cache
  tagVxRECT rectMaskEye = {};
};

// The face-thinning processor's per-face data, field for field its task
// data's record (rectangle, three filters, mask, six frame values); the
// cache creates it zeroed and frees the arrays (array delete) it holds.
struct FaceThinningTaskCache : BaseTaskCache {
  int64_t nValues[4] = {};
  double* pArrays[3] = {};
  unsigned short* pMask = nullptr;
  double dValues[6] = {};
};
struct WarpTaskCache : BaseTaskCache {
  std::vector<std::shared_ptr<CBaseWarpData>> vecWarpData;
  bool bGenerated = false;
};

// The cache manager as the processors use it. A record handed out stays
// valid for the render; bChanged says its data must be recomputed. With the
// cache switched off (or no cache for the function) the answer is null and
// the processor works without it.
class IDataCacheAccess {
 public:
  virtual ~IDataCacheAccess() = default;
  virtual bool IsEnabled() const = 0;
  virtual BaseTaskCache* GetCacheData(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache* pUnused,
                                      signed char& bChanged) = 0;
  virtual BaseTaskCache* GetCacheData_OCL(_FUNCTION_ID id, int nIndex, tagVxRECT rect, BaseTaskCache* pUnused,
                                          signed char& bChanged) = 0;
  virtual HRESULT DeleteCacheData(_FUNCTION_ID id, int nIndex) = 0;
  // The cache object itself, for the pipeline's own processors that know
  // its concrete kind.
  virtual CBaseDataCache* GetCacheObject(_FUNCTION_ID id) = 0;
  // The generated objects the object paste reads, asked at every block so
  // that the paste reads the list the manager holds now (null: none here).
  virtual const CObjectPatchSource* GetObjectPatches() { return nullptr; }
  // The changed flag of the cache of id (a preparation that rebuilt every
  // face clears it) and the task it compares the next render against.
  virtual void SetCacheChanged(_FUNCTION_ID id, bool bChanged) {}
  virtual void SetCacheTaskInfo(_FUNCTION_ID id, std::shared_ptr<CBaseTaskInfo> task) {}
};
