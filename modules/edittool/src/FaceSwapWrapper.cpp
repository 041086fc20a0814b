#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "edittool/FaceSwapWrapper.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "HostImageCallbacks.h"
#include "ProductionCommon.h"
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "buffers/QELImageBuffer.h"
#include "faceswap/include/YoskaExports.h"
#include "faceswap/include/YoskaPlugin.h"
#include "support/AssertLine.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

using edittool::CallUnlocked;

namespace {

constexpr char kFaceSwapTool[] = "FaceSwapWrapper";
// The engine's only pixel form: B, G, R of 8 bits.
constexpr uint kSwapBytesPerPixel = 3;

using ImageLock = BufferLock<CQELImageBuffer>;

// Sizes the engine's image record can describe: positive, with rows whose
// length in bytes fits its 32-bit stride.
bool FitsEngineImage(int64_t nWidth, int64_t nHeight) {
  return nWidth > 0 && nHeight > 0 && nWidth * kSwapBytesPerPixel <= INT32_MAX && nHeight <= INT32_MAX;
}

// A locked buffer of the engine's pixel form as the engine's record; rows
// are packed. False when it is not of that form.
bool DescribeImage(CQELImageBuffer* pBuffer, const ImageLock& lock, YK_Image& image) {
  if (!lock.Locked() || !lock.Data() || pBuffer->GetBytesPerPixel() != kSwapBytesPerPixel ||
      !FitsEngineImage(lock.Width(), lock.Height()))
    return false;
  image = YK_Image{int32_t(lock.Width()), int32_t(lock.Height()), int32_t(lock.Width() * kSwapBytesPerPixel), 0,
                   lock.Data()};
  return true;
}

// A new buffer of the engine's pixel form (allocation type 0), or null.
CQELImageBuffer* NewEngineImage(IBufferAllocator* pAllocator, int nWidth, int nHeight) {
  if (!FitsEngineImage(nWidth, nHeight)) return nullptr;
  CQELImageBuffer* pBuffer = nullptr;
  if (pAllocator->allocateImageBuffer(pBuffer, uint(nWidth), uint(nHeight), kSwapBytesPerPixel, 0) != S_OK) {
    if (pBuffer) pBuffer->Release();
    return nullptr;
  }
  return pBuffer;
}

// An engine call on a buffer of the engine's pixel form, locked for the
// call, with the interpreter lock given up; E_INVALIDARG for a buffer of
// another form.
template <class Call>
HRESULT CallWithImage(CQELImageBuffer* pBuffer, Call&& call) {
  PyAutoUnlock unlock;  // the buffer's lock may be another script thread's for a while
  ImageLock lock(pBuffer);
  YK_Image image{};
  if (!DescribeImage(pBuffer, lock, image)) return E_INVALIDARG;
  return std::forward<Call>(call)(image);
}

// Gives back the reference held in `pBuffer` and clears it.
void ReleaseHeld(CQELImageBuffer*& pBuffer) {
  if (pBuffer) pBuffer->Release();
  pBuffer = nullptr;
}

// (left, top, width, height) of an engine rectangle, or null with the error
// set; widths in 64 bits, whatever the engine reports.
PyObject* RectTuple(const YK_Rect& rc) {
  return Py_BuildValue("(iiLL)", rc.left, rc.top, (long long)rc.right - rc.left, (long long)rc.bottom - rc.top);
}

// The list `pList` with one entry made by `entry` per record; null when the
// interpreter ran out.
template <class Record, class Entry>
PyObject* ListOf(const std::vector<Record>& records, Entry&& entry) {
  PyObject* pList = PyList_New(Py_ssize_t(records.size()));
  for (size_t i = 0; pList && i < records.size(); ++i) {
    PyObject* pEntry = entry(records[i]);
    if (!pEntry) {
      Py_CLEAR(pList);
      break;
    }
    PyList_SET_ITEM(pList, Py_ssize_t(i), pEntry);
  }
  return pList;
}

PyObject* FaceList(const std::vector<FS_FaceInfo>& faces) {
  return ListOf(faces, [](const FS_FaceInfo& face) {
    return Py_BuildValue("(iiN)", face.nFaceId, face.nGroupFaceId, RectTuple(face.rect));
  });
}

// A script's (face id, group face id, (left, top, width, height)) as the
// engine's record; false, with no script error left, for anything else or
// edges beyond 32 bits.
bool ReadFace(PyObject* pItem, FS_FaceInfo& face) {
  int nId = 0, nGroup = 0, l = 0, t = 0, w = 0, h = 0;
  const bool bRead = PyTuple_Check(pItem) && PyArg_ParseTuple(pItem, "ii(iiii)", &nId, &nGroup, &l, &t, &w, &h);
  PyErr_Clear();
  const int64_t nRight = int64_t(l) + w, nBottom = int64_t(t) + h;
  if (!bRead || nRight < INT32_MIN || nRight > INT32_MAX || nBottom < INT32_MIN || nBottom > INT32_MAX) return false;
  face = FS_FaceInfo{nId, nGroup, YK_Rect{l, t, int32_t(nRight), int32_t(nBottom)}};
  return true;
}

}  // namespace

