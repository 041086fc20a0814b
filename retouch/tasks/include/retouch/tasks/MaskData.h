// The image's mask cache: one map per block (at most 8) from a mask key
// (kind, identifier) to the block mask of that key, kept between tasks and
// renders. Each block reads and writes only its own map, so blocks prepare
// their masks at the same time without a lock.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/common/RegionRect.h"

class CBaseWarpData;

constexpr int kMaxMaskBlocks = 8;

struct MaskProperty {
  MaskProperty() = default;
  ~MaskProperty() { FreePixels(); }
  MaskProperty(const MaskProperty&) = delete;
  MaskProperty& operator=(const MaskProperty&) = delete;

  void FreePixels() {
    delete[] mask.pBuffer;
    mask.pBuffer = nullptr;
  }

  tagBufferData mask;  // pixels owned by the record
  tagVxRECT rectTask;
  bool bNeedPrepare = true;
  int nMaskLeft = 0;
  int nMaskTop = 0;
  bool bMaskInverse = false;
  // Stamps of the brush's list painted into mask so far, so that a kept
  // mask gets each stamp once whichever painter carries it on.
  size_t nBrushStamps = 0;
  std::shared_ptr<CBaseWarpData> ptrWarpData;
};

typedef std::pair<int, int> MaskKey;

// Frees a record's pixels and lays its buffer out anew, zero, for the
// format, range and size (rows rounded up to 4 pixels).
HRESULT LayOutMaskBuffer(tagBufferData& mask, PIXEL_FORMAT format, int boundary, int width, int height);

struct MaskData {
  // Frees every record of every block.
  void ReleaseMask() {
    for (auto& map : m_mapMasks) map.clear();
  }
  // Removes one key from every block.
  void ReleaseMask(int nKind, int nMaskID) {
    for (auto& map : m_mapMasks) map.erase({nKind, nMaskID});
  }
  // Frees the maps of blocks n to 7.
  void ReleaseOutOfBlockMask(int nBlock) {
    for (int i = nBlock < 0 ? 0 : nBlock; i < kMaxMaskBlocks; ++i) m_mapMasks[i].clear();
  }

  std::map<MaskKey, std::unique_ptr<MaskProperty>> m_mapMasks[kMaxMaskBlocks];
};

class CBaseEffectData;

// What a picked-colour analysis is linked to: the image's mask data and the
// analysis data of the processor's identifier. The image owns the record;
// the analysis writes the data it makes back into it.
struct MaskInfoLink {
  MaskData* pMaskData = nullptr;
  CBaseEffectData* pEffectData = nullptr;
};
