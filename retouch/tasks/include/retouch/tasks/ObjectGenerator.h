// The image's object generator: before the tiles of a render it works out
// each object's two regions, processes every object that changed since the
// last render in list order (the results of the objects before it pasted
// into its regions, its selection drawn as the mask of its own place, the
// clone or removal by the engine), and stores each result's planes in the
// image's object cache, from which each tile's apply step pastes them.
//
// Used by the image's rendering thread in the front step only; no lock.
#pragma once

#include <memory>
#include <set>

#include "definitions/RetouchSettings.h"
#include "retouch/effect/detail/VxNoiseRemove.h"
#include "retouch/effect/face/ObjectClone.h"
#include "retouch/tasks/BufferControl.h"

class CObjectCloneDataCache;
struct SelectionData;

class CObjectGenerator : public CBufferControl {
 public:
  // Neither the selection data nor the cache is owned.
  CObjectGenerator(SelectionData* pSelectionData = nullptr, CObjectCloneDataCache* pObjectDataCache = nullptr);
  ~CObjectGenerator() override;
  CObjectGenerator(const CObjectGenerator&) = delete;
  CObjectGenerator& operator=(const CObjectGenerator&) = delete;

  // The selection outlines and the cache the generator works on (neither owned).
  void Bind(SelectionData* pSelectionData, CObjectCloneDataCache* pObjectDataCache) {
    m_pSelectionData = pSelectionData;
    m_pObjectDataCache = pObjectDataCache;
  }
  // The object rectangle (rectSelect) and the moved rectangle (rectShift)
  // of a record in a W x H picture.
  HRESULT GetObjectROIs(tagObjectCloneSetting setting, int nWidth, int nHeight, tagVxRECT& rectSelect,
                        tagVxRECT& rectShift);
  // Records object i; it is processed again when its setting changed or an
  // earlier object being processed again covers one of its regions.
  HRESULT AddObject(tagObjectCloneSetting setting, int nIndex, int nWidth, int nHeight);
  // Drops the cached objects from index n on.
  HRESULT UpdateObjectCount(int n);
  // Processes the flagged objects (every one when the noise setting
  // changed); `processed` receives exactly the indexes processed, one that
  // failed included. A failed object is not stored and stays flagged.
  HRESULT GenerateObjects(const tagBufferDataChunk& source, const CNoiseSetting& noise, int nVersion,
                          std::set<int>& processed);
  HRESULT GenerateObjects(const tagBufferData& source, const CNoiseSetting& noise, int nVersion,
                          std::set<int>& processed);

  // The generator's own clone effect, which keeps the engine interface
  // between renders.
  CVxObjectClone* GetObjectClone() const { return m_pObjectClone; }

 private:
  template <class TSource>
  HRESULT Generate(const TSource& source, const CNoiseSetting& noise, int nVersion, std::set<int>& processed);
  template <class TSource>
  HRESULT m_fnGenerateObjectBuffer(const TSource& source, tagPixelBuffer* pObjectBuffer, tagVxRECT rect, int nIndex);
  HRESULT m_fnProcessObject(int nWidth, int nHeight, tagPixelBuffer* pSrcBufferBGR, const tagBufferData& srcMask,
                            tagPixelBuffer* pDstBufferBGR, const tagBufferData& dstMask, const tagVxRECT& rectSelect,
                            const tagVxRECT& rectShift, int nMode, int nBlendType, int nVersion);

  SelectionData* m_pSelectionData;
  CVxObjectClone* m_pObjectClone;
  CObjectCloneDataCache* m_pObjectDataCache;
  std::unique_ptr<CVxNoiseRemove> m_pNoiseRemove;
  CNoiseSetting m_LastNoiseSetting;
  int m_nWidth = 0;
  int m_nHeight = 0;
};