std::string WtoS(const std::wstring& wstrText) { return convertWideCharStringToCppStdString(wstrText.c_str()); }

FaceSwapWrapper::FaceSwapWrapper()
    : m_pFaceSwap(nullptr),
      m_pBufferAllocator(nullptr),
      m_pFaceSwapImageSizeCallback(edittool::NewToolHolder()),
      m_pFaceSwapImageBufferCallback(edittool::NewToolHolder()),
      m_pFaceSwapAnalysisCompleteCallback(edittool::NewToolHolder()),
      m_pPreviewImage(nullptr),
      m_pProductionImage(nullptr) {}

FaceSwapWrapper::~FaceSwapWrapper() {
  End();  // the calls running on other threads first
  ReleaseFaceSwap();
  edittool::DeleteToolHolder(m_pFaceSwapImageSizeCallback);
  edittool::DeleteToolHolder(m_pFaceSwapImageBufferCallback);
  edittool::DeleteToolHolder(m_pFaceSwapAnalysisCompleteCallback);
}

void FaceSwapWrapper::m_fnReleaseEngineObjects() { ReleaseFaceSwap(); }

// ---- engine loading and release ----

HRESULT FaceSwapWrapper::m_fnLoadFaceSwap() {
  if (m_pFaceSwap) {
    VX_DLOG("m_pFaceSwap has existed");
    return S_OK;
  }
  void* hLib = GetYoskaHandle();
  if (!hLib) {
    VX_DLOG("Yoska not load yet");
    return E_POINTER;
  }
  auto pfnCreate = yoskaplugin::Factory(hLib);
  if (!pfnCreate) {
    VX_DLOG("get CreateYoskaObject fail");
    return E_POINTER;
  }
  void* pObject = nullptr;
  const HRESULT hr = pfnCreate(&IID_FACE_SWAP, &pObject);
  m_pFaceSwap = static_cast<IFaceSwap*>(pObject);
  if (m_pFaceSwap) return hr;
  VX_DLOG("Can't query IID_FACE_SWAP instance!!(%x)", unsigned(hr));
  return E_POINTER;
}

HRESULT FaceSwapWrapper::m_fnGiveBackEngine() {
  void* hLib = GetYoskaHandle();
  if (!hLib) {
    VX_DLOG("error Yoska be freed too early");
    return E_POINTER;
  }
  auto pfnRelease = yoskaplugin::Deleter(hLib);
  if (!pfnRelease) {
    VX_DLOG("get ReleaseYoskaObject fail");
    return E_POINTER;
  }
  {
    // The engine joins its threads, which may be waiting for the
    // interpreter lock in a callback.
    PyAutoUnlock unlock;
    pfnRelease(&m_pFaceSwap);
  }
  m_pFaceSwap = nullptr;
  return S_OK;
}

HRESULT FaceSwapWrapper::m_fnFreeFaceSwap() { return m_fnGiveBackEngine(); }

bool FaceSwapWrapper::InEngineCallable() const { return edittool::CallableScope::Inside(this); }

