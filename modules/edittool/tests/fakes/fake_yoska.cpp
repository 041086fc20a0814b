// A stand-in face-swap engine for the face-swap tool's tests, staged outside
// the application tree and copied in as Yoska.so. What the host hands in is
// written to a log (FakeYoska_Log); the destinations it was given pixels in
// stay readable (FakeYoska_Destination).
//
// Every image is 60 x 40 pixels with one face: face 10 + id, group face 100,
// (5, 6)-(25, 30); its candidate is the other image. Analyze runs a thread
// that asks for each image's size and pixels (rows 180 + 4 bytes apart,
// zero-filled) and keeps the images whose callbacks answered 1, then sends
// state 0. The auto-swap and the production write (x + 2 y + c) & 255 into
// byte c of pixel (x, y) on a thread of their own and send states 2 and 5;
// the auto-swap asks for the base image's size and pixels on that thread
// first, and GetFaceAutoSwapImage returns only once the thread is done.
// CompositeByFace writes (x + y + c + 1) & 255, keeps the faces as the
// composite's and counts one step of history.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faceswap/include/YoskaExports.h"

namespace {

// The stride is 184, so every row ends in 4 bytes that belong to no pixel.
constexpr int kWidth = 60, kHeight = 40, kStride = kWidth * 3 + 4;
// In the order left, top, right, bottom: a face 20 wide and 24 high.
constexpr YK_Rect kFace = {5, 6, 25, 30};

// Needed because the engine's thread logs as well as the host's.
std::mutex g_logLock;
std::string g_log;
// Keeps the text last returned by FakeYoska_Log alive until the next call.
std::string g_logCopy;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  // Longer lines are cut to 511 characters. The formatting needs no lock, as the buffer is local.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(g_logLock);
  g_log += line;
  g_log += '\n';
}

// The offset and the row factor tell the results apart: byte 1 of pixel (3, 2) is 8 for a
// production (0, 2) and 7 for a composite (1, 1). Padding bytes are left alone.
void Fill(const YK_Image& image, int nOffset, int nYFactor) {
  for (int y = 0; y < image.height; ++y)
    for (int b = 0; b < 3 * image.width; ++b)
      image.pixels[int64_t(y) * image.stride + b] =
          static_cast<unsigned char>((b / 3 + nYFactor * y + b % 3 + nOffset) & 255);
}

// An image's id is its index in m_images.
struct Image {
  std::string strPath;
  bool bAnalyzed = false;
  std::vector<unsigned char> destination;  // the last one handed to the host
};

class FakeFaceSwap final : public IFaceSwap {
 public:
  // Destroying a joinable std::thread terminates the process, and the thread uses this object's
  // members.
  ~FakeFaceSwap() override { Join(); }

