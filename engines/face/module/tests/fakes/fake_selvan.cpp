// A stand-in for the face engine, staged as Kernel/Orlin/Selvan.so in the
// tests' private trees. It records every call the module makes (name and
// arguments, one line each) and keeps the callbacks it is given; the tests
// read the record through FakeSelvan_Log and make the engine call back
// through the other FakeSelvan_ exports, from threads of its own as the
// engine does. Built in variants: FAKE_SELVAN_FAIL_NOTIFY fails
// SetCallbackNotify, FAKE_SELVAN_FAIL_DB fails InitDataBase, and a build
// without the SV_CreateObject export.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingFaceRecog.h"

namespace fake_selvan {

std::mutex g_logLock;
std::string g_log;
std::string g_logCopy;  // what FakeSelvan_Log last handed out

void Log(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log += line + "\n";
}

std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// The host's extended image callbacks and their context.
void* g_imageContext = nullptr;
SV_FuncRequestImageSizeExType g_sizeCallback = nullptr;
SV_FuncRequestImageBufferExType g_bufferCallback = nullptr;

class FakeEngine : public facerecording::RecordingFaceRecog {
 public:
  FakeEngine() : facerecording::RecordingFaceRecog(destroyed_) {}
  ~FakeEngine() override { StopProgress(); }

  HRESULT InitDataBase(const char* folder) override {
    Log(std::string("InitDataBase ") + (folder ? folder : "(null)"));
#ifdef FAKE_SELVAN_FAIL_DB
    return E_FAIL;
#else
    return S_OK;
#endif
  }
  HRESULT SetCallbackContext(void* context) override {
    Log("SetCallbackContext " + Hex(context));
    notifyContext = context;
    return S_OK;
  }
  HRESULT SetAnalyzeProgressContext(void* context) override {
    Log("SetAnalyzeProgressContext " + Hex(context));
    progressContext = context;
    return S_OK;
  }
  HRESULT SetUpdateAnalyzeProgressCallback(FR_FuncUpdateAnalyzeProgressType callback) override {
    Log("SetUpdateAnalyzeProgressCallback");
    progress = callback;
    return S_OK;
  }
  HRESULT SetCallbackToGetFaceInfo(void* context, SV_FuncGetFaceInfoType get, SV_FuncFreeFaceInfoType release) override {
    Log("SetCallbackToGetFaceInfo " + Hex(context));
    faceContext = context;
    getFaces = get;
    freeFaces = release;
    return S_OK;
  }
  HRESULT SetCallbackNotify(FR_FuncNotifyType callback) override {
    Log("SetCallbackNotify");
#ifdef FAKE_SELVAN_FAIL_NOTIFY
    (void)callback;
    return E_FAIL;
#else
    notify = callback;
    return S_OK;
#endif
  }
  HRESULT GetPhotoSize(const char* path, int& width, int& height) override {
    Log(std::string("GetPhotoSize ") + path);
    auto it = sizes.find(path);
    if (it == sizes.end()) return E_FAIL;
    width = it->second.first;
    height = it->second.second;
    return S_OK;
  }
  HRESULT SetPhotoSize(const char* path, int width, int height) override {
    Log(std::string("SetPhotoSize ") + path + " " + std::to_string(width) + " " + std::to_string(height));
    if (width < 0) return E_FAIL;  // the scripted refusal
    sizes[path] = {width, height};
    return S_OK;
  }

  // A thread that delivers progress packs until the object is destroyed;
  // returns once the first pack was delivered.
  void StartProgress() {
    std::unique_lock<std::mutex> lock(progressLock);
    stop = false;
    delivered = 0;
    progressThread = std::thread([this] {
      unsigned char pixels[24] = {};
      SV_ImageData image{2, 2, 12, 3, {}, pixels};
      int id = 1;
      SV_Rect rect{0, 0, 1, 1};
      for (;;) {
        {
          std::lock_guard<std::mutex> guard(progressLock);
          if (stop) break;
        }
        FR_AnalysisPack pack;
        pack.szFilePath = "/photos/loop.jpg";
        pack.nFaceCnt = 1;
        pack.pFaceIDs = &id;
        pack.pFaceRects = &rect;
        pack.imgSrc = &image;
        pack.imgTN = &image;
        if (progress) progress(progressContext, pack);
        std::lock_guard<std::mutex> guard(progressLock);
        ++delivered;
        progressChanged.notify_all();
      }
    });
    progressChanged.wait(lock, [this] { return delivered > 0; });
  }
  void StopProgress() {
    {
      std::lock_guard<std::mutex> guard(progressLock);
      stop = true;
    }
    if (progressThread.joinable()) progressThread.join();
  }