HRESULT FaceSwapWrapper::ReleaseFaceSwap() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  // From a callable the engine called, the engine is in the middle of a
  // call of its own: busy.
  if (InEngineCallable()) return E_FAIL;
  // The engine first: its threads may still be writing into the preview or
  // the production.
  if (m_pFaceSwap && m_fnGiveBackEngine() == S_OK) {
    m_Production.Stopped();
    m_AutoSwap.Stopped();
  }
  ReleaseHeld(m_pPreviewImage);
  ReleaseHeld(m_pProductionImage);
  m_pBufferAllocator = nullptr;
  return S_OK;
}

HRESULT FaceSwapWrapper::InitialFaceSwap(PyObject* pSizeCallable, PyObject* pBufferCallable,
                                         PyObject* pStateCallable) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  const HRESULT hrLoad = m_fnLoadFaceSwap();
  if (hrLoad < 0 || !m_pFaceSwap) {
    VX_DLOG("Face Swap load fail");
    return hrLoad;
  }
  if (!m_pBufferAllocator) m_pBufferAllocator = GetBufferAllocator();
  if (!m_pBufferAllocator) {
    VX_DLOG("Buffer Allocator load fail");
    return E_POINTER;
  }
  for (PyObject* pCallable : {pSizeCallable, pBufferCallable, pStateCallable}) {
    if (!pCallable || !PyCallable_Check(pCallable)) {
      VX_DLOG("[Failed!] the parameter must be callable.");
      return E_POINTER;
    }
  }
  if (!edittool::HoldersPresent(
          {m_pFaceSwapImageSizeCallback, m_pFaceSwapImageBufferCallback, m_pFaceSwapAnalysisCompleteCallback}))
    return E_POINTER;
  edittool::StoreCallables({{m_pFaceSwapImageSizeCallback, pSizeCallable},
                            {m_pFaceSwapImageBufferCallback, pBufferCallable},
                            {m_pFaceSwapAnalysisCompleteCallback, pStateCallable}});
  return CallUnlocked(m_pFaceSwap, &IFaceSwap::Initialize, this, &FaceSwapWrapper::GetFaceSwapImageSize,
                      &FaceSwapWrapper::GetFaceSwapImageBuffer, this, &FaceSwapWrapper::FaceSwapAnalyzeComplete);
}

// ---- host callbacks ----

int FaceSwapWrapper::GetFaceSwapImageSize(void* pContext, const char* szImageID, int& nWidth, int& nHeight) {
  const edittool::CallableScope scope(pContext);
  return edittool::RequestImageSize<FaceSwapWrapper>(pContext, szImageID, nWidth, nHeight);
}

int FaceSwapWrapper::GetFaceSwapImageBuffer(void* pContext, const char* szImageID, unsigned char* pDestination,
                                            int nWidth, int nHeight, int nStride) {
  if (!pContext || !pDestination) return 0;
  FaceSwapWrapper& tool = *static_cast<FaceSwapWrapper*>(pContext);
  const edittool::CallableScope scope(pContext);
  const std::string strId = szImageID ? szImageID : "";
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return 0;
  tool.m_mapFSImage[strId] = pDestination;
  tool.m_mapFSRequest[strId] = Request{nWidth, nHeight, nStride};
  PyCallback* pCallable = tool.m_pFaceSwapImageBufferCallback;
  PyObject* pReply = pCallable ? pCallable->CallBackAsObject("si", strId.c_str(), nStride) : nullptr;
  const bool bFilled = pReply == Py_True;
  Py_XDECREF(pReply);
  // The destination is the engine's again once this returns: a request
  // the callable left unanswered is over.
  auto it = tool.m_mapFSImage.find(strId);
  if (it != tool.m_mapFSImage.end() && it->second == pDestination) {
    tool.m_mapFSImage.erase(it);
    tool.m_mapFSRequest.erase(strId);
  }
  return bFilled ? 1 : 0;
}

void FaceSwapWrapper::FaceSwapAnalyzeComplete(void* pContext, FS_State state) {
  if (!pContext) return;
  FaceSwapWrapper& tool = *static_cast<FaceSwapWrapper*>(pContext);
  // A production's end state comes once the engine is done with its
  // buffer; the script may start the next one from here on.
  if (state == FS_STATE_PRODUCTION_DONE || state == FS_STATE_PRODUCTION_FAILED ||
      state == FS_STATE_PRODUCTION_CANCELED)
    tool.m_Production.Ended();
  if (state == FS_STATE_AUTOSWAP_DONE || state == FS_STATE_AUTOSWAP_FAILED || state == FS_STATE_AUTOSWAP_CANCELED)
    tool.m_AutoSwap.Ended();
  const edittool::CallableScope scope(pContext);
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (lock.Held() && tool.m_pFaceSwapAnalysisCompleteCallback) tool.m_pFaceSwapAnalysisCompleteCallback->CallBack("i", int(state));
}

