// A stand-in skin engine for the skin-retouch tool's tests, staged outside
// the application tree and copied in as Faryn.so. It writes one line per
// call to the file VX_FAKE_FARYN_LOG names. Its models count as loaded (1)
// once both files it was pointed at exist, loading (0) until then; it finds
// two faces whose landmark i lies at (i, 2i); anti-shine reports the area
// (1, 2, 3, 4) and writes nothing. With VX_FAKE_FARYN_NO_FACE set it finds
// no face to work on and, as the engine does, reports no area at all. With
// VX_FAKE_FARYN_ANALYZE_MS set the analysis takes that long; two calls in
// the object at once (which the engine does not survive) log "overlap".
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "skin/include/Faryn.h"

namespace {

void Note(const char* format, ...) {
  const char* szLog = std::getenv("VX_FAKE_FARYN_LOG");
  if (!szLog) return;
  if (FILE* pFile = std::fopen(szLog, "a")) {
    va_list args;
    va_start(args, format);
    std::vfprintf(pFile, format, args);
    va_end(args);
    std::fputc('\n', pFile);
    std::fclose(pFile);
  }
}

constexpr FY_Rect kFaces[2] = {{10, 20, 30, 40}, {50, 60, 70, 80}};

// Rows of the chunk form, checked against a packed image of 8 bytes a pixel
// starting at the first row.
bool PackedRows(const FY_ImageChunk& image) {
  for (int y = 0; y < image.height; ++y)
    if (image.p_rows[y] != image.p_rows[0] + ptrdiff_t(y) * image.width * 8) return false;
  return true;
}

// Marks a call inside the object for its scope.
class InCall {
 public:
  explicit InCall(std::atomic<int>& nCalls) : m_nCalls(nCalls) {
    if (m_nCalls++ != 0) Note("overlap");
  }
  ~InCall() { --m_nCalls; }

 private:
  std::atomic<int>& m_nCalls;
};

class FakeSkinBeautify final : public ISkinBeautify {
 public:
  HRESULT QueryInterface(const VxInterfaceId&, void** out) override {
    if (out) *out = nullptr;
    return E_FAIL;
  }
  HRESULT SetInternalModelPaths(const char* cascadePath, const char* regressorPath) override {
    m_strCascade = cascadePath ? cascadePath : "";
    m_strRegressor = regressorPath ? regressorPath : "";
    Note("SetInternalModelPaths %s %s", m_strCascade.c_str(), m_strRegressor.c_str());
    return S_OK;
  }
  HRESULT GetInternalModelState(SB_InternalModelState& state) override {
    state = !m_strCascade.empty() && access(m_strCascade.c_str(), R_OK) == 0 &&
            access(m_strRegressor.c_str(), R_OK) == 0;
    return S_OK;
  }
  HRESULT AnalyzeImage(FY_Image image, int& faceCount, bool smallWorkSize, bool unused) override {
    InCall call(m_nCalls);
    if (const char* szMs = std::getenv("VX_FAKE_FARYN_ANALYZE_MS"))
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(szMs)));
    Note("AnalyzeImage %d %d %d %d %d %d", image.width, image.height, image.stride, image.format, smallWorkSize,
         unused);
    faceCount = 2;
    return S_OK;
  }
  HRESULT GetFaceInfos(FY_Rect* rects, int count) override {
    InCall call(m_nCalls);
    Note("GetFaceInfos %d", count);
    if (count != 2) return E_FAIL;
    rects[0] = kFaces[0], rects[1] = kFaces[1];
    return S_OK;
  }
  HRESULT GetFaceAlignmentData(const FY_Rect& face, SB_FaceAlignData& data) override {
    InCall call(m_nCalls);
    Note("GetFaceAlignmentData %d %d %d %d", face.left, face.top, face.right, face.bottom);
    for (int i = 0; i < kFaceLandmarkCount; ++i) data.points[i] = {float(i), float(2 * i)};
    return S_OK;
  }
  HRESULT SetFaceAlignmentData(const FY_Rect&, const SB_FaceAlignData&) override { return E_FAIL; }
  HRESULT InitBeautify(FY_Image image, const FY_Rect& face, const SB_FaceAlignData& data) override {
    std::string strPoints;
    for (const FY_Point32f& p : data.points) strPoints += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    Note("InitBeautify %d %d %d %d %d %d %d%s", image.width, image.height, image.stride, face.left, face.top,
         face.right, face.bottom, strPoints.c_str());
    return S_OK;
  }
  HRESULT UnInitBeautify() override {
    Note("UnInitBeautify");
    return S_OK;
  }
  HRESULT AntiShine(FY_Image source, FY_Image destination, FY_Rect& modified, int strength) override {
    Note("AntiShine %d %d %d %d %d %d %d", source.width, source.height, source.stride, destination.width,
         destination.height, destination.stride, strength);
    if (!std::getenv("VX_FAKE_FARYN_NO_FACE")) modified = {1, 2, 3, 4};
    return S_OK;
  }
  HRESULT AntiShineImageChunk(FY_ImageChunk source, FY_ImageChunk destination, FY_Rect& modified,
                              int strength) override {
    Note("AntiShineImageChunk %d %d %d %d %d %d %d", source.width, source.height, destination.width,
         destination.height, PackedRows(source), PackedRows(destination), strength);
    modified = {5, 6, 7, 8};
    return S_OK;
  }

 private:
  std::string m_strCascade;
  std::string m_strRegressor;
  std::atomic<int> m_nCalls{0};
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateFarynObject(const VxInterfaceId* iid, void** out) {
  Note("CreateFarynObject");
  if (!out) return E_FAIL;
  *out = nullptr;
  if (!iid || !IsEqualInterfaceId(*iid, IID_SKIN_BEAUTIFY)) return E_FAIL;
  *out = static_cast<ISkinBeautify*>(new FakeSkinBeautify);
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT ReleaseFarynObject(IFarynBase** pp) {
  Note("ReleaseFarynObject");
  if (pp && *pp) {
    delete *pp;
    *pp = nullptr;
  }
  return S_OK;
}

__attribute__((destructor)) static void OnUnload() { Note("unload"); }
}