  void* notifyContext = nullptr;
  void* progressContext = nullptr;
  void* faceContext = nullptr;
  FR_FuncNotifyType notify = nullptr;
  FR_FuncUpdateAnalyzeProgressType progress = nullptr;
  SV_FuncGetFaceInfoType getFaces = nullptr;
  SV_FuncFreeFaceInfoType freeFaces = nullptr;
  std::map<std::string, std::pair<int, int>> sizes;

 private:
  int destroyed_ = 0;
  std::mutex progressLock;
  std::condition_variable progressChanged;
  std::thread progressThread;
  bool stop = false;
  int delivered = 0;
};

FakeEngine* g_engine = nullptr;

// Runs `work` on a thread of the engine's and waits for it.
template <class Work>
void OnEngineThread(Work work) {
  std::thread thread(work);
  thread.join();
}

__attribute__((destructor)) void Unloaded() { std::fprintf(stderr, "[FakeSelvan] unloaded\n"); }

}  // namespace fake_selvan

using namespace fake_selvan;

extern "C" {

__attribute__((visibility("default"))) HRESULT SV_CreateObject(const VxInterfaceId* clsid, void** object) {
  Log("SV_CreateObject");
  if (!object) return E_FAIL;
  *object = nullptr;
  if (!clsid || !IsEqualInterfaceId(*clsid, CLSID_FaceRecog)) return E_FAIL;
  g_engine = new FakeEngine();
  *object = static_cast<IFaceRecog*>(g_engine);
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_ReleaseObject(const VxInterfaceId* clsid, void** object) {
  Log(std::string("SV_ReleaseObject ") + (object && *object ? "object" : "null"));
  if (!object) return S_OK;
  if (!clsid || !IsEqualInterfaceId(*clsid, CLSID_FaceRecog)) return E_FAIL;
  if (*object) {
    delete static_cast<IFaceRecog*>(*object);
    if (*object == static_cast<IFaceRecog*>(g_engine)) g_engine = nullptr;
  }
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetCallbackContext(void* context) {
  Log("SV_SetCallbackContext " + Hex(context));
  g_imageContext = context;
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageBufferCallbackEx(SV_FuncRequestImageBufferExType callback) {
  Log("SV_SetRequestImageBufferCallbackEx");
  g_bufferCallback = callback;
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT SV_SetRequestImageSizeCallbackEx(SV_FuncRequestImageSizeExType callback) {
  Log("SV_SetRequestImageSizeCallbackEx");
  g_sizeCallback = callback;
  return S_OK;
}

// The record of calls so far, one line each; valid until the next call.
__attribute__((visibility("default"))) const char* FakeSelvan_Log() {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_logCopy = g_log;
  return g_logCopy.c_str();
}

// The notification `command`, with the context given (null when `nullContext`).
__attribute__((visibility("default"))) int FakeSelvan_Notify(int command, int nullContext) {
  if (!g_engine || !g_engine->notify) return 0;
  FR_NotifyCommand record;
  record.nCommand = command;
  void* context = nullContext ? nullptr : g_engine->notifyContext;
  OnEngineThread([&] { g_engine->notify(context, record); });
  return 1;
}

// One progress pack from an engine thread: `faces` faces with ids and
// rectangles from the arrays, the source image and the thumbnail (null
// when its width is 0) over the given rows.
__attribute__((visibility("default"))) int FakeSelvan_Progress(const char* path, int completed, int orientation, int faces,
                                                              int* ids, SV_Rect* rects, int srcWidth, int srcHeight,
                                                              int srcStride, unsigned char* srcRows, int tnWidth,
                                                              int tnHeight, int tnStride, unsigned char* tnRows) {
  if (!g_engine || !g_engine->progress) return 0;
  SV_ImageData src{srcWidth, srcHeight, srcStride, 3, {}, srcRows};
  SV_ImageData tn{tnWidth, tnHeight, tnStride, 3, {}, tnRows};
  FR_AnalysisPack pack;
  pack.szFilePath = path;
  pack.nCompletePhotoCnt = completed;
  pack.nOrientation = orientation;
  pack.nFaceCnt = faces;
  pack.pFaceIDs = faces ? ids : nullptr;
  pack.pFaceRects = faces ? rects : nullptr;
  pack.imgSrc = srcWidth ? &src : nullptr;
  pack.imgTN = tnWidth ? &tn : nullptr;
  OnEngineThread([&] { g_engine->progress(g_engine->progressContext, pack); });
  return 1;
}

// Starts the thread that delivers progress packs until release.
__attribute__((visibility("default"))) int FakeSelvan_StartProgress() {
  if (!g_engine) return 0;
  g_engine->StartProgress();
  return 1;
}

// The size request from an engine thread; `size` holds the engine's width
// and height before and after.
__attribute__((visibility("default"))) int FakeSelvan_RequestSize(const char* path, uint32_t* size) {
  if (!g_sizeCallback) return -1;
  int result = 0;
  OnEngineThread([&] { result = g_sizeCallback(g_imageContext, path, &size[0], &size[1]); });
  return result;
}

// The pixel request from an engine thread into `buffer` (stride x height
// bytes, as the caller made it).
__attribute__((visibility("default"))) int FakeSelvan_RequestImage(const char* path, unsigned char* buffer, uint32_t width,
                                                                  uint32_t height, uint32_t stride) {
  if (!g_bufferCallback) return -1;
  int result = 0;
  OnEngineThread([&] { result = g_bufferCallback(g_imageContext, path, buffer, width, height, stride); });
  return result;
}

// Two pixel requests for one path from two engine threads at once; each
// callable waits (in the script) until both requests are in progress.
__attribute__((visibility("default"))) int FakeSelvan_RequestImageTwice(const char* path, unsigned char* first,
                                                                       unsigned char* second, uint32_t width,
                                                                       uint32_t height, uint32_t stride) {
  if (!g_bufferCallback) return -1;
  int results[2] = {0, 0};
  std::thread a([&] { results[0] = g_bufferCallback(g_imageContext, path, first, width, height, stride); });
  std::thread b([&] { results[1] = g_bufferCallback(g_imageContext, path, second, width, height, stride); });
  a.join();
  b.join();
  return results[0] + 2 * results[1];
}

// The face-info request from an engine thread, then the release of what it
// handed out. `out` receives "result count" and one line
// "name|left,top,right,bottom|tag|length" a face.
__attribute__((visibility("default"))) int FakeSelvan_GetFaceInfos(const char* path, char* out, int size) {
  if (!g_engine || !g_engine->getFaces) return -1;
  std::string text;
  OnEngineThread([&] {
    SV_Rect* rects = nullptr;
    SV_String* names = nullptr;
    FR_TagType* types = nullptr;
    int count = -1;
    const int result = g_engine->getFaces(g_engine->faceContext, path, &rects, &names, &types, count);
    text = std::to_string(result) + " " + std::to_string(count) + (rects || names || types ? " arrays" : "") + "\n";
    for (int i = 0; result && rects && names && types && i < count; ++i) {
      const SV_Rect& r = rects[i];
      text += std::string(names[i].text) + "|" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
              std::to_string(r.right) + "," + std::to_string(r.bottom) + "|" + std::to_string(types[i]) + "|" +
              std::to_string(names[i].length) + "\n";
    }
    g_engine->freeFaces(g_engine->faceContext, &rects, &names, &types, count);
  });
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  return 1;
}

}  // extern "C"