HRESULT FaceSwapWrapper::SetFaceSwapImageBuffer(CQELImageBuffer* pImage, const wchar_t* szImageID, int nStride) {
  if (!pImage) {
    VX_DLOG("no buffer to set");
    return E_POINTER;
  }
  const std::string strId = WtoS(szImageID ? szImageID : L"");
  auto it = m_mapFSImage.find(strId);
  if (it == m_mapFSImage.end()) {
    VX_DLOG("can't find data by path %s", strId.c_str());
    return E_INVALIDARG;
  }
  BYTE* pDestination = it->second;
  m_mapFSImage.erase(it);
  auto itRequest = m_mapFSRequest.find(strId);
  const bool bRequested = itRequest != m_mapFSRequest.end();
  const Request request = bRequested ? itRequest->second : Request{};
  if (bRequested) m_mapFSRequest.erase(itRequest);
  if (!pDestination) {
    VX_DLOG("the buffer is not in the map, id: %s", strId.c_str());
    return E_POINTER;
  }
  // The interpreter lock stays held: the request's callback cannot return,
  // and the engine cannot free the destination, before the rows are in.
  ImageLock lock(pImage);
  YK_Image image{};
  // The rows are copied unconverted into the engine's destination: a buffer
  // of another form, size or stride than the request's would be written past it.
  if (!bRequested || !DescribeImage(pImage, lock, image) || image.width != request.nWidth ||
      image.height != request.nHeight || nStride != request.nStride || request.nStride < image.stride) {
    VX_DLOG("buffer does not match request, id: %s", strId.c_str());
    return E_INVALIDARG;
  }
  for (int32_t i = 0; i < image.height; ++i)
    std::memcpy(pDestination + int64_t(i) * nStride, image.pixels + int64_t(i) * image.stride, size_t(image.stride));
  return S_OK;
}

// ---- session and analysis ----

PyObject* FaceSwapWrapper::AddFaceSwapImage(PyObject* pPathList, int nCount, int nWorkingSize) {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!pPathList || !PyList_Check(pPathList) || nCount <= 0 || nCount > PyList_Size(pPathList)) return nullptr;
  if (m_fnLoadFaceSwap() < 0 || !m_pFaceSwap) return nullptr;
  // Every path is read before a session is started; the items are kept as
  // the result's keys while the list is out of reach.
  std::vector<std::string> paths(static_cast<size_t>(nCount));
  PyObject* pKeys = PyList_GetSlice(pPathList, 0, nCount);
  if (!pKeys) {
    PyErr_Clear();
    return nullptr;
  }
  for (int i = 0; i < nCount; ++i) {
    if (!edittool::ReadPath(PyList_GET_ITEM(pKeys, i), paths[size_t(i)])) {
      Py_DECREF(pKeys);
      return nullptr;
    }
  }
  PyObject* pDict = m_fnAddImages(paths, pKeys, nWorkingSize);
  Py_DECREF(pKeys);
  return pDict;
}

PyObject* FaceSwapWrapper::m_fnAddImages(const std::vector<std::string>& paths, PyObject* pKeys, int nWorkingSize) {
  const HRESULT hrSession = CallUnlocked(m_pFaceSwap, &IFaceSwap::NewSwapSession, FS_SWAP_MODE_PHOTO, nWorkingSize);
  if (hrSession < 0) {
    VX_DLOG("new swap session fail(%x)", unsigned(hrSession));
    return nullptr;
  }
  std::vector<int> ids(paths.size(), -1);
  std::vector<HRESULT> results(paths.size(), S_OK);
  {
    PyAutoUnlock unlock;
    for (size_t i = 0; i < paths.size(); ++i) results[i] = m_pFaceSwap->AddImage(paths[i].c_str(), ids[i]);
  }
  PyObject* pDict = PyDict_New();
  for (size_t i = 0; pDict && i < paths.size(); ++i) {
    if (results[i] < 0) {
      VX_DLOG("add image fail(%x)", unsigned(results[i]));
      continue;
    }
    PyObject* pId = PyLong_FromLong(ids[i]);
    if (!pId || PyDict_SetItem(pDict, PyList_GET_ITEM(pKeys, Py_ssize_t(i)), pId) < 0) Py_CLEAR(pDict);
    Py_XDECREF(pId);
  }
  return pDict;
}

