#include "face/tagweaver/FaceEmbedCenter.h"

#include "face/tagweaver/FaceEmbedImage.h"
#include "platform/VxEntryGuard.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

// Whatever an operation's body throws, a failed allocation among it, is its
// failure.
constexpr vxplatform::GuardAnswers<HRESULT> kFailed{E_FAIL, E_FAIL};

// Runs one operation's body (true when it succeeded) under the entry guard.
template <class Body>
HRESULT Guarded(Body body) {
  return vxplatform::GuardCall(kFailed, [&] { return body() ? S_OK : E_FAIL; });
}

// Setup, Load, one edit of the face matched by `rect`, and the commit of
// that face's `groups`.
template <class Edit>
bool EditOne(const char* path, int width, int height, int groups, Edit edit) {
  FaceEmbedImage image;
  int faceId = -1;
  return image.Setup(path, width, height, -1, -1) && image.Load() && edit(image, faceId) &&
         image.Commit(faceId, groups);
}

}  // namespace

FaceEmbedCenter::~FaceEmbedCenter() { UnInitialize(); }

HRESULT FaceEmbedCenter::QueryInterface(const VxInterfaceId& iid, void** ppInterface) {
  if (ppInterface == nullptr) return E_FAIL;
  if (!IsEqualInterfaceId(iid, IID_FACEEMBED_EX)) {
    *ppInterface = nullptr;
    return E_FAIL;
  }
  *ppInterface = static_cast<IFaceEmbedEx*>(this);
  return S_OK;
}

HRESULT FaceEmbedCenter::Initialize() {
  if (m_bInitialized) return S_FALSE;
  if (Guarded([] { return FaceEmbedImage::Initialize(); }) != S_OK) return E_FAIL;
  m_bInitialized = true;
  return S_OK;
}

HRESULT FaceEmbedCenter::UnInitialize() {
  // Only an object that started the toolkit stops it: the toolkit counts
  // its users, and a stop without a start would end another object's use.
  if (!m_bInitialized) return S_OK;
  m_bInitialized = false;
  // Nothing the toolkit's shutdown answers or throws changes the answer.
  Guarded([] { return FaceEmbedImage::UnInitialize(); });
  return S_OK;
}

HRESULT FaceEmbedCenter::QueryEmbedFaceCount(const char* path, int& count, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  count = 0;
  return Guarded([&] {
    FaceEmbedImage image;
    if (!image.Setup(path, width, height, -1, -1) || !image.Load()) return false;
    count = image.GetFaceCount();
    return true;
  });
}

HRESULT FaceEmbedCenter::QueryEmbedFaces(const char* path, FE_Face* faces, int capacity, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    FaceEmbedImage image;
    // Records are copied into the array: a null one that claims room would
    // be written through, so the call fails before the file is opened.
    if (faces == nullptr && capacity > 0) return false;
    if (!image.Setup(path, width, height, -1, -1) || !image.Load()) return false;
    image.GetFaces(faces, capacity);
    return true;
  });
}

HRESULT FaceEmbedCenter::QueryEmbedFacesEx(const char* path, FE_FaceEx* faces, int capacity, int width, int height,
                                           int altWidth, int altHeight) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    FaceEmbedImage image;
    // As QueryEmbedFaces: a null array that claims room is never written.
    if (faces == nullptr && capacity > 0) return false;
    if (!image.Setup(path, width, height, altWidth, altHeight) || !image.Load()) return false;
    image.GetFacesEx(faces, capacity);
    return true;
  });
}

HRESULT FaceEmbedCenter::QueryEmbedFaceExInfo(const char* path, FE_FaceEx& face, const FE_Rect& rect, int width,
                                              int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    FaceEmbedImage image;
    return image.Setup(path, width, height, -1, -1) && image.Load() && image.GetSingleFaceEx(face, rect);
  });
}

HRESULT FaceEmbedCenter::NewFaceInfo(const char* path, const FE_Face* faces, int count, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    FaceEmbedImage image;
    // The file's regions are replaced without being read: a negative count
    // would rewrite it with none (its faces lost) and a null array would be
    // read through, so either fails before the file is touched.
    if (count < 0 || (faces == nullptr && count > 0)) return false;
    if (!image.Setup(path, width, height, -1, -1)) return false;
    for (int i = 0; i < count; ++i) image.AddFace(faces[i]);
    return image.ForceCommit();
  });
}

HRESULT FaceEmbedCenter::NewFaceInfoEx(const char* path, const FE_FaceEx* faces, int count, int width, int height,
                                       int altWidth, int altHeight) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    FaceEmbedImage image;
    // As NewFaceInfo: a bad count or array leaves the file's regions alone.
    if (count < 0 || (faces == nullptr && count > 0)) return false;
    if (!image.Setup(path, width, height, altWidth, altHeight)) return false;
    for (int i = 0; i < count; ++i) image.AddFaceEx(faces[i]);
    return image.ForceCommit();
  });
}

HRESULT FaceEmbedCenter::AddFace(const char* path, const FE_Face& face, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    FaceEmbedImage image;
    if (!image.Setup(path, width, height, -1, -1) || !image.Load()) return false;
    return image.Commit(image.AddFace(face), kFieldAll);
  });
}

HRESULT FaceEmbedCenter::RemoveFace(const char* path, const FE_Rect& rect, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    FaceEmbedImage image;
    if (!image.Setup(path, width, height, -1, -1) || !image.Load()) return false;
    const int faceId = image.RemoveFace(rect);
    return faceId >= 0 && image.Commit(faceId, kFieldAll);
  });
}

HRESULT FaceEmbedCenter::SetFaceName(const char* path, const FE_Rect& rect, const char* name, int width,
                                     int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    return EditOne(path, width, height, kFieldTag,
                   [&](FaceEmbedImage& image, int& faceId) { return image.SetFaceName(rect, name, faceId); });
  });
}

HRESULT FaceEmbedCenter::SetFaceAsOthers(const char* path, const FE_Rect& rect, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    return EditOne(path, width, height, kFieldTag,
                   [&](FaceEmbedImage& image, int& faceId) { return image.SetFaceAsOthers(rect, faceId); });
  });
}

HRESULT FaceEmbedCenter::SetFaceAsNotFace(const char* path, const FE_Rect& rect, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    return EditOne(path, width, height, kFieldTag,
                   [&](FaceEmbedImage& image, int& faceId) { return image.SetFaceAsNotFace(rect, faceId); });
  });
}

HRESULT FaceEmbedCenter::SetFaceRect(const char* path, const FE_Rect& oldRect, const FE_Rect& newRect, int width,
                                     int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    return EditOne(path, width, height, kFieldRectangle, [&](FaceEmbedImage& image, int& faceId) {
      return image.SetFaceRect(oldRect, newRect, faceId);
    });
  });
}

HRESULT FaceEmbedCenter::SetFaceRepresentative(const char* path, const FE_Rect& rect, bool representative,
                                               int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    return EditOne(path, width, height, kFieldAlternateProperty, [&](FaceEmbedImage& image, int& faceId) {
      return image.SetFaceRepresentative(rect, representative, faceId);
    });
  });
}

HRESULT FaceEmbedCenter::RemoveFaceName(const char* path, const FE_Rect& rect, int width, int height) {
  if (!m_bInitialized) return E_FAIL;
  return Guarded([&] {
    return EditOne(path, width, height, kFieldTag,
                   [&](FaceEmbedImage& image, int& faceId) { return image.RemoveFaceName(rect, faceId); });
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