  HRESULT QueryInterface(const VxInterfaceId&, void** out) override {
    if (out) *out = nullptr;
    return E_FAIL;
  }
  HRESULT Initialize(void* pImageData, FS_RequestImageSizeCallback pfnSize, FS_RequestImageBufferCallback pfnBuffer,
                     void* pStateData, FS_StateCallback pfnState) override {
    // Logs which pointers are set instead of their addresses, which change from run to run. The
    // second number tells whether both contexts are the same pointer.
    Log("Initialize %d %d %d %d", pImageData != nullptr, pImageData == pStateData, pfnSize != nullptr,
        pfnBuffer != nullptr && pfnState != nullptr);
    m_pImageData = pImageData, m_pfnSize = pfnSize, m_pfnBuffer = pfnBuffer;
    m_pStateData = pStateData, m_pfnState = pfnState;
    return S_OK;
  }
  HRESULT NewSwapSession(FS_SwapMode mode, int previewMaxSize) override {
    // The analysis thread walks m_images, so it has to end before the list is cleared.
    Join();
    Log("NewSwapSession %d %d", int(mode), previewMaxSize);
    m_images.clear();
    m_composite.clear();
    m_nSteps = m_nDone = 0;
    return S_OK;
  }
  HRESULT AddImage(const char* path, int& imageId) override {
    Log("AddImage %s", path);
    // Taken before the image is appended, so ids count from 0. Images must not be added during an
    // analysis, as growing the vector can move the elements the thread is using.
    imageId = int(m_images.size());
    m_images.emplace_back();
    m_images.back().strPath = path;
    return S_OK;
  }
  HRESULT Analyze() override {
    Join();
    Log("Analyze");
    m_thread = std::thread([this] {
      for (Image& image : m_images) {
        int w = 0, h = 0;
        // The size the host reports is only logged; the pixels are requested at the fixed size
        // whatever it says.
        const int nSize = m_pfnSize(m_pImageData, image.strPath.c_str(), w, h);
        // Zeroed before the request and kept afterwards, so FakeYoska_Destination shows exactly
        // which bytes the host wrote, padding included.
        image.destination.assign(size_t(kStride) * kHeight, 0);
        const int nPixels = nSize ? m_pfnBuffer(m_pImageData, image.strPath.c_str(), image.destination.data(),
                                                kWidth, kHeight, kStride)
                                  : 0;
        Log("Request %s %d %d %d %d", image.strPath.c_str(), nSize, w, h, nPixels);
        image.bAnalyzed = nPixels != 0;
      }
      // Sent once after all images, even if the host refused some or all of them.
      m_pfnState(m_pStateData, FS_STATE_ANALYZE_DONE);
    });
    return S_OK;
  }
  HRESULT GetAnalysisProgress(int& percent) override {
    percent = 100;
    return S_OK;
  }
  HRESULT CancelAnalyze() override {
    Log("CancelAnalyze");
    return S_OK;
  }
  HRESULT GetImageIdFromFaceId(int, int&) override { return E_FAIL; }
  HRESULT GetImagePath(int, char*, int) override { return E_FAIL; }
  HRESULT GetFaceInfoCount(int imageId, int& count) override {
    // Set before the check, so a caller that ignores the E_FAIL sees no faces.
    count = 0;
    if (!Analyzed(imageId)) return E_FAIL;
    count = 1;
    return S_OK;
  }
  HRESULT GetFaceInfos(int imageId, FS_FaceInfo* infos, int count) override {
    Log("GetFaceInfos %d %d", imageId, count);
    // One entry is written however large the count is.
    if (!Analyzed(imageId) || count < 1) return E_FAIL;
    infos[0] = FS_FaceInfo{10 + imageId, 100, kFace};
    return S_OK;
  }
  HRESULT GetCandidateInfoCount(int faceId, int& count) override {
    // A face id is 10 plus its image's id, so face 11 belongs to image 1. An unknown face has no
    // candidates and is not an error.
    count = Analyzed(faceId - 10) ? 1 : 0;
    return S_OK;
  }
  HRESULT GetCandidateInfos(int faceId, FS_CandidateInfo* infos, int count) override {
    if (count < 1) return E_FAIL;
    // Assumes a pair of images: face 10, in image 0, points to image 1 and any other face to image
    // 0.
    infos[0] = FS_CandidateInfo{faceId == 10 ? 1 : 0, YK_Rect{1, 2, 4, 8}};
    return S_OK;
  }
  HRESULT GetPreviewImageSize(int imageId, int& width, int& height) override {
    // An added image is enough here; it need not have been analyzed.
    if (imageId < 0 || imageId >= int(m_images.size())) return E_FAIL;
    width = kWidth, height = kHeight;
    return S_OK;
  }
  HRESULT CompositeByFace(YK_Image result, int baseImageId, int replacedFaceId, int targetImageId,
                          const FS_FaceInfo* faces, int faceCount) override {
    // Each face becomes one group of id, group, left, top, right, bottom, such as "
    // 10,100,5,6,25,30".
    std::string strFaces;
    for (int i = 0; i < faceCount; ++i)
      strFaces += " " + std::to_string(faces[i].nFaceId) + "," + std::to_string(faces[i].nGroupFaceId) + "," +
                  std::to_string(faces[i].rect.left) + "," + std::to_string(faces[i].rect.top) + "," +
                  std::to_string(faces[i].rect.right) + "," + std::to_string(faces[i].rect.bottom);
    Log("CompositeByFace %d %d %d %d %d %d %d%s", result.width, result.height, result.stride, result.zero,
        baseImageId, replacedFaceId, targetImageId, strFaces.c_str());
    // Checked after logging, so refused composites appear in the log too.
    if (!Analyzed(baseImageId)) return E_FAIL;
    Fill(result, 1, 1);
    // Copied, because QueryCompositeFaceInfos reads the faces after the caller's array may be
    // gone.
    m_composite.assign(faces, faces + faceCount);
    // Puts the position at the end of the history, so nothing can be redone right after a
    // composite.
    m_nDone = ++m_nSteps;
    return S_OK;
  }
  HRESULT QueryCompositeFaceInfoCount(int& count) override {
    count = int(m_composite.size());
    return S_OK;
  }
  HRESULT QueryCompositeFaceInfos(FS_FaceInfo* infos, int count) override {
    if (m_composite.empty()) return E_FAIL;
    for (int i = 0; i < count && i < int(m_composite.size()); ++i) infos[i] = m_composite[size_t(i)];
    return S_OK;
  }
  HRESULT Undo() override {
    Log("Undo");
    // Moves the position only: neither pixels nor composite faces are restored. The host is
    // expected to ask CanUndo first, as the count is not checked here.
    --m_nDone;
    return S_OK;
  }
  HRESULT Redo() override {
    Log("Redo");
    ++m_nDone;
    return S_OK;
  }
  HRESULT CanUndo(bool& can) override {
    can = m_nDone > 0;
    return S_OK;
  }
  HRESULT CanRedo(bool& can) override {
    can = m_nDone < m_nSteps;
    return S_OK;
  }
  HRESULT SetProductionBaseImage(int imageId) override {
    Log("SetProductionBaseImage %d", imageId);
    return Analyzed(imageId) ? S_OK : E_FAIL;
  }
  HRESULT GetProductionImageSize(int& width, int& height) override {
    width = kWidth, height = kHeight;
    return S_OK;
  }
  HRESULT GetProductionCompositeImage(YK_Image result) override {
    // Waits for the thread before, since only one can be stored in m_thread.
    Join();
    Log("GetProductionCompositeImage %d %d %d %d", result.width, result.height, result.stride, result.zero);
    // Returns while the thread still writes, so the result's pixels must stay valid until the
    // state callback. The descriptor itself is captured by value.
    m_thread = std::thread([this, result] {
      Fill(result, 0, 2);
      m_pfnState(m_pStateData, FS_STATE_PRODUCTION_DONE);
    });
    return S_OK;
  }
  HRESULT CancelProduction() override {
    Log("CancelProduction");
    return S_OK;
  }
  HRESULT GetFaceAutoSwapBaseImageID(int& imageId) override {
    // Image 1 is the only one ever chosen; if it was not analyzed the caller gets -1 along with
    // E_FAIL.
    imageId = Analyzed(1) ? 1 : -1;
    return imageId < 0 ? E_FAIL : S_OK;
  }
  HRESULT GetFaceAutoSwapImage(YK_Image result, int baseImageId) override {
    Join();
    Log("GetFaceAutoSwapImage %d %d %d %d %d", result.width, result.height, result.stride, result.zero, baseImageId);
    if (baseImageId < 0 || baseImageId >= int(m_images.size())) return E_FAIL;
    // A copy of its own spares the thread any access to m_images.
    const std::string strPath = m_images[size_t(baseImageId)].strPath;
    m_thread = std::thread([this, result, strPath] {
      int w = 0, h = 0;
      std::vector<unsigned char> pixels(size_t(kStride) * kHeight, 0);
      // The answers of both callbacks are ignored: the result is filled and the state sent even if
      // the host refuses the image.
      m_pfnSize(m_pImageData, strPath.c_str(), w, h);
      m_pfnBuffer(m_pImageData, strPath.c_str(), pixels.data(), kWidth, kHeight, kStride);
      Fill(result, 0, 2);
      m_pfnState(m_pStateData, FS_STATE_AUTOSWAP_DONE);
    });
    // The host gets its callbacks on the other thread while its own is blocked here, so it must
    // not hold a lock that those callbacks take.
    Join();
    return S_OK;
  }
  HRESULT GetFaceAutoSwapProgress(int& percent) override {
    percent = 100;
    return S_OK;
  }