HRESULT FaceSwapWrapper::StartFaceSwapAnalyze() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pFaceSwap) return E_FAIL;
  return CallUnlocked(m_pFaceSwap, &IFaceSwap::Analyze);
}

int FaceSwapWrapper::GetFaceSwapAnalysisProgress() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pFaceSwap) return -1;
  int nProgress = 0;
  const HRESULT hr = CallUnlocked(m_pFaceSwap, &IFaceSwap::GetAnalysisProgress, nProgress);
  if (hr < 0) VxPrintFailedCall("m_pFaceSwap->GetAnalysisProgress(nProgress)", hr);
  return nProgress;
}

int FaceSwapWrapper::GetAutoFaceSwapSuggestedImageID() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pFaceSwap) return -1;
  int nSuggestID = -1;
  const HRESULT hr = CallUnlocked(m_pFaceSwap, &IFaceSwap::GetFaceAutoSwapBaseImageID, nSuggestID);
  if (hr < 0) VxPrintFailedCall("m_pFaceSwap->GetFaceAutoSwapBaseImageID(nSuggestID)", hr);
  return nSuggestID;
}

int FaceSwapWrapper::GetAutoFaceSwapProgress() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pFaceSwap) return -1;
  int nProgress = 0;
  const HRESULT hr = CallUnlocked(m_pFaceSwap, &IFaceSwap::GetFaceAutoSwapProgress, nProgress);
  if (hr < 0) VxPrintFailedCall("m_pFaceSwap->GetFaceAutoSwapProgress(nProgress)", hr);
  return nProgress;
}

// ---- faces and candidates ----

PyObject* FaceSwapWrapper::GetBaseFaceInfo(int nBaseID) {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pFaceSwap) return nullptr;
  int nInfoCount = 0;
  const HRESULT hrCount = CallUnlocked(m_pFaceSwap, &IFaceSwap::GetFaceInfoCount, nBaseID, nInfoCount);
  if (hrCount < 0) VxPrintFailedCall("m_pFaceSwap->GetFaceInfoCount(nBaseID, nInfoCount)", hrCount);
  if (nInfoCount <= 0) {
    VX_DLOG("no base face info(%d)", nBaseID);
    return nullptr;
  }
  std::vector<FS_FaceInfo> faces(size_t(nInfoCount), FS_FaceInfo{-1, -1, YK_Rect{}});
  if (CallUnlocked(m_pFaceSwap, &IFaceSwap::GetFaceInfos, nBaseID, faces.data(), nInfoCount) < 0) {
    VX_DLOG("get face info fail(%d)", nBaseID);
    return nullptr;
  }
  return FaceList(faces);
}

PyObject* FaceSwapWrapper::GetCompositeFaceInfo() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pFaceSwap) return PyList_New(0);
  int nInfoCount = 0;
  const HRESULT hrCount = CallUnlocked(m_pFaceSwap, &IFaceSwap::QueryCompositeFaceInfoCount, nInfoCount);
  if (hrCount < 0) VxPrintFailedCall("m_pFaceSwap->QueryCompositeFaceInfoCount(nInfoCount)", hrCount);
  if (nInfoCount <= 0) {
    VX_DLOG("no face info");
    return PyList_New(0);
  }
  std::vector<FS_FaceInfo> faces(size_t(nInfoCount), FS_FaceInfo{-1, -1, YK_Rect{}});
  if (CallUnlocked(m_pFaceSwap, &IFaceSwap::QueryCompositeFaceInfos, faces.data(), nInfoCount) < 0) {
    VX_DLOG("get face info fail");
    return nullptr;
  }
  return FaceList(faces);
}

