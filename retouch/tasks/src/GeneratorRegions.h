// What the spot and object generators share: the rectangle tests of their
// items' regions, their lines, and the pass over a list cache that hands
// each item whose result no longer holds to the generator.
#pragma once

#include <algorithm>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/common/RegionRect.h"
#include "retouch/effect/detail/NoiseSetting.h"

namespace generator {

// Strict overlap: touching edges do not count.
inline bool Overlaps(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

inline tagVxRECT Clip(const tagVxRECT& r, int64_t w, int64_t h) {
  return tagVxRECT{std::max<int64_t>(r.left, 0), std::max<int64_t>(r.top, 0), std::min<int64_t>(r.right, w),
                   std::min<int64_t>(r.bottom, h)};
}

inline tagVxRECT Intersection(const tagVxRECT& a, const tagVxRECT& b) {
  return tagVxRECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

// `r` relative to the corner of `origin`.
inline tagVxRECT RelativeTo(const tagVxRECT& r, const tagVxRECT& origin) {
  return tagVxRECT{r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
}

inline bool ReachesIn(const tagVxRECT& r, int64_t w, int64_t h) {
  return r.left < w && r.right > 0 && r.top < h && r.bottom > 0;
}

// The names a generator's lines carry: its class, what its items are
// called, and the spelling of its pass for each source form.
struct GeneratorNames {
  const char* pszClass;  // "CSpotGenerator"
  const char* pszItem;   // "spot"
  const char* pszChunkForm;
  const char* pszPlainForm;

  const char* FormOf(const tagBufferDataChunk&) const { return pszChunkForm; }
  const char* FormOf(const tagBufferData&) const { return pszPlainForm; }
};

inline void LogRect(const GeneratorNames& names, const char* pszName, const tagVxRECT& r) {
  DebugMsg("[%s] %s: left(%d), right(%d), top(%d), bottom(%d)", names.pszClass, pszName, static_cast<int>(r.left),
           static_cast<int>(r.right), static_cast<int>(r.top), static_cast<int>(r.bottom));
}

// The lines of an item one of whose two regions lies outside the W x H
// source; the answer is E_INVALIDARG.
inline HRESULT RegionsOutside(const GeneratorNames& names, const char* pszLine, const char* pszFirst,
                              const tagVxRECT& first, const char* pszSecond, const tagVxRECT& second, int64_t w,
                              int64_t h) {
  DebugMsg("[%s] %s", names.pszClass, pszLine);
  LogRect(names, "SrcROI", tagVxRECT{0, 0, w, h});
  LogRect(names, pszFirst, first);
  LogRect(names, pszSecond, second);
  return E_INVALIDARG;
}

// A result that failed is not stored and its item is flagged (also one
// whose earlier result is still kept), so the next render processes it
// again instead of pasting a broken or stale result.
template <class Store, class Release, class Flag>
HRESULT StoreOrFlag(HRESULT hr, Store store, Release release, Flag flag) {
  if (hr == S_OK) hr = store();
  if (hr != S_OK) {
    release();
    flag();
  }
  return hr;
}

// One pass over a list cache of nItems items, up to its end line: an item
// whose setting reads back, that is not flagged and whose result was made
// with the same noise setting as the last pass's (`last`, which takes the
// new one) is kept ("cache hit"); every other goes to
// process(i, setting, hrRead) in list order, and the first failure ends the
// pass with that answer.
template <class TSetting, class TSource, class Read, class IsFlagged, class Process>
HRESULT RunPass(const GeneratorNames& names, const TSource& source, int nItems, CNoiseSetting& last,
                const CNoiseSetting& noise, Read read, IsFlagged isFlagged, Process process) {
  const bool bSameNoise = last.IsEqual(&noise);
  last = noise;
  HRESULT hr = S_OK;
  for (int i = 0; i < nItems && hr == S_OK; ++i) {
    TSetting cached;
    const HRESULT hrRead = read(i, cached);
    if (hrRead == S_OK && !isFlagged(i) && bSameNoise) {
      DebugMsg("[%s] %s cache hit!: (%d)", names.pszClass, names.pszItem, i);
      continue;
    }
    hr = process(i, cached, hrRead);
  }
  DebugMsg("INTERFACE: %s%s", names.FormOf(source), "() end");
  return hr;
}

}  // namespace generator
