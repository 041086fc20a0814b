// The tag writer object: the reading view IFaceEmbed (first) and the
// editing view IFaceEmbedEx over one FaceEmbedImage per operation. It keeps
// no face data between calls; every operation but QueryInterface,
// Initialize and UnInitialize fails while the object is not initialised.
// Table order (the shared interface header's): the primary table holds the
// two destructor entries, QueryInterface, the four reading operations, then
// the twelve editing operations as declared below; the editing view's table
// the destructor entries, QueryInterface and the twelve.
#pragma once

#include "face/include/FaceEmbedInterfaces.h"

namespace face {
inline namespace VX_FACE_NS {

class FaceEmbedCenter final : public IFaceEmbed, public IFaceEmbedEx {
 public:
  FaceEmbedCenter() = default;
  ~FaceEmbedCenter() override;
  FaceEmbedCenter(const FaceEmbedCenter&) = delete;
  FaceEmbedCenter& operator=(const FaceEmbedCenter&) = delete;

  HRESULT QueryInterface(const VxInterfaceId& iid, void** ppInterface) override;

  HRESULT Initialize() override;
  HRESULT QueryEmbedFaceCount(const char* path, int& count, int width, int height) override;
  HRESULT QueryEmbedFaces(const char* path, FE_Face* faces, int capacity, int width, int height) override;
  HRESULT UnInitialize() override;

  HRESULT QueryEmbedFacesEx(const char* path, FE_FaceEx* faces, int capacity, int width, int height,
                            int altWidth, int altHeight) override;
  HRESULT QueryEmbedFaceExInfo(const char* path, FE_FaceEx& face, const FE_Rect& rect, int width,
                               int height) override;
  HRESULT NewFaceInfo(const char* path, const FE_Face* faces, int count, int width, int height) override;
  HRESULT NewFaceInfoEx(const char* path, const FE_FaceEx* faces, int count, int width, int height, int altWidth,
                        int altHeight) override;
  HRESULT AddFace(const char* path, const FE_Face& face, int width, int height) override;
  HRESULT RemoveFace(const char* path, const FE_Rect& rect, int width, int height) override;
  HRESULT SetFaceName(const char* path, const FE_Rect& rect, const char* name, int width, int height) override;
  HRESULT SetFaceAsOthers(const char* path, const FE_Rect& rect, int width, int height) override;
  HRESULT SetFaceAsNotFace(const char* path, const FE_Rect& rect, int width, int height) override;
  HRESULT SetFaceRect(const char* path, const FE_Rect& oldRect, const FE_Rect& newRect, int width,
                      int height) override;
  HRESULT SetFaceRepresentative(const char* path, const FE_Rect& rect, bool representative, int width,
                                int height) override;
  HRESULT RemoveFaceName(const char* path, const FE_Rect& rect, int width, int height) override;

 private:
  bool m_bInitialized = false;
};

}  // namespace VX_FACE_NS
}  // namespace face
