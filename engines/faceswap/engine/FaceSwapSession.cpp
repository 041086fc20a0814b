// The swap session: starting one, adding images, starting the analysis and
// the queries over its records; the id and index lookups the other
// operations use; the geometry helpers; the undo history over the swap list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "faceswap/engine/FaceSwap.h"

namespace yoska {

// ---- geometry helpers ----

YK_Rect ykRect(const QvRect& r) { return YK_Rect{r.x, r.y, r.x + r.width, r.y + r.height}; }

QvRect qvRect(const YK_Rect& r) { return QvRect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

void HomographyToMatrix(const float* h, engutil::TqMatrix<float>& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = h[3 * i + j];
}

void MatrixToHomography(const engutil::TqMatrix<float>& m, float* h) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) h[3 * i + j] = m(i, j);
}

bool tq_NeedScaleForGraphcut(int& width, int& height, int boxWidth, int boxHeight, float& scale) {
  scale = 1.0f;
  if (width <= boxWidth || height <= boxHeight) return false;
  if (float(width) / float(height) > float(boxWidth) / float(boxHeight)) {
    scale = float(boxHeight) / float(height);
    height = boxHeight;
    width = std::max(1, int(std::lround(float(width) * scale)));
  } else {
    scale = float(boxWidth) / float(width);
    width = boxWidth;
    height = std::max(1, int(std::lround(float(height) * scale)));
  }
  return true;
}

bool SortEyeInfo(BoostEye a, BoostEye b) { return a.nNeighbors > b.nNeighbors; }

// ---- lookups ----

bool FaceSwap::ImageIdToImageIndex(int imageId, int& index) const {
  for (size_t i = 0; i < m_vecImages.size(); ++i)
    if (m_vecImages[i].nImageId == imageId) {
      index = int(i);
      return true;
    }
  index = -1;
  return false;
}

bool FaceSwap::FaceIdToFaceIndex(int faceId, int& index) const {
  const std::vector<FaceInfo>& faces = m_nWorkingSize == 1 ? m_vecFaces : m_vecPreviewFaces;
  for (size_t i = 0; i < faces.size(); ++i)
    if (faces[i].nFaceId == faceId) {
      index = int(i);
      return true;
    }
  return false;
}

bool FaceSwap::IsBelongsToImage(int faceId, int& imageIndex, int& faceIndex, int& groupFaceIndex) const {
  int face = -1;
  // The active list may be the preview one; a face beyond the original list
  // would be read past its end.
  if (!FaceIdToFaceIndex(faceId, face) || size_t(face) >= m_vecFaces.size()) return false;
  faceIndex = face;
  const FaceInfo& info = m_vecFaces[size_t(face)];
  int group = -1;
  if (!FaceIdToFaceIndex(info.nGroupFaceId, group)) return false;
  groupFaceIndex = group;
  return ImageIdToImageIndex(info.nImageId, imageIndex);
}

bool FaceSwap::IsBelongsToImage(int faceId, int& imageIndex, int& faceIndex) const {
  int group = -1;
  return IsBelongsToImage(faceId, imageIndex, faceIndex, group);
}

// ---- the session ----

void FaceSwap::ReleaseSessionImages() {
  for (ImageInfo& image : m_vecImages) {
    qvReleaseImage(&image.pScaledImage);
    qvReleaseImage(&image.pPreviewImage);
    qvReleaseImage(&image.pGreyImage);
  }
}

void FaceSwap::SendState(FS_State state) {
  if (m_pfnStateCallback) m_pfnStateCallback(m_pStateCallbackData, state);
}

HRESULT FaceSwap::NewSwapSession(FS_SwapMode mode, int previewMaxSize) {
  ReleaseSessionImages();
  m_nWorkingSize = 0;
  m_nPreviewMaxSize = previewMaxSize;
  m_vecImages.clear();
  m_vecFaces.clear();
  m_vecPreviewFaces.clear();
  m_vecCompositeFaces.clear();
  ResetImageIdCounter();
  ResetFaceIdCounter();
  m_nBaseImageId = -1;
  m_nSwapMode = mode;
  m_nCompositeFaceMode = FS_COMPOSITE_BY_IMAGE;
  m_vecSwapList.clear();
  // The history starts with the empty list.
  ClearActionQueue();
  AM_UserAction state;
  state.nType = 1;
  state.vecSwapList = m_vecSwapList;
  PushElementIntoActionQueue(state);
  return S_OK;
}

