// The bokeh blur's manager. A Set reduces the 16-bit BGRA source into up to
// three float BGRA levels whose long sides are at most 1600, 1200 and 800
// (m_max_scale_length), each with a float weight plane: the first reduction
// mixes bright detail back in, level 0 then gets highlight weights (bright
// pixels raised in colour and weighted up to about 10; alpha 0 gives colour
// and weight 0), and the smaller levels are area-averaged from level 0,
// weights included.
#pragma once

#include <cstdint>

#include "engutil/BasicClass/use_qvlib.h"
#include "photo/blur/BokehKernel.h"
#include "photo/blur/ImageRowHeader.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IBlur.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class BokehManager {
 public:
  static constexpr int kMaxLevels = 3;
  // The long-side caps of the levels, {1600, 1200, 800}; filled at load
  // time and again by InitStaticMembers, which returns true.
  static int32_t m_max_scale_length[kMaxLevels];
  static bool InitStaticMembers();

  explicit BokehManager(unsigned long value = 0);
  ~BokehManager();
  BokehManager(const BokehManager&) = delete;
  BokehManager& operator=(const BokehManager&) = delete;

  // Frees every level picture; returns S_OK.
  HRESULT ReleaseBuffer();

  // The pool of the parallel stages; the manager does not own it.
  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  // The blur requests. Until the convolution is in they refuse with
  // E_NOTIMPL and build nothing.
  HRESULT SetBokehImage(BokehImage) { return E_NOTIMPL; }
  HRESULT SetBokehImageChunk(BokehImageChunk) { return E_NOTIMPL; }
  HRESULT GetBokehImage(BokehImage, BokehProcessMode, BokehShape, int32_t) { return E_NOTIMPL; }
  HRESULT GetBokehImageChunk(BokehImageChunk, BokehProcessMode, BokehShape, int32_t) { return E_NOTIMPL; }
  HRESULT SetEnableNewAlgorithm(bool) { return E_NOTIMPL; }

  // Builds every level from a 16-bit four-channel view of the whole
  // source. Pictures of levels beyond a smaller new count stay until
  // ReleaseBuffer. Throws std::bad_alloc; the levels may then be partly
  // rebuilt.
  void MakeScaledImages(ImageRowHeader& source);
  // Reduces a 16-bit picture to a smaller or equal size by highlight-
  // preserving steps of about one half, the last one to the destination's
  // size (equal sizes copy the rows).
  void BokehResizeImage(ImageRowHeader& source, ImageRowHeader& destination);
  // One bilinear reduction step mixing in up to t x 43000 / 65536 of the
  // brightest of the four neighbours in B, G and R (t in [0, 1]); the
  // fourth channel, when there is one, is the plain bilinear value.
  static void HighlightPreservedResize(ImageRowHeader& source, ImageRowHeader& destination, float t);
  // The highlight weighting of level 0 (colour float BGRA, weight float),
  // with a border of round(ceil(level-0 size / last level size)) pixels that
  // keeps weight 1 and its colour.
  void ApplyHighlight(engutil::QvImage* colour, engutil::QvImage* weight);

  int32_t GetLevelCount() const { return m_nLevelCount; }
  engutil::QvSize GetLevelSize(int level) const { return m_levelSize[level]; }
  engutil::QvImage* GetLevelColor(int level) const { return m_pLevelColor[level]; }
  engutil::QvImage* GetLevelWeight(int level) const { return m_pLevelWeight[level]; }

 private:
  unsigned long m_nValue;
  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nLevelCount = 0;
  int32_t m_nSourceWidth = 0;
  int32_t m_nSourceHeight = 0;
  engutil::QvSize m_levelSize[kMaxLevels] = {};
  engutil::QvImage* m_pLevelColor[kMaxLevels] = {};
  engutil::QvImage* m_pLevelWeight[kMaxLevels] = {};
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
