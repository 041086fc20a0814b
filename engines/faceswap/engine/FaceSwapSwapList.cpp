// Composite by face: one face of the host's preview composite replaced by
// the same person's face from another image, and the swap list that records
// each such choice for auto-swap, production and undo.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/engine/FaceSwap.h"

namespace yoska {

namespace swaplist_detail {

int64_t Area(const QvRect& r) { return int64_t(r.width) * int64_t(r.height); }

int64_t Intersection(const QvRect& a, const QvRect& b) {
  const int64_t left = std::max<int64_t>(a.x, b.x), top = std::max<int64_t>(a.y, b.y);
  const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
  const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

void CopyRows(const QvImage* from, QvImage* to) {
  const size_t rowBytes = size_t(from->width) * size_t(from->channels);
  for (int y = 0; y < from->height; ++y)
    std::memcpy(to->imageData + ptrdiff_t(y) * to->rowStride, from->imageData + ptrdiff_t(y) * from->rowStride,
                rowBytes);
}

void ClearImage(QvImage* image) {
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(image->height));
}

}  // namespace swaplist_detail

using namespace swaplist_detail;

// ---- the interface ----

HRESULT FaceSwap::CompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                                  const FS_FaceInfo* faces, int faceCount) {
  float homography[9] = {};
  return CompositeByFace(result, baseImageId, replacedFaceId, targetImageId, faces, faceCount, homography);
}

HRESULT FaceSwap::CompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                                  const FS_FaceInfo* faces, int faceCount, float* homography) {
  if (!homography) return E_FAIL;
  // A scratch of the result's size stands in for the mask; its three-byte
  // rows still pass as a one-channel mask, and what is written there is
  // dropped with it.
  engutil::QvImagePtr scratch(result.width > 0 && result.height > 0
                                  ? engutil::qvCreateImage(QvSize{result.width, result.height}, 8, 3)
                                  : nullptr);
  if (!scratch) return E_FAIL;
  const YK_MaskImage mask{scratch->width, scratch->height, scratch->rowStride, 0, scratch->imageData};
  return CompositeByFaceEx(result, baseImageId, replacedFaceId, targetImageId, faces, faceCount, homography, mask);
}

HRESULT FaceSwap::CompositeByFaceEx(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                                    const FS_FaceInfo* faces, int faceCount, float* homography, YK_MaskImage mask) {
  // Every entry must name a face of the session: a larger count cannot be
  // a true one and would read past the host's array.
  if (!faces || faceCount <= 0 || size_t(faceCount) > WorkingFaces().size() || !homography) return E_FAIL;
  int imageIndex = -1, faceIndex = -1;
  if (!IsBelongsToImage(replacedFaceId, imageIndex, faceIndex)) return E_FAIL;
  int targetImageIndex = -1, targetFaceIndex = -1;
  if (!GetTargetFace(faceIndex, targetImageId, targetImageIndex, targetFaceIndex)) return E_FAIL;
  return DoCompositeByFace(result, baseImageId, replacedFaceId, targetImageId, faces, faceCount, homography, mask);
}

HRESULT FaceSwap::QueryCompositeFaceInfoCount(int& count) {
  count = int(m_vecCompositeFaces.size());
  return S_OK;
}