PyObject* FaceSwapWrapper::GetCandidateFaceInfo(int nFaceID) {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pFaceSwap) return nullptr;
  int nInfoCount = 0;
  const HRESULT hrCount = CallUnlocked(m_pFaceSwap, &IFaceSwap::GetCandidateInfoCount, nFaceID, nInfoCount);
  if (hrCount < 0) VxPrintFailedCall("m_pFaceSwap->GetCandidateInfoCount(nFaceID, nInfoCount)", hrCount);
  if (nInfoCount <= 0) {
    VX_DLOG("no candidata info(%d)", nFaceID);
    return nullptr;
  }
  std::vector<FS_CandidateInfo> candidates(size_t(nInfoCount), FS_CandidateInfo{-1, YK_Rect{}});
  if (CallUnlocked(m_pFaceSwap, &IFaceSwap::GetCandidateInfos, nFaceID, candidates.data(), nInfoCount) < 0) {
    VX_DLOG("get candidate fail(%d)", nFaceID);
    return nullptr;
  }
  return ListOf(candidates, [](const FS_CandidateInfo& candidate) {
    return Py_BuildValue("(iN)", candidate.nImageId, RectTuple(candidate.rect));
  });
}

// ---- swapping and the results ----

CQELImageBuffer* FaceSwapWrapper::m_fnAppendAlphaChannel(CQELImageBuffer* pSource) {
  const int64_t nWidth = pSource->GetWidth(), nHeight = pSource->GetHeight();
  // The source is read as 3 bytes a pixel: another form or a size the copy
  // cannot describe would be read past it.
  if (pSource->GetBytesPerPixel() != kSwapBytesPerPixel || !FitsEngineImage(nWidth, nHeight)) return nullptr;
  PyAutoUnlock unlock;
  ImageLock lock(pSource);
  if (!lock.Locked() || !lock.Data() || lock.Width() != nWidth || lock.Height() != nHeight) return nullptr;
  return edittool::NewBgraCopy(m_pBufferAllocator, int32_t(nWidth), int32_t(nHeight), kSwapBytesPerPixel,
                               int32_t(nWidth * kSwapBytesPerPixel), lock.Data(), kFaceSwapTool);
}

CQELImageBuffer* FaceSwapWrapper::SwapFace(CQELImageBuffer* pImage, int nBaseID, int nReplacedFaceID,
                                           int nTargetImageID, PyObject* pFaceList) {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pBufferAllocator || !m_pFaceSwap || !pImage || !pFaceList || pFaceList == Py_None) return nullptr;
  // The engine reads and writes the buffer as 3 bytes a pixel.
  if (pImage->GetBytesPerPixel() != kSwapBytesPerPixel) return nullptr;
  PyObject* pFaces = PySequence_Fast(pFaceList, "");
  if (!pFaces) {
    PyErr_Clear();
    return nullptr;
  }
  std::vector<FS_FaceInfo> faces(size_t(PySequence_Fast_GET_SIZE(pFaces)), FS_FaceInfo{-1, -1, YK_Rect{}});
  for (size_t i = 0; i < faces.size(); ++i) {
    FS_FaceInfo face{};
    if (ReadFace(PySequence_Fast_GET_ITEM(pFaces, Py_ssize_t(i)), face)) faces[i] = face;
  }
  Py_DECREF(pFaces);
  if (faces.empty() || faces.size() > size_t(INT_MAX)) return nullptr;
  const HRESULT hr = CallWithImage(pImage, [&](const YK_Image& image) {
    return m_pFaceSwap->CompositeByFace(image, nBaseID, nReplacedFaceID, nTargetImageID, faces.data(),
                                        int(faces.size()));
  });
  if (hr < 0) {
    VX_DLOG("swap face fail, hr = %x", unsigned(hr));
    return nullptr;
  }
  return m_fnAppendAlphaChannel(pImage);
}

