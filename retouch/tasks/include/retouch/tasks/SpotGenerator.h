// The image's spot generator: before the tiles of a render it processes
// every spot that changed since the last render, in list order, each on its
// own copies of its source and destination regions (with the results of the
// earlier spots pasted in), and stores the processed destination regions in
// the image's spot cache, from which each tile's apply step pastes them.
//
// Used by the image's rendering thread in the front step only; no lock.
#pragma once

#include <memory>

#include "retouch/effect/detail/VxNoiseRemove.h"
#include "retouch/effect/face/SpotRemove.h"
#include "retouch/tasks/BufferControl.h"

class CSpotRemovalDataCache;

class CSpotGenerator : public CBufferControl {
 public:
  explicit CSpotGenerator(CSpotRemovalDataCache* pSpotDataCache = nullptr) : m_pSpotDataCache(pSpotDataCache) {}
  ~CSpotGenerator() override { m_pSpotDataCache = nullptr; }
  CSpotGenerator(const CSpotGenerator&) = delete;
  CSpotGenerator& operator=(const CSpotGenerator&) = delete;

  // The cache the generator works on (not owned).
  void Bind(CSpotRemovalDataCache* pSpotDataCache) { m_pSpotDataCache = pSpotDataCache; }
  // Records spot i; it is processed again when its setting changed or an
  // earlier spot being processed again covers its source or destination.
  HRESULT AddSpot(tagSpotRemoveSetting setting, int nIndex);
  // Drops the cached spots from index n on.
  HRESULT UpdateSpotCount(int n);
  // The noise setting is the render's; amounts above 0 have the spots'
  // regions denoised as the render denoises before they are processed.
  HRESULT GenerateSpots(const tagBufferDataChunk& source, const CNoiseSetting& noise);
  HRESULT GenerateSpots(const tagBufferData& source, const CNoiseSetting& noise);

 private:
  template <class TSource>
  HRESULT Generate(const TSource& source, const CNoiseSetting& noise);
  template <class TSource>
  HRESULT m_fnGenerateSpotBuffer(const TSource& source, tagPixelBuffer& buffer, tagVxRECT rect, int nIndex);
  HRESULT m_fnProcessSpot(tagPixelBuffer& source, tagPixelBuffer& destination, const tagSpotRemoveSetting& s);

  CSpotRemove m_Processor;
  CSpotRemovalDataCache* m_pSpotDataCache;
  std::unique_ptr<CVxNoiseRemove> m_pNoiseRemove;
  CNoiseSetting m_LastNoiseSetting;
  int m_nWidth = 0;
  int m_nHeight = 0;
};