HRESULT FaceSwap::QueryCompositeFaceInfos(FS_FaceInfo* infos, int count) {
  int b = -1;
  if (m_nWorkingSize == 1 || !infos || !ImageIdToImageIndex(m_nBaseImageId, b)) return E_FAIL;
  const ImageInfo& image = m_vecImages[size_t(b)];
  // Without a preview or an original size there is no scale to give.
  if (!image.pPreviewImage || image.nWidth <= 0 || image.nHeight <= 0) return E_FAIL;
  const float sx = float(image.pPreviewImage->width) / float(image.nWidth);
  const float sy = float(image.pPreviewImage->height) / float(image.nHeight);
  const size_t n = count > 0 ? std::min(size_t(count), m_vecCompositeFaces.size()) : 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t k = m_vecCompositeFaces[i];
    // A composite entry naming no face would be read past the face list.
    if (k < 0 || size_t(k) >= m_vecFaces.size()) return E_FAIL;
    const FaceInfo& face = m_vecFaces[size_t(k)];
    const int x = int(std::lround(float(face.rcFace.x) * sx)), y = int(std::lround(float(face.rcFace.y) * sy));
    const int w = int(std::lround(float(face.rcFace.width) * sx));
    const int h = int(std::lround(float(face.rcFace.height) * sy));
    infos[i] = FS_FaceInfo{face.nFaceId, face.nGroupFaceId, YK_Rect{x, y, x + w, y + h}};
  }
  return S_OK;
}

HRESULT FaceSwap::ClearSwapFaceList(int baseImageId) { return SwitchBaseImage(baseImageId) ? S_OK : E_FAIL; }

// ---- the composite ----

HRESULT FaceSwap::DoCompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                                    const FS_FaceInfo* faces, int faceCount, float* homography, YK_MaskImage mask) {
  int b = -1, d = -1, g = -1;
  // Called on its own too: missing lists would be read or written through null.
  if (!faces || faceCount <= 0 || !homography || !IsBelongsToImage(replacedFaceId, b, d, g)) return E_FAIL;
  if (std::none_of(faces, faces + faceCount, [&](const FS_FaceInfo& f) { return f.nFaceId == replacedFaceId; }))
    return E_FAIL;
  if (baseImageId != m_nBaseImageId && !SwitchBaseImage(baseImageId)) return E_FAIL;

  // The host composes at the base image's preview size, nothing else.
  const QvImage* preview = m_vecImages[size_t(b)].pPreviewImage;
  if (!preview || result.width != preview->width || result.height != preview->height) return E_FAIL;
  int analysisWidth = m_vecImages[size_t(b)].nWidth, analysisHeight = m_vecImages[size_t(b)].nHeight;
  engutil::tq_NeedScale(analysisWidth, analysisHeight, m_nAnalyzeMaxWidth, m_nAnalyzeMaxHeight);

  int t = -1, f = -1;
  if (!GetTargetFace(d, targetImageId, t, f)) return E_FAIL;
  if (!FeedToCompositeFaces(faces, faceCount)) return E_FAIL;

  const QvSize analysisSize{analysisWidth, analysisHeight}, resultSize{result.width, result.height};
  // An image never analysed has no analysis size: no label image can be made.
  const bool analysisSized = analysisWidth > 0 && analysisHeight > 0;
  engutil::QvImagePtr labels(analysisSized ? engutil::qvCreateImage(analysisSize, 8, 1) : nullptr);
  engutil::QvImagePtr header(engutil::qvCreateImageHeader(resultSize, 8, 3));
  if (!labels || !header || !InputYKImageToQvImage(result, header.get())) return E_FAIL;
  ClearImage(labels.get());

  UpdateFaceSwapList(g, f, t, m_nCompositeFaceMode);

  engutil::QvImagePtr working(engutil::qvCreateImage(analysisSize, 8, 3));
  engutil::QvImagePtr output(engutil::qvCreateImage(resultSize, 8, 3));
  // Without the working images nothing can be pasted: a failure, not a
  // success that changed nothing.
  if (!working || !output) return E_FAIL;
  ClearImage(working.get());  // zeros should the resize refuse
  engutil::ippiResize(header.get(), working.get(), IPPI_INTER_LINEAR);
  CopyRows(header.get(), output.get());

  ImageEqualizationMode equalization = EQUALIZATION_AUTO;
  m_bUsePureFaceHomography = false;
  m_bFaceAlignFallback = false;
  float local[9] = {};
  ClearImage(labels.get());

  // Face mode or image mode; any other mode pastes nothing.
  const ImageInfo& target = m_vecImages[size_t(t)];
  const HRESULT hr = SwapSingleFace(working.get(), target.pScaledImage, target.pPreviewImage, output.get(), b, t, g,
                                    d, f, local, true, labels.get(), equalization);

  UpdateSwapAlgorithmDecision(g, m_bUsePureFaceHomography, m_bFaceAlignFallback, equalization == EQUALIZATION_APPLY);
  std::memcpy(homography, local, sizeof(local));
  RescaleHomography(local, m_vecImages[size_t(b)].scale, m_vecImages[size_t(t)].scale);
  UpdateSwapHomography(g, local);

  CopyRows(output.get(), header.get());

  if (mask.width > 0 && mask.height > 0) {
    engutil::QvImagePtr maskHeader(engutil::qvCreateImageHeader(QvSize{mask.width, mask.height}, 8, 1));
    if (maskHeader && InputYKMaskImageToQvImage(mask, maskHeader.get()))
      engutil::ippiResize(labels.get(), maskHeader.get(), IPPI_INTER_NN);
  }

  if (hr >= 0) {
    AM_UserAction action;
    action.nType = 1;
    action.vecSwapList = m_vecSwapList;
    PushElementIntoActionQueue(action);
  }
  return hr;
}