HRESULT FaceSwap::AddImage(const char* path, int& imageId) {
  // A path string made from null would read through it: no image is added.
  if (!path) return E_FAIL;
  ImageInfo image;
  image.strPath = path;
  image.nImageId = GenerateImageId();
  m_vecImages.push_back(std::move(image));
  imageId = m_vecImages.back().nImageId;
  return S_OK;
}

HRESULT FaceSwap::Analyze() {
  // A run still in progress, or started and not yet begun (closing the
  // thread alone would drop its start unreported), ends before the counters
  // and the cancel flag are reset.
  m_WorkThread.WaitCycleComplete();
  m_WorkThread.CloseThread();
  m_nAnalyzedImageCount = 0;
  m_bCancelAnalyze = false;
  if (m_WorkThread.CreateThreadRun(&FaceSwap::Thread_Analyze, this) != 0) {
    // No thread to be had: the run is made on the calling thread, and still
    // ends with its one state.
    Proc_Analyze();
    return S_OK;
  }
  m_WorkThread.SignalStart();
  return S_OK;
}

HRESULT FaceSwap::GetAnalysisProgress(int& percent) {
  const int64_t count = int64_t(m_vecImages.size());
  percent = count > 0 ? int(int64_t(m_nAnalyzedImageCount.load()) * 100 / count) : 0;
  return S_OK;
}

HRESULT FaceSwap::CancelAnalyze() {
  m_bCancelAnalyze = true;
  return S_OK;
}

HRESULT FaceSwap::GetImageIdFromFaceId(int faceId, int& imageId) {
  int imageIndex = -1, faceIndex = -1;
  if (!IsBelongsToImage(faceId, imageIndex, faceIndex)) return E_FAIL;
  imageId = m_vecImages[size_t(imageIndex)].nImageId;
  return S_OK;
}

HRESULT FaceSwap::GetImagePath(int imageId, char* buffer, int bufferSize) {
  int index = -1;
  // A missing buffer would be written through null.
  if (!buffer || !ImageIdToImageIndex(imageId, index)) return E_FAIL;
  const std::string& path = m_vecImages[size_t(index)].strPath;
  if (bufferSize < 0 || size_t(bufferSize) < path.size() + 1) return E_FAIL;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return S_OK;
}

HRESULT FaceSwap::GetFaceInfoCount(int imageId, int& count) {
  count = 0;
  int index = -1;
  if (!ImageIdToImageIndex(imageId, index) || !m_vecImages[size_t(index)].bAnalyzed) return E_FAIL;
  count = int(m_vecImages[size_t(index)].vecFaceIndex.size());
  return S_OK;
}

HRESULT FaceSwap::GetFaceInfos(int imageId, FS_FaceInfo* infos, int count) {
  int index = -1;
  if (!infos || !ImageIdToImageIndex(imageId, index) || !m_vecImages[size_t(index)].bAnalyzed) return E_FAIL;
  const std::vector<int32_t>& faces = m_vecImages[size_t(index)].vecFaceIndex;
  const size_t n = count > 0 ? std::min(size_t(count), faces.size()) : 0;
  for (size_t i = 0; i < n; ++i) {
    // Original pixels whatever the working size.
    const FaceInfo& face = m_vecFaces[size_t(faces[i])];
    infos[i] = FS_FaceInfo{face.nFaceId, face.nGroupFaceId, ykRect(face.rcFace)};
  }
  return S_OK;
}

HRESULT FaceSwap::GetPreviewImageSize(int imageId, int& width, int& height) {
  int index = -1;
  if (!ImageIdToImageIndex(imageId, index) || !m_vecImages[size_t(index)].pPreviewImage) return E_FAIL;
  width = m_vecImages[size_t(index)].pPreviewImage->width;
  height = m_vecImages[size_t(index)].pPreviewImage->height;
  return S_OK;
}

// ---- undo and redo ----

int32_t FaceSwap::DoAction(const AM_UserAction& action) {
  if (action.nType == 1) {
    m_vecSwapList = action.vecSwapList;
    return 1;
  }
  return action.nType == 2 ? 1 : 0;
}

int32_t FaceSwap::UnDoAction(const AM_UserAction& action) { return DoAction(action); }

HRESULT FaceSwap::Undo() { return BackwardInActionQueue() ? S_OK : E_FAIL; }

HRESULT FaceSwap::Redo() { return ForwardInActionQueue() ? S_OK : E_FAIL; }

HRESULT FaceSwap::CanUndo(bool& can) {
  can = !IsActionQueueBegin();
  return S_OK;
}

HRESULT FaceSwap::CanRedo(bool& can) {
  can = !IsActionQueueEnd();
  return S_OK;
}

}  // namespace yoska
