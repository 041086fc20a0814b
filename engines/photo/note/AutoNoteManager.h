// The back end of document capture: keeps a padded copy of the photograph,
// asks the corner detector for the document's corners on a copy reduced to
// about 500,000 pixels, lets the warper propose the output size and rectify
// the document into the caller's picture, keeps the last rectified picture
// (before enhancement) in a cache keyed by corners and output size, and has
// the enhancer decide on board-colour compensation from a rectified copy of
// about 10,000 pixels before it enhances the output in place.
//
// The operations must not overlap (the facade calls them one at a time);
// the manager takes no lock. Buffers that cannot be had leave an operation
// as std::bad_alloc, the manager's state still consistent.
#pragma once

#include <cstdint>

#include "photo/include/INote.h"
#include "photo/note/HoughCornerDetector.h"
#include "photo/note/NoteEnhancer.h"
#include "photo/note/PerspectiveWarper.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class AutoNoteManager;

// One worker's band of the photograph copy.
struct AutoNoteManagerThreadParam {
  AutoNoteManager* pOwner = nullptr;
  const uint8_t* pSrc = nullptr;  // first byte of the band in the caller's photograph
  uint8_t* pDst = nullptr;        // first byte of the band in the copy
  int32_t nPixelsPerRow = 0;
  int32_t nBandRows = 0;
  int32_t nSrcStride = 0;
  int32_t nDstStride = 0;
};

class AutoNoteManager {
 public:
  // Outputs of at most this many pixels are cached.
  static constexpr int64_t kMaxCachedPixels = 2400000;

  AutoNoteManager();
  ~AutoNoteManager();
  AutoNoteManager(const AutoNoteManager&) = delete;
  AutoNoteManager& operator=(const AutoNoteManager&) = delete;

  // Not owned: handed to the own shells, then to the warper, the detector
  // and the enhancer.
  void SetThreadPool(PThreadPool* pool);

  // Copies the photograph. E_INVALIDARG for a format other than 0, and for
  // pixels the copy could not read (no data, a size of 0 or less, a stride
  // below 4 x width); the cache is cleared and the size fields taken first.
  HRESULT SetAutoNoteImage(AutoNoteImage photo);
  // Method 1 detects. Without a usable photograph S_OK, the caller's record
  // untouched; E_INVALIDARG for a method of 0 or less, E_FAIL above 1. A
  // photograph whose reduced copy would have no row or column is answered
  // as one without a usable photograph.
  HRESULT GetAutoNoteCorners(int32_t method, AutoNoteCorners& cornersOut);
  // Stores the corners and proposes the output size; E_FAIL when no size
  // can be proposed.
  HRESULT SetAutoNoteCorners(AutoNoteCorners cornersIn, int32_t& width, int32_t& height);
  // The rectified, enhanced document in the output's pixels. E_FAIL,
  // nothing written, for an output without pixels, a size of 0 or less or a
  // stride below 4 x width.
  HRESULT GetAutoNoteImage(AutoNoteImage& output, AutoNoteEnhanceParameter enhancement);
  // Gives back the copy and the cache; the size fields stay.
  HRESULT ReleaseBuffer();
  // Overwrites all four tuning copies; false, every copy as it was, for a
  // record the detector cannot size its tables from (nMaxHoughLines
  // outside 0 ... 252, nLineStructureScale of 0 or less).
  bool SetInternalParameter(AutoNoteInternalParameter parameter);
  // Always E_FAIL: the detector produces no debug picture.
  HRESULT GetAutoNoteDebugImage(AutoNoteImage& picture, AutoNoteDebugMode mode);

  static void* AutoNoteManagerMultiCore(void* param);

  // The area of the outline 0 -> 1 -> 3 -> 2 in whole pixels (halves to
  // even); 0 when it does not fit a signed 32-bit count.
  static int32_t CalculateArea(const AutoNoteCorners& c);
  // Every pixel whose alpha is 0 becomes 0 in all four bytes.
  static void FillBlackByAlphaChannel(AutoNoteImage& picture);
  // The board decision on a rectified copy of about 10,000 pixels of an
  // output of width x height; false when that copy cannot be warped or the
  // enhancer cannot decide.
  bool DetectWhiteboard(int32_t width, int32_t height);
  // Copies the cached picture into the output when corners and size
  // fields match (true); clears the cache otherwise.
  bool UseWarpedResultCache(AutoNoteImage& output);
  // Remembers the output (with the current corners) when it is small
  // enough.
  void CacheWarpedResult(const AutoNoteImage& output);
  void ClearWarpedResultCache();
  // The size corner detection runs at: about 500,000 pixels, the width a
  // multiple of 16 unless the photograph is narrower.
  static void DetectionSize(int32_t width, int32_t height, int32_t& reducedWidth, int32_t& reducedHeight);
  // The widest plus highest copy the corner detector is given; its line
  // weights grow with the square of the sum.
  static constexpr int64_t kMaxDetectionSides = 46340;

  int32_t nArea = 0;
  AutoNoteImage image{};  // the caller's size fields and format; the copy's stride and pixels
  AutoNoteCorners corners{};
  AutoNoteInternalParameter param{};
  HoughCornerDetector houghCornerDetector;
  PerspectiveWarper perspectiveWarper;
  NoteEnhancer noteEnhancer;
  AutoNoteImage cachedImage{};  // size fields of the cached picture; pData null when nothing is cached
  AutoNoteCorners cachedCorners{};
  int32_t nStage = 0;
  int32_t nThreadCount = 0;
  std::unique_ptr<AutoNoteManagerThreadParam[]> pThreadParam;
  std::unique_ptr<PThreadControlShell[]> pThreadShell;
  PThreadPool* pThreadPool = nullptr;

 private:
  static void CopyBand(const AutoNoteManagerThreadParam& p);
  void ReleaseImageCopy();

  // Owners of image.pData and cachedImage.pData.
  ManagerBlock<uint8_t> pImageBuffer;
  ManagerBlock<uint8_t> pCacheBuffer;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