// ---- the swap list ----

CompositeAction* FaceSwap::SwapEntry(int baseFaceIndex) {
  for (CompositeAction& entry : m_vecSwapList)
    if (entry.nBaseFaceIndex == baseFaceIndex) return &entry;
  return nullptr;
}

bool FaceSwap::GetTargetFace(int faceIndex, int targetImageId, int& targetImageIndex, int& targetFaceIndex) {
  if (!ImageIdToImageIndex(targetImageId, targetImageIndex)) return false;
  // An index outside the face list would be read past it.
  if (faceIndex < 0 || size_t(faceIndex) >= m_vecFaces.size()) return false;
  for (int32_t id : m_vecFaces[size_t(faceIndex)].vecCorrespondFaceIds) {
    int imageIndex = -1, face = -1;
    if (IsBelongsToImage(id, imageIndex, face) && imageIndex == targetImageIndex) {
      targetFaceIndex = face;
      return true;
    }
  }
  return false;
}

bool FaceSwap::SwitchBaseImage(int imageId) {
  int b = -1;
  if (!ImageIdToImageIndex(imageId, b)) return false;
  const ImageInfo& image = m_vecImages[size_t(b)];
  m_vecSwapList.clear();
  for (int32_t k : image.vecFaceIndex) {
    int imageIndex = -1;
    // An index outside the face list names no image (read past it otherwise).
    if (k >= 0 && size_t(k) < m_vecFaces.size()) ImageIdToImageIndex(m_vecFaces[size_t(k)].nImageId, imageIndex);
    CompositeAction entry;
    entry.nBaseFaceIndex = entry.nSwapFaceIndex = k;
    entry.nBaseImageIndex = entry.nSwapImageIndex = imageIndex;
    entry.nCompositeMode = m_nCompositeFaceMode;
    m_vecSwapList.push_back(entry);
  }
  ClearActionQueue();
  AM_UserAction action;
  action.nType = 1;
  action.vecSwapList = m_vecSwapList;
  PushElementIntoActionQueue(action);
  m_nBaseImageId = imageId;
  m_nProductionWidth = image.nWidth;
  m_nProductionHeight = image.nHeight;
  return true;
}