  const Image* ImageAt(int index) const {
    return index >= 0 && index < int(m_images.size()) ? &m_images[size_t(index)] : nullptr;
  }

 private:
  bool Analyzed(int imageId) const {
    return imageId >= 0 && imageId < int(m_images.size()) && m_images[size_t(imageId)].bAnalyzed;
  }
  void Join() {
    // There is no check for the own thread, so a callback must not call a method that joins.
    if (m_thread.joinable()) m_thread.join();
  }

  void* m_pImageData = nullptr;
  FS_RequestImageSizeCallback m_pfnSize = nullptr;
  FS_RequestImageBufferCallback m_pfnBuffer = nullptr;
  void* m_pStateData = nullptr;
  FS_StateCallback m_pfnState = nullptr;
  std::vector<Image> m_images;
  std::vector<FS_FaceInfo> m_composite;
  // Steps made in this session and steps currently applied; the difference is what can be redone.
  int m_nSteps = 0, m_nDone = 0;
  std::thread m_thread;
};

// The newest engine, which FakeYoska_Destination reads from.
FakeFaceSwap* g_pLast = nullptr;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT CreateYoskaObject(const VxInterfaceId* iid, void** ppObject) {
  Log("CreateYoskaObject");
  if (!ppObject) return E_FAIL;
  *ppObject = nullptr;
  // The object is made only for the face-swap id; for any other the caller is left with null.
  if (!iid || !IsEqualInterfaceId(*iid, IID_FACE_SWAP)) return E_FAIL;
  g_pLast = new FakeFaceSwap;
  *ppObject = static_cast<IFaceSwap*>(g_pLast);
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT ReleaseYoskaObject(IFaceSwap** ppObject) {
  Log("ReleaseYoskaObject");
  if (ppObject && *ppObject) {
    // Keeps FakeYoska_Destination from reading a deleted engine.
    if (*ppObject == g_pLast) g_pLast = nullptr;
    // The destructor is virtual, so deleting through the interface also waits for the thread.
    delete *ppObject;
    *ppObject = nullptr;
  }
  return S_OK;
}

// The lines logged since the last call.
__attribute__((visibility("default"))) const char* FakeYoska_Log() {
  std::lock_guard<std::mutex> hold(g_logLock);
  g_logCopy.swap(g_log);
  g_log.clear();
  return g_logCopy.c_str();
}

// The destination image `index` of the newest engine was last handed to
// the host in (rows of `kStride` bytes), or null.
__attribute__((visibility("default"))) const unsigned char* FakeYoska_Destination(int index) {
  const Image* pImage = g_pLast ? g_pLast->ImageAt(index) : nullptr;
  // Null until an analysis has reached the image. The bytes belong to the engine and go away with
  // a new session or the release.
  return pImage && !pImage->destination.empty() ? pImage->destination.data() : nullptr;
}
}