HRESULT FaceSwapWrapper::GetAutoFaceSwapImage(int nBaseID) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pBufferAllocator || !m_pFaceSwap) return E_POINTER;
  int nWidth = 0, nHeight = 0;
  const HRESULT hrSize = CallUnlocked(m_pFaceSwap, &IFaceSwap::GetPreviewImageSize, nBaseID, nWidth, nHeight);
  if (hrSize < 0) VxPrintFailedCall("m_pFaceSwap->GetPreviewImageSize(nBaseID, ykImage.width, ykImage.height)", hrSize);
  // A preview still being filled on the engine's auto-swap thread stays.
  if (m_AutoSwap.Running()) {
    VX_DLOG("an auto-swap is running");
    return E_FAIL;
  }
  ReleaseHeld(m_pPreviewImage);
  m_pPreviewImage = NewEngineImage(m_pBufferAllocator, nWidth, nHeight);
  if (!m_pPreviewImage) {
    VX_DLOG("allocate buffer fail");
    return E_OUTOFMEMORY;
  }
  // Counted before the engine's thread can report its end.
  m_AutoSwap.Started();
  const HRESULT hr = m_AutoSwap.Start(CallWithImage(m_pPreviewImage, [&](const YK_Image& image) {
    return m_pFaceSwap->GetFaceAutoSwapImage(image, nBaseID);
  }));
  if (hr < 0) VxPrintFailedCall("m_pFaceSwap->GetFaceAutoSwapImage(ykImage, nBaseID)", hr);
  return S_OK;
}

CQELImageBuffer* FaceSwapWrapper::GetFaceSwapPreviewResult() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pBufferAllocator || !m_pPreviewImage) return nullptr;
  return m_fnAppendAlphaChannel(m_pPreviewImage);
}

HRESULT FaceSwapWrapper::StartFaceSwapProduction(int nBaseID) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pBufferAllocator || !m_pFaceSwap) return S_OK;
  // A cancelled production still writes its buffer until it ends.
  if (m_Production.Running()) {
    VX_DLOG("a production is running");
    return E_FAIL;
  }
  ReleaseHeld(m_pProductionImage);
  PyAutoUnlock unlock;
  const HRESULT hrBase = m_pFaceSwap->SetProductionBaseImage(nBaseID);
  if (hrBase < 0) {
    VX_DLOG("set production image fail(%x)", unsigned(hrBase));
    return S_OK;
  }
  int nWidth = 0, nHeight = 0;
  const HRESULT hrSize = m_pFaceSwap->GetProductionImageSize(nWidth, nHeight);
  if (hrSize < 0) {
    VX_DLOG("get production size fail(%x)", unsigned(hrSize));
    return S_OK;
  }
  m_pProductionImage = NewEngineImage(m_pBufferAllocator, nWidth, nHeight);
  if (!m_pProductionImage) return S_OK;
  ImageLock lock(m_pProductionImage);
  YK_Image image{};
  if (!DescribeImage(m_pProductionImage, lock, image)) return S_OK;
  // Counted before the engine's thread can report its end.
  m_Production.Started();
  return m_Production.Start(m_pFaceSwap->GetProductionCompositeImage(image));
}

CQELImageBuffer* FaceSwapWrapper::GetFaceSwapProductionResult() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pBufferAllocator || !m_pProductionImage) return nullptr;
  return m_fnAppendAlphaChannel(m_pProductionImage);
}

// ---- undo, redo and cancels ----

HRESULT FaceSwapWrapper::m_fnStepHistory(HRESULT (IFaceSwap::*pfnCan)(bool&), HRESULT (IFaceSwap::*pfnStep)(),
                                         const char* szStep) {
  if (!m_pFaceSwap) return E_POINTER;
  bool bCan = false;
  const HRESULT hr = CallUnlocked(m_pFaceSwap, pfnCan, bCan);
  if (bCan) return CallUnlocked(m_pFaceSwap, pfnStep);
  VX_DLOG("can not %s, hr(%x)", szStep, unsigned(hr));
  return hr;
}

HRESULT FaceSwapWrapper::FaceSwapUndo() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  return m_fnStepHistory(&IFaceSwap::CanUndo, &IFaceSwap::Undo, "undo");
}

HRESULT FaceSwapWrapper::FaceSwapRedo() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  return m_fnStepHistory(&IFaceSwap::CanRedo, &IFaceSwap::Redo, "redo");
}

HRESULT FaceSwapWrapper::CancelFaceSwap() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pFaceSwap) return E_POINTER;
  return m_pFaceSwap->CancelAnalyze();
}

HRESULT FaceSwapWrapper::CancelFaceSwapProduction() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pFaceSwap) return E_POINTER;
  return m_pFaceSwap->CancelProduction();
}
