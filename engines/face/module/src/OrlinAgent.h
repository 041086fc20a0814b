// The face module's agent: one instance of the face engine Selvan, opened
// from "<module folder>/../Kernel/Orlin/Selvan.so", with the agent as the
// context of every callback the engine makes, and the five script callables
// that answer those callbacks.
//
// Construction, Init, the setters and destruction run on the script's
// thread with the interpreter lock held. The engine calls back on its own
// threads from the moment Init registers the callbacks.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "face/include/FaceRecog.h"
#include "support/PyCallback.h"

class CQELImageBuffer;

#ifndef SWIG
namespace orlin {

// "<folder>/../Kernel/Orlin/Selvan.so"; an empty folder gives a path that
// begins with "/../".
std::string SelvanLibraryPath(const std::string& folder);

// A pixel request of the engine that waits for the script's pixels: the
// engine's buffer and the geometry the engine asked for. Valid only while
// the request is in progress.
struct WaitingBuffer {
  unsigned char* buffer;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint64_t serial;  // order of the requests, the latest highest
};

// Waiting requests by photo path and requesting thread, so that two
// requests for one path on two engine threads stay apart.
typedef std::map<std::pair<std::wstring, std::thread::id>, WaitingBuffer> SelvanBufferMap;

}  // namespace orlin
#endif

class OrlinAgent : public PyCallback {
 public:
  OrlinAgent();
  ~OrlinAgent() override;
  OrlinAgent(const OrlinAgent&) = delete;
  OrlinAgent& operator=(const OrlinAgent&) = delete;

  // True when the library is open, the engine object made, the callbacks
  // registered and the database opened in `pyDBPath` (a unicode string).
  bool Init(PyObject* pyDBPath);

  bool SetCompleteCallback(PyObject* pCallable);
  bool SetProgressCallback(PyObject* pCallable);
  bool SetGetImgBufCallback(PyObject* pCallable);
  bool SetGetImgSizeCallback(PyObject* pCallable);
  // Needs the engine object: the face-info callbacks are registered here.
  bool SetGetFaceInfoCallback(PyObject* pCallable);

  // Copies and turns the shared buffer's pixels into the engine buffer that
  // waits for `path`.
  bool FillSelvanBuffer(CQELImageBuffer* pBuffer, int width, int height, int stride, int orientation,
                        const wchar_t* path);
  bool SetPhotoSize(const wchar_t* path, int width, int height);
  // A new tuple (width, height); (0, 0) on any failure.
  PyObject* GetPhotoSize(const wchar_t* path);

#ifndef SWIG
  // Internal steps of Init.
  HRESULT InitializeSelvanModule();
  HRESULT SetRequestImageBuffer();
  HRESULT SetUpdateProgressCallback();
  HRESULT SetSelvanDBPath(PyObject* pyDBPath);

  // The map helpers (OrlinImageSupply.cpp).
  // Records the calling thread's request for `path`; erases it again.
  void AddWaitingBuffer(const std::wstring& path, unsigned char* buffer, uint32_t width, uint32_t height,
                        uint32_t stride);
  void EraseWaitingBuffer(const std::wstring& path);
  // The calling thread's request for `path`, else the latest one for it;
  // end() when none waits. Called with m_csBufferHandle held.
  orlin::SelvanBufferMap::iterator FindWaitingBuffer(const std::wstring& path);

  // The members, in this order; the engine callbacks (OrlinCallbacks.cpp)
  // reach the holders. A holder whose allocation failed stays null.
  PyCallback* m_pProgressCallback;
  PyCallback* m_pCompleteCallback;
#endif
  // Script-visible; set to 0 at construction and never changed.
  long long m_debugCallbackCount;
  double m_debugTotalBlockingTime;
#ifndef SWIG
  PyCallback* m_pGetImgBufCallback;
  PyCallback* m_pGetImgSizeCallback;
  PyCallback* m_pGetFaceInfoCallback;
  std::recursive_mutex m_csBufferHandle;  // guards m_pMapSelvanBuffer; never held while taking the interpreter lock
  orlin::SelvanBufferMap m_pMapSelvanBuffer;
  uint64_t m_nextBufferSerial = 0;  // guarded by m_csBufferHandle
  void* m_hSelvanLib;
  IFaceRecog* m_pFaceRecog;

 private:
  // The library's export `name`, or null.
  void* Entry(const char* name) const;
  bool StoreCallable(PyCallback* pHolder, PyObject* pCallable, const char* szFailure);
#endif
};

#ifndef SWIG
// The engine callbacks, registered with the agent as context.
extern "C" {
void FR_FaceRecogNotify(void* context, const FR_NotifyCommand& command);
void FR_AnalyzingInfo(void* context, const FR_AnalysisPack& pack);
int SV_LoadImageSize(void* context, const char* path, uint32_t* width, uint32_t* height);
int SV_LoadImageByPyImage(void* context, const char* path, unsigned char* buffer, uint32_t width, uint32_t height,
                          uint32_t stride);
int FR_GetFaceInfos(void* userData, const char* path, SV_Rect** rects, SV_String** names, FR_TagType** types,
                    int& count);
void FR_FreeFaceInfos(void* userData, SV_Rect** rects, SV_String** names, FR_TagType** types, int count);
}
#endif