void FaceSwap::UpdateFaceSwapList(int baseFaceIndex, int swapFaceIndex, int swapImageIndex,
                                  FS_CompositeFaceMode mode) {
  if (CompositeAction* entry = SwapEntry(baseFaceIndex)) {
    entry->nSwapFaceIndex = swapFaceIndex;
    entry->nSwapImageIndex = swapImageIndex;
    entry->nCompositeMode = mode;
    entry->bUsePureFaceHomography = false;
    entry->bFaceAlignFallback = false;
    entry->bHasPreviewHomography = false;
  }
  // Smallest base face first, so that a larger face replayed later covers
  // a smaller one; equal areas keep their order.
  // An entry naming no face counts as of no area rather than be read past the list.
  auto area = [this](const CompositeAction& entry) {
    const int32_t k = entry.nBaseFaceIndex;
    return k >= 0 && size_t(k) < m_vecFaces.size() ? Area(m_vecFaces[size_t(k)].rcFace) : int64_t(0);
  };
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 1; i < m_vecSwapList.size(); ++i)
      if (area(m_vecSwapList[i - 1]) > area(m_vecSwapList[i])) {
        std::swap(m_vecSwapList[i - 1], m_vecSwapList[i]);
        swapped = true;
      }
  }
}

bool FaceSwap::FeedToCompositeFaces(const FS_FaceInfo* faces, int count) {
  m_vecCompositeFaces.clear();
  for (int i = 0; faces && i < count; ++i) {
    int index = -1;
    if (!FaceIdToFaceIndex(faces[i].nFaceId, index)) {
      m_vecCompositeFaces.clear();
      return false;
    }
    m_vecCompositeFaces.push_back(index);
  }
  return true;
}

void FaceSwap::UpdateSwapAlgorithmDecision(int baseFaceIndex, bool usePureFaceHomography, bool faceAlignFallback,
                                           bool equalized) {
  if (CompositeAction* entry = SwapEntry(baseFaceIndex)) {
    entry->bUsePureFaceHomography = usePureFaceHomography;
    entry->bFaceAlignFallback = faceAlignFallback;
    entry->bEqualized = equalized;
  }
}

void FaceSwap::UpdateSwapHomography(int baseFaceIndex, const float* homography) {
  CompositeAction* entry = SwapEntry(baseFaceIndex);
  // A missing homography would be read through null.
  if (entry && homography) std::memcpy(entry->fHomography, homography, sizeof(entry->fHomography));
}

int FaceSwap::GetCompositeFaceIndexOfAllFaces(int faceIndex) const {
  // Indices outside the face list would be read past it.
  if (faceIndex < 0 || size_t(faceIndex) >= m_vecFaces.size()) return -1;
  const int32_t id = m_vecFaces[size_t(faceIndex)].nFaceId;
  for (int32_t k : m_vecCompositeFaces)
    if (k >= 0 && size_t(k) < m_vecFaces.size() && m_vecFaces[size_t(k)].nGroupFaceId == id) return k;
  return -1;
}

bool FaceSwap::IsCanReferenceGlobalMV(int imageIndex1, int imageIndex2) const {
  const size_t n = m_vecImages.size();
  // Indices outside the session would be read past the image list.
  if (imageIndex1 < 0 || imageIndex2 < 0 || size_t(imageIndex1) >= n || size_t(imageIndex2) >= n) return false;
  const ImageInfo& a = m_vecImages[size_t(imageIndex1)];
  const ImageInfo& b = m_vecImages[size_t(imageIndex2)];
  return a.nWidth == b.nWidth && a.nHeight == b.nHeight;
}

bool FaceSwap::IsHaveSimiarFace(const std::vector<int32_t>& faceIndices, const QvRect& rect) const {
  const std::vector<FaceInfo>& list = WorkingFaces();
  const int64_t rectArea = Area(rect);
  // Zero areas never match; the shares would divide by 0.
  if (rect.width <= 0 || rect.height <= 0) return false;
  for (int32_t k : faceIndices) {
    // An index outside the face list would be read past it.
    if (k < 0 || size_t(k) >= list.size()) continue;
    const QvRect& face = list[size_t(k)].rcFace;
    if (face.width <= 0 || face.height <= 0) continue;
    const int64_t shared = Intersection(face, rect);
    if (shared * 100 / rectArea >= 60 && shared * 100 / Area(face) >= 60) return true;
  }
  return false;
}

}  // namespace yoska
