// The object's plug-in loading, its image calls, the task push and the
// render with its outputs. Script values are read before the interpreter lock
// is given up and results built after it is taken back.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "PyRetouchBridge.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <new>
#include <string>
#include <utility>

#include "AssertLines.h"
#include "RetouchScriptValues.h"
#include "buffers/BufferLock.h"
#include "buffers/VxColorProfile.h"
#include "definitions/SharedConstants.h"
#include "retouch/interface/RetouchPlugin.h"
#include "support/PyCallback.h"

using namespace retouch_module;

namespace {

// The calling thread's last error, one cell per thread, from the library's
// load on.
VxThreadLastError g_LastError;

// In a call that began with RETOUCH_CORE_CALL.
#define VX_CHECK_CORE()                  \
  do {                                   \
    if (!pCore) {                        \
      VX_NULL_LINE("m_pImageRetouch");  \
      return E_POINTER;                  \
    }                                    \
  } while (0)

// The render's getter tasks in push order: flag, function identifier, the
// object's record (null for the maps), dictionary slot (-1: none).
struct Getter {
  long lFlag;
  _FUNCTION_ID eFunctionID;
  HistogramDist PyRetouchBridge::*pRecord;
  int nSlot;
  const char* szLine;
};

bool IsGetter(int32_t functionId) {
  switch (functionId) {
    case FUNCTION_GET_BUFFER:
    case FUNCTION_GET_HISTOGRAM:
    case FUNCTION_GET_LEVEL_HISTOGRAM:
    case FUNCTION_GET_LEVEL_RGB_HISTOGRAM:
    case FUNCTION_GET_TONECURVE_HISTOGRAM:
    case FUNCTION_GET_TONECURVE_RGB_HISTOGRAM:
    case FUNCTION_GET_HSL_TAT_MAP:
    case FUNCTION_GET_TONECURVE_TAT_MAP:
      return true;
    default:
      return false;
  }
}

// The render's answer: the six flags and the code.
PyObject* RunResult(const bool (&flags)[6], HRESULT hr) {
  return Py_BuildValue("{s:b, s:b, s:b, s:b, s:b, s:b, s:I}", "Output", flags[0], "Histogram", flags[1],
                       "LVHistogram", flags[2], "LvRGBHistogram", flags[3], "TCHistogram", flags[4],
                       "TCRGBHistogram", flags[5], "EditHResult", static_cast<unsigned>(hr));
}

PyObject* EmptyRunResult(HRESULT hr) {
  const bool none[6] = {};
  return RunResult(none, hr);
}

// The bytes-per-pixel table; shared by the two record kinds.
template <class Record>
HRESULT DescribeByBPP(int nWidth, int nHeight, int nBytesPerPixel, Record& r) {
  int64_t stride;
  switch (nBytesPerPixel) {
    case 1: r.ePixelFormat = PIXEL_GRAY8; stride = nWidth; break;
    case 3: r.ePixelFormat = PIXEL_RGB24; stride = int64_t(nWidth) * 3; break;
    case 4: r.ePixelFormat = PIXEL_ARGB32; stride = int64_t(nWidth) * 4; break;
    case 8: r.ePixelFormat = PIXEL_ARGB64; stride = int64_t(nWidth) * 8; break;
    default: return E_FAIL;
  }
  if (stride > INT32_MAX) return E_FAIL;
  r.nWidth = nWidth;
  r.nHeight = nHeight;
  r.nStride = int(stride);
  r.nColorDepth = nBytesPerPixel == 8 ? 16 : 8;
  r.nChannelBoundary = nBytesPerPixel == 8 ? 65535 : 255;
  r.eColorSpace = nBytesPerPixel == 8 ? ROMMRGB_SPACE : sRGB_SPACE;
  return S_OK;
}

template <class Record>
void Describe(uint32_t nWidth, uint32_t nHeight, uint32_t nBytesPerPixel, Record& r) {
  r.nWidth = int(nWidth);
  r.nHeight = int(nHeight);
  r.ePixelFormat = PIXEL_ARGB32;
  if (DescribeByBPP(int(nWidth), int(nHeight), int(nBytesPerPixel), r) < 0)
    VX_DLOG("Incorrect BPP - (%d)", int(nBytesPerPixel));
}

}  // namespace

namespace {

int BytesOfFormat(int nPixelFormat) {
  switch (nPixelFormat) {
    case PIXEL_RGB24: return 3;
    case PIXEL_ARGB32: return 4;
    case PIXEL_ARGB64: return 8;
    case PIXEL_GRAY8: return 1;
    default: return 0;
  }
}

void CopyRawInfo(CQELImageBuffer* pBuffer, RawInfo& raw) {
  raw = RawInfo();
  tagRawSrcInfo src;
  if (!pBuffer->CopyRawSrcInfo(src)) return;
  raw.eRawDataSrcType = RAWDATA_SRCTYPE(src.nRawSrcType);
  std::memcpy(raw.fCameraXYZMatrix, src.fCameraXYZMatrix, sizeof raw.fCameraXYZMatrix);
  std::memcpy(raw.fDaylightMultiplyMatrix, src.fDaylightMultiplyMatrix, sizeof raw.fDaylightMultiplyMatrix);
  std::memcpy(raw.fCameraMultiplyMatrix, src.fCameraMultiplyMatrix, sizeof raw.fCameraMultiplyMatrix);
  std::memcpy(raw.fScaleMultiplyMatrix, src.fScaleMultiplyMatrix, sizeof raw.fScaleMultiplyMatrix);
}

// The pixel-format table: the bytes-per-pixel one by another key.
template <class Record>
HRESULT DescribeByFormat(int nWidth, int nHeight, int nPixelFormat, Record& r) {
  const int bytes = BytesOfFormat(nPixelFormat);
  if (!bytes) {
    VX_DLOG("Incorrect pixel format - 0x08%x", unsigned(nPixelFormat));
    return E_FAIL;
  }
  return DescribeByBPP(nWidth, nHeight, bytes, r);
}

}  // namespace

HRESULT PyRetouchBridge::m_fnImageBufferToBufferDataByBPP(int nWidth, int nHeight, int nBytesPerPixel,
                                                          tagBufferData& data) {
  return DescribeByBPP(nWidth, nHeight, nBytesPerPixel, data);
}

HRESULT PyRetouchBridge::m_fnImageBufferToBufferDataChunkByBPP(int nWidth, int nHeight, int nBytesPerPixel,
                                                               tagBufferDataChunk& data) {
  return DescribeByBPP(nWidth, nHeight, nBytesPerPixel, data);
}

HRESULT PyRetouchBridge::m_fnImageBufferToBufferData(int nWidth, int nHeight, int nPixelFormat,
                                                     tagBufferData& data) {
  return DescribeByFormat(nWidth, nHeight, nPixelFormat, data);
}

HRESULT PyRetouchBridge::m_fnImageBufferToBufferDataChunk(int nWidth, int nHeight, int nPixelFormat,
                                                          tagBufferDataChunk& data) {
  return DescribeByFormat(nWidth, nHeight, nPixelFormat, data);
}

// --- Construction and lifetime ---------------------------------------------

PyRetouchBridge::PyRetouchBridge()
    : m_pImageRetouch(nullptr), m_pOutputBuffer(nullptr), m_lRunBufferID(0), m_lRunImageID(0) {
  d_initEx("PyRetouchBridge", L"PyRetouchBridge");
  VX_DLOG("() entry");
  retouchplugin::Load(m_RetouchLoader);
  m_pImageRetouch = retouchplugin::Retouch(m_RetouchLoader);
  VX_DLOG("[%s] m_pImageRetouch=%p", "PyRetouchBridge", static_cast<void*>(m_pImageRetouch));
  const HRESULT hr = m_fnLoadBufferAllocator();
  VX_DLOG("[PyRetouchBridge][Constructor]m_pBufferAllocator, HR = %x", unsigned(hr));
  retouch_module::Listen(&m_ThreadEnds);
}

PyRetouchBridge::~PyRetouchBridge() {
  VX_DLOG("() entry");
  // No thread's end reaches the outputs from here on.
  retouch_module::StopListening(&m_ThreadEnds);
  // A call running on another thread ends first: a render may still keep
  // its output.
  m_Calls.CloseAndWait();
  // The module's own references, before the allocator that made them goes;
  // the script's hand-outs keep theirs.
  for (auto& entry : m_ThreadOutputs) entry.second->Release();
  m_ThreadOutputs.clear();
  if (m_pEndedThreadOutput) m_pEndedThreadOutput->Release();
  m_pEndedThreadOutput = nullptr;
  m_pOutputBuffer = nullptr;
  Uninitialize();
  // m_RetouchLoader then deletes the core instance and closes its library.
}

HRESULT PyRetouchBridge::Uninitialize() {
  // The calls running on other threads end before the core is let go and
  // the allocator closed; a call that starts later finds no core.
  m_Calls.CloseAndWait();
  // One end at a time: another thread's Uninitialize waits, the interpreter
  // lock given up, until this one has let everything go and finds nothing
  // left to let go.
  std::unique_lock<std::mutex> ending(m_EndLock, std::defer_lock);
  {
    PyAutoUnlock unlock;
    ending.lock();
  }
  // The core's images go before the sources they read, and those (one may
  // be an output of this object's allocator) before the allocator.
  if (IImageRetouch3* const pCore = m_pImageRetouch) {
    PyAutoUnlock unlock;
    pCore->ReleaseAllImage();
  }
  m_Kept.LetGoAll();
  m_pImageRetouch = nullptr;
  m_fnFreeBufferAllocator();
  return S_OK;
}

HRESULT PyRetouchBridge::Open() { return S_OK; }

HRESULT PyRetouchBridge::Close() { return m_fnRelaseTLS(); }

HRESULT PyRetouchBridge::GetLastErrorHr() { return g_LastError.Get(); }

HRESULT PyRetouchBridge::m_fnSetLastErrorHr(HRESULT hr) { return g_LastError.Set(hr); }

HRESULT PyRetouchBridge::m_fnRelaseTLS() {
  g_LastError.Free();
  return S_OK;
}

HRESULT PyRetouchBridge::m_fnLoadBufferAllocator() {
  if (m_Allocator) {
    VX_DLOG("Buffer Allocator has existed");
    return S_OK;
  }
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return m_Allocator.Open(path.c_str());
}

HRESULT PyRetouchBridge::m_fnFreeBufferAllocator() {
  if (m_Allocator) VX_DLOG("free BufferAllocator");
  m_Allocator.Reset();
  return S_OK;
}

// --- Image calls -------------------------------------------------------------

HRESULT PyRetouchBridge::SetImage(long lImageID, CQELImageBuffer* pBufferData) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  VX_CHECK_CORE();
  if (!pBufferData) {
    VX_NULL_LINE("pBufferData");
    return E_POINTER;
  }
  PyAutoUnlock unlock;
  const int type = pBufferData->GetAllocateType();
  const uint32_t width = pBufferData->GetWidth(), height = pBufferData->GetHeight();
  const uint32_t bpp = pBufferData->GetBytesPerPixel();
  if (!m_fnTakesBytesPerPixel(bpp)) {
    VX_DLOG("Incorrect BPP - (%d)", int(bpp));
    return E_FAIL;
  }
  VX_DLOG("[SetImage][%d] BufferType : %d, Size: (%d, %d, %d)", int(lImageID), type, int(width), int(height),
          int(bpp));
  ImageSetting setting;
  HRESULT hr = S_OK;
  if (type == 0) {
    tagBufferData src;
    Describe(width, height, bpp, src);
    CopyRawInfo(pBufferData, src.rawInfo);
    void* data = nullptr;
    uint w = 0, h = 0;
    const bool locked = pBufferData->Lock(data, w, h);
    src.pBuffer = static_cast<BYTE*>(data);
    hr = pCore->SetImage(lImageID, &src, setting);
    if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->SetImage(lImageID, &srcBuffer, imgSetting)", hr);
    if (hr >= 0) m_Kept.KeepSource(lImageID, pBufferData);
    if (locked) pBufferData->Unlock();
  } else if (type == 1) {
    tagBufferDataChunk src;
    Describe(width, height, bpp, src);
    CopyRawInfo(pBufferData, src.rawInfo);
    void* data = nullptr;
    uint w = 0, h = 0;
    const bool locked = pBufferData->Lock(data, w, h);
    pBufferData->GetStrideTable(src.ppBuffer);
    hr = pCore->SetImageChunk(lImageID, &src, setting);
    if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->SetImageChunk(lImageID, &srcBuffer, imgSetting)", hr);
    if (hr >= 0) m_Kept.KeepSource(lImageID, pBufferData);
    if (locked) pBufferData->Unlock();
  } else {
    VX_DLOG("unsupported buffer type(%d)", type);
  }
  // A refused image is the caller's to know now, not at the next render.
  return hr < 0 ? hr : S_OK;
}

HRESULT PyRetouchBridge::RegisterImageRatio(long lImageID, long lBufferID, PyObject* pPyoParameter,
                                            CQELImageBuffer* pBufferData) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  if (!pPyoParameter) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  VX_CHECK_CORE();
  if (!pBufferData) {
    VX_NULL_LINE("pBufferData");
    return E_POINTER;
  }
  if (!m_fnTakesBytesPerPixel(pBufferData->GetBytesPerPixel())) {
    VX_DLOG("Incorrect BPP - (%d)", int(pBufferData->GetBytesPerPixel()));
    return E_FAIL;
  }
  const int type = pBufferData->GetAllocateType();
  if (type == 1) return m_fnRegisterWithBufferDataChunk(lImageID, lBufferID, pPyoParameter, pBufferData);
  if (type == 0) return m_fnRegisterWithBufferData(lImageID, lBufferID, pPyoParameter, pBufferData);
  VX_DLOG("unsupported buffer type(%d)", type);
  return S_OK;
}

namespace {

template <class Record>
float ReadRegistration(PyObject* p, CQELImageBuffer* pBuffer, Record& r) {
  float scale = 1.0f;
  ReadKey(p, "ImageScale", scale);
  PyRetouchBridge::m_fnReadRawInfo(p, r.rawInfo);
  Describe(pBuffer->GetWidth(), pBuffer->GetHeight(), pBuffer->GetBytesPerPixel(), r);
  return 1.0f / scale;
}

}  // namespace

HRESULT PyRetouchBridge::m_fnRegisterWithBufferData(long lImageID, long lBufferID, PyObject* pPyoParameter,
                                                    CQELImageBuffer* pBufferData) {
  tagBufferData src;
  const float fRatio = ReadRegistration(pPyoParameter, pBufferData, src);
  PyAutoUnlock unlock;
  void* data = nullptr;
  uint w = 0, h = 0;
  const bool locked = pBufferData->Lock(data, w, h);
  src.pBuffer = static_cast<BYTE*>(data);
  VX_DLOG("[RegisterImageRatio][%d][%d] size: %d, %d, scale : %f", int(lImageID), int(lBufferID), src.nWidth,
          src.nHeight, double(fRatio));
  const HRESULT hr = m_pImageRetouch->RegisterImageRatio(lImageID, lBufferID, fRatio, src);
  if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->RegisterImageRatio(lImageID, lBufferID, fRatio, srcBuffer)", hr);
  if (hr >= 0) m_Kept.KeepRatio(lImageID, lBufferID, pBufferData);
  if (locked) pBufferData->Unlock();
  return hr < 0 ? hr : S_OK;
}

HRESULT PyRetouchBridge::m_fnRegisterWithBufferDataChunk(long lImageID, long lBufferID, PyObject* pPyoParameter,
                                                         CQELImageBuffer* pBufferData) {
  tagBufferDataChunk src;
  const float fRatio = ReadRegistration(pPyoParameter, pBufferData, src);
  PyAutoUnlock unlock;
  void* data = nullptr;
  uint w = 0, h = 0;
  const bool locked = pBufferData->Lock(data, w, h);
  pBufferData->GetStrideTable(src.ppBuffer);
  const HRESULT hr = m_pImageRetouch->RegisterImageRatioChunk(lImageID, lBufferID, fRatio, src);
  if (hr < 0)
    VX_ASSERT_LINE("m_pImageRetouch->RegisterImageRatioChunk(lImageID, lBufferID, fRatio, srcBuffer)", hr);
  if (hr >= 0) m_Kept.KeepRatio(lImageID, lBufferID, pBufferData);
  if (locked) pBufferData->Unlock();
  return hr < 0 ? hr : S_OK;
}

HRESULT PyRetouchBridge::UnregisterImageRatio(long lImageID, long lBufferID) {
  RETOUCH_CORE_CALL();
  VX_DLOG("[UnregisterImageRatio][%d][%d]", int(lImageID), int(lBufferID));
  VX_CHECK_CORE();
  PyAutoUnlock unlock;
  const HRESULT hr = pCore->UnregisterImageRatio(lImageID, lBufferID);
  if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->UnregisterImageRatio(lImageID, lBufferID)", hr);
  if (hr >= 0) m_Kept.LetGoRatio(lImageID, lBufferID);
  return hr < 0 ? hr : S_OK;
}

HRESULT PyRetouchBridge::ReleaseImage(long lImageID) {
  RETOUCH_CORE_CALL();
  VX_DLOG("[ReleaseImage][%d]", int(lImageID));
  VX_CHECK_CORE();
  PyAutoUnlock unlock;
  const HRESULT hr = pCore->ReleaseImage(lImageID);
  if (hr < 0) VX_DLOG("[%d] ReleaseImage Failed", int(lImageID));
  if (hr >= 0) m_Kept.LetGoImage(lImageID);
  return hr;
}

HRESULT PyRetouchBridge::ReleaseAllImage() {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  VX_CHECK_CORE();
  PyAutoUnlock unlock;
  const HRESULT hr = pCore->ReleaseAllImage();
  if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->ReleaseAllImage()", hr);
  if (hr >= 0) m_Kept.LetGoAll();
  return hr < 0 ? hr : S_OK;
}

// --- Tasks -------------------------------------------------------------------

HRESULT PyRetouchBridge::Image_PushTask(long lImageID, long lBufferID, long lTaskID, PyObject* pPyoParameter) {
  static constexpr const char* kMethod = "HRESULT PyRetouchBridge::Image_PushTask(long, long, long, PyObject *)";
  RETOUCH_CORE_CALL();
  dprintf("FUNCTION : %s%s", kMethod, "() entry");
  VX_CHECK_CORE();
  tagTaskInfo trTaskInfo;
  HRESULT hr = m_fnPyObjectToTrTaskInfo(lTaskID, pPyoParameter, trTaskInfo);
  if (hr < 0) {
    m_fnReleaseTrTaskInfoResource(lTaskID, trTaskInfo);
    VX_ASSERT_LINE("m_fnPyObjectToTrTaskInfo(lTaskID, pPyoParameter, trTaskInfo)", hr);
    return hr;
  }
  {
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> tasks(m_TaskLock);
    hr = pCore->Image_PushTask(lImageID, lBufferID, trTaskInfo);
  }
  m_fnReleaseTrTaskInfoResource(lTaskID, trTaskInfo);
  if (hr < 0) {
    VX_ASSERT_LINE("m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo)", hr);
    return hr;
  }
  dprintf("FUNCTION : %s%s", kMethod, "() end");
  return S_OK;
}

HRESULT PyRetouchBridge::Image_ClearTask(long lImageID, long lBufferID) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  PyAutoUnlock unlock;
  VX_CHECK_CORE();
  std::lock_guard<std::mutex> tasks(m_TaskLock);
  const HRESULT hr = pCore->Image_ClearTask(lImageID, lBufferID);
  if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->Image_ClearTask(lImageID, lBufferID)", hr);
  return S_OK;
}

HRESULT PyRetouchBridge::Image_CancelRunAllTask(long lImageID, long lBufferID) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  if (!pCore) return S_OK;
  if (lBufferID == 0) lBufferID = long(m_lRunBufferID);
  if (lImageID == 0) lImageID = long(m_lRunImageID);
  return pCore->Image_CancelRunAllTask(lImageID, lBufferID);
}

void PyRetouchBridge::m_fnRemoveGetterTasks(long lImageID, long lBufferID, unsigned nPushed) {
  if (!nPushed) return;
  // The getters hold pointers into this object and its output buffer: a
  // later render must never find them in the list. Getter records are only
  // ever pushed by this object's renders, which run one at a time, so every
  // getter in the list is this render's; the task lock keeps each index
  // naming the record just read until it is erased.
  std::lock_guard<std::mutex> tasks(m_TaskLock);
  unsigned index = 0;
  tagTaskInfo* record = new (std::nothrow) tagTaskInfo();
  if (!record) return;
  while (m_pImageRetouch->Image_GetTask(lImageID, lBufferID, index, *record) >= 0) {
    if (IsGetter(record->functionId)) {
      if (m_pImageRetouch->Image_EraseTask(lImageID, lBufferID, index, index + 1) != S_OK) break;
    } else {
      ++index;
    }
    *record = tagTaskInfo();
  }
  delete record;
}

PyObject* PyRetouchBridge::Image_RunAllTask(long lImageID, CQELImageBuffer* pImageBuffer, long lBufferID,
                                            CQELImageBuffer* pRegisteredBuffer, PyObject* pPyoRegion,
                                            long lInfoFlags, int nWidth, int nHeight, int nBytesPerPixel) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  m_lRunImageID = lImageID;
  m_lRunBufferID = lBufferID;
  VX_DLOG("[%d][%d] Go", int(lImageID), int(lBufferID));
  if (!pCore) return EmptyRunResult(S_OK);
  if (!pImageBuffer || !pRegisteredBuffer) {
    VX_NULL_LINE(!pImageBuffer ? "pImageBuffer" : "pRegisteredBuffer");
    return EmptyRunResult(E_POINTER);
  }
  tagROI roi;
  if (pPyoRegion) ReadTuple(pPyoRegion, roi.nLeft, roi.nTop, roi.nWidth, roi.nHeight, roi.fAngle);

  static const Getter kGetters[] = {
      {INFO_HISTOGRAM, FUNCTION_GET_HISTOGRAM, &PyRetouchBridge::m_OutputHistogram, 1,
       "m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_histogram)"},
      {INFO_LEVEL_HISTOGRAM, FUNCTION_GET_LEVEL_HISTOGRAM, &PyRetouchBridge::m_OutputLVHistogram, 2,
       "m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_level_histogram)"},
      {INFO_LEVEL_RGB_HISTOGRAM, FUNCTION_GET_LEVEL_RGB_HISTOGRAM, &PyRetouchBridge::m_OutputLvRGBHistogram, 3,
       "m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_lvRGB_histogram)"},
      {INFO_TONE_CURVE_HISTOGRAM, FUNCTION_GET_TONECURVE_HISTOGRAM, &PyRetouchBridge::m_OutputToneCurveHistogram, 4,
       "m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_toneCurve_histogram)"},
      {INFO_TONE_CURVE_RGB_HISTOGRAM, FUNCTION_GET_TONECURVE_RGB_HISTOGRAM,
       &PyRetouchBridge::m_OutputToneCurveRGBHistogram, 5,
       "m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_toneCurve_rgb_histogram)"},
      {INFO_HSL_TAT_MAP, FUNCTION_GET_HSL_TAT_MAP, nullptr, -1,
       "m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_hsl_tat_map)"},
      {INFO_TONE_CURVE_TAT_MAP, FUNCTION_GET_TONECURVE_TAT_MAP, nullptr, -1,
       "m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_tone_curve_tat_map)"},
  };

  bool flags[6] = {};
  bool pushedOK[6] = {};
  unsigned pushed = 0;
  HRESULT hr = S_OK;
  {
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> render(m_RenderLock);
    // The buffers are locked and unlocked only with the interpreter lock
    // given up: a thread that holds a buffer's lock never waits for the
    // interpreter lock, and one that waits for a buffer's lock never holds it.
    BufferLock<CQELImageBuffer> imageLock(pImageBuffer), registeredLock(pRegisteredBuffer);
    tagTaskInfo* task = new (std::nothrow) tagTaskInfo();
    if (!task) hr = E_OUTOFMEMORY;
    std::unique_lock<std::mutex> tasks(m_TaskLock);
    for (const Getter& g : kGetters) {
      if (!task || !(lInfoFlags & g.lFlag)) continue;
      *task = tagTaskInfo();
      task->functionId = g.eFunctionID;
      if (g.pRecord) {
        task->tagOutputHistogramSetting.pHistogram = &(this->*g.pRecord);
        task->tagOutputHistogramSetting.cropRotate.nWidth = nWidth;
        task->tagOutputHistogramSetting.cropRotate.nHeight = nHeight;
      }
      const HRESULT pushHr = pCore->Image_PushTask(lImageID, lBufferID, *task);
      ++pushed;
      if (pushHr < 0) VX_ASSERT_LINE(g.szLine, pushHr);
      else if (g.nSlot > 0) pushedOK[g.nSlot] = true;
    }

    const bool wantOutput = (lInfoFlags & INFO_OUTPUT_BUFFER) != 0;
    // The buffer this render writes, with a reference of the render's own:
    // another thread's render through this object cannot free it meanwhile.
    CQELImageBuffer* target = nullptr;
    bool made = false;
    BufferLock<CQELImageBuffer> outputLock;
    if (task && wantOutput) {
      const bool select = (lInfoFlags & INFO_SELECT_OUTPUT_BUFFER) != 0;
      const int B = select ? 3 : nBytesPerPixel;
      const int C = !select && B == 8 ? 1 : 0;
      // The pixel format follows the bytes per pixel, so that the writer's
      // pixels fit the rows it was given: three bytes are RGB24, eight are
      // ARGB64, four are ARGB32. Other sizes have no output format.
      const int F = B == 3 ? PIXEL_RGB24 : (B == 8 ? PIXEL_ARGB64 : PIXEL_ARGB32);
      if (B != 3 && B != 4 && B != 8) {
        VX_DLOG("Incorrect BPP - (%d)", B);
        hr = E_INVALIDARG;
      } else if (m_Allocator) {
        CQELImageBuffer* fresh = m_fnTakeSpareOutput(nWidth, nHeight, B);
        const HRESULT allocHr =
            fresh ? S_OK
            : nWidth > 0 && nHeight > 0 && B > 0
                ? m_Allocator->allocateImageBuffer(fresh, uint(nWidth), uint(nHeight), uint(B), 0)
                : E_INVALIDARG;
        if (allocHr < 0 || !fresh) {
          VX_DLOG("allocateImageBuffer, HR = %x, m_pOutputBuffer size = %d x %d", unsigned(allocHr), nWidth,
                  nHeight);
          m_fnSetLastErrorHr(PY_VxQEL_E_OUT_OF_MEMORY);
          hr = PY_VxQEL_E_OUT_OF_MEMORY;
        } else {
          target = fresh;
          made = true;
        }
      } else {
        target = m_fnHandOutOutput();
      }
      if (hr >= 0 && !target) hr = PY_VxQEL_E_OUT_OF_MEMORY;
      // An earlier output used again must hold the rows this render writes.
      if (hr >= 0 && !made &&
          (int64_t(target->GetWidth()) != nWidth || int64_t(target->GetHeight()) != nHeight ||
           int64_t(target->GetBytesPerPixel()) != B))
        hr = E_INVALIDARG;
      if (hr >= 0) {
        *task = tagTaskInfo();
        task->functionId = FUNCTION_GET_BUFFER;
        tagOutputBufferSetting& out = task->tagOutputBufferSetting;
        out.nWidth = nWidth;
        out.nHeight = nHeight;
        out.nStride = int(int64_t(nWidth) * B);
        out.ePixelFormat = PIXEL_FORMAT(F);
        out.eColorSpace = COLOR_SPACE(C);
        outputLock.Take(target);
        const int type = target->GetAllocateType();
        if (type == 1) {
          target->GetStrideTable(out.ppBuffer);
          out.bBufferChunk = true;
        } else if (type == 0) {
          out.pBuffer = outputLock.Data();
          out.bBufferChunk = false;
        } else {
          VX_DLOG("unsupported buffer type(%d)", type);
        }
        VxColorProfile profile;
        if (C == 1) {
          profile.nSpaceType = 2;
          profile.bGamma = false;
        } else {
          profile.nSpaceType = 1;
        }
        target->SetProfileContext(&profile);
        const HRESULT pushHr = pCore->Image_PushTask(lImageID, lBufferID, *task);
        ++pushed;
        if (pushHr < 0) VX_ASSERT_LINE("m_pImageRetouch->Image_PushTask(lImageID, lBufferID, trTaskInfo_oBuffer)",
                                       pushHr);
        else pushedOK[0] = true;
      }
    } else if (task) {
      // A render needs an output: made now or left by an earlier render.
      if (CQELImageBuffer* earlier = m_fnHandOutOutput()) earlier->Release();
      else hr = PY_VxQEL_E_OUT_OF_MEMORY;
    }
    tasks.unlock();
    delete task;

    if (hr >= 0) {
      const HRESULT startHr = pCore->Image_StartRunAllTask(lImageID, lBufferID);
      if (startHr < 0) VX_DLOG("Failed => Image_StartRunAllTask, HR = %x", unsigned(startHr));
      hr = pCore->Image_RunAllTask(lImageID, lBufferID, roi);
      if (hr < 0) {
        VX_DLOG("Failed => Image_RunAllTask, HR = %x", unsigned(hr));
        if (made) m_fnDropOutput();
        if (hr == E_OUTOFMEMORY) hr = PY_VxQEL_E_OUT_OF_MEMORY;
      } else {
        if (made) m_fnKeepOutput(target);
        // A result is ready only when its task was taken and the run worked.
        for (int i = 0; i < 6; ++i) flags[i] = pushedOK[i];
      }
    }
    imageLock.Unlock();
    registeredLock.Unlock();
    outputLock.Unlock();
    m_fnRemoveGetterTasks(lImageID, lBufferID, pushed);
    if (target) target->Release();
  }
  VX_DLOG("() end");
  return RunResult(flags, hr);
}

// --- Outputs -----------------------------------------------------------------

using retouch_module::ThreadKey;

CQELImageBuffer* PyRetouchBridge::m_fnHandOutOutput() {
  std::lock_guard<std::mutex> lock(m_OutputLock);
  const auto own = m_ThreadOutputs.find(ThreadKey());
  CQELImageBuffer* p = own != m_ThreadOutputs.end() ? own->second : m_pOutputBuffer;
  if (p) p->AddRef();
  return p;
}

CQELImageBuffer* PyRetouchBridge::m_fnTakeSpareOutput(int nWidth, int nHeight, int nBytesPerPixel) {
  CQELImageBuffer* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_OutputLock);
    const auto own = m_ThreadOutputs.find(ThreadKey());
    if (own == m_ThreadOutputs.end()) return nullptr;
    p = own->second;
    // Only a buffer no script holds: one the script was handed keeps its
    // pixels. Hand-outs take their reference under this lock, so none can
    // come after the count is read.
    if (p->GetRefCount() != 1 || p->GetAllocateType() != 0 || int64_t(p->GetWidth()) != nWidth ||
        int64_t(p->GetHeight()) != nHeight || int64_t(p->GetBytesPerPixel()) != nBytesPerPixel)
      return nullptr;
    m_ThreadOutputs.erase(own);
    if (m_pOutputBuffer == p) m_pOutputBuffer = nullptr;
  }
  // The count was read relaxed: a script's last reads of the pixels, before
  // its release, come before the clear below.
  std::atomic_thread_fence(std::memory_order_acquire);
  // Made as a new buffer from the allocator is: zero pixels (the render may
  // leave some unwritten) and a zeroed raw-source record (a script may have
  // set one); the render sets the profile anew.
  p->ClearData();
  tagRawSrcInfo none = {};
  p->SetRawSrcInfo(&none);
  return p;
}

void PyRetouchBridge::m_fnKeepOutput(CQELImageBuffer* pBuffer) {
  pBuffer->AddRef();
  retouch_module::TellThisThreadsEnd();
  CQELImageBuffer* earlier = nullptr;
  CQELImageBuffer* ended = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_OutputLock);
    CQELImageBuffer*& own = m_ThreadOutputs[ThreadKey()];
    earlier = own;
    own = m_pOutputBuffer = pBuffer;
    std::swap(ended, m_pEndedThreadOutput);
  }
  // The module's reference on this thread's output before goes, and on an
  // ended thread's output that was the newest; the script keeps the ones
  // it was handed.
  if (earlier) earlier->Release();
  if (ended) ended->Release();
}

void PyRetouchBridge::m_fnThreadEnded(uint64_t nKey) {
  CQELImageBuffer* gone = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_OutputLock);
    const auto own = m_ThreadOutputs.find(nKey);
    if (own == m_ThreadOutputs.end()) return;
    gone = own->second;
    m_ThreadOutputs.erase(own);
    // The newest stays, its reference moved: another thread's GetOutputBuffer
    // still finds the render that a worker ended after.
    if (gone == m_pOutputBuffer) std::swap(gone, m_pEndedThreadOutput);
  }
  if (gone) gone->Release();
}

void PyRetouchBridge::m_fnDropOutput() {
  CQELImageBuffer* earlier = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_OutputLock);
    const auto own = m_ThreadOutputs.find(ThreadKey());
    if (own == m_ThreadOutputs.end()) return;
    earlier = own->second;
    m_ThreadOutputs.erase(own);
    if (m_pOutputBuffer == earlier) m_pOutputBuffer = nullptr;
  }
  earlier->Release();
}

CQELImageBuffer* PyRetouchBridge::GetOutputBuffer() { return m_fnHandOutOutput(); }

CHistogramDist* PyRetouchBridge::m_fnCopyHistogram(const HistogramDist& record) {
  // The core fills the records during a render, which holds the render
  // lock throughout: a copy is of a whole render's counts. Counted, so that
  // the object's end waits for it; once the end has begun the copy is made
  // with the interpreter lock held (the end cannot go on meanwhile, and a
  // render that holds the render lock never waits for the interpreter lock).
  const vxsupport::RunningCalls::Entry counted(m_Calls);
  std::optional<PyAutoUnlock> unlock;
  if (counted) unlock.emplace();
  std::lock_guard<std::mutex> render(m_RenderLock);
  return CHistogramDist::Copy(record);
}

CHistogramDist* PyRetouchBridge::GetOutputHistogram() { return m_fnCopyHistogram(m_OutputHistogram); }
CHistogramDist* PyRetouchBridge::GetOutputLVHistogram() { return m_fnCopyHistogram(m_OutputLVHistogram); }
CHistogramDist* PyRetouchBridge::GetOutputLvRGBHistogram() { return m_fnCopyHistogram(m_OutputLvRGBHistogram); }
CHistogramDist* PyRetouchBridge::GetOutputToneCurveHistogram() {
  return m_fnCopyHistogram(m_OutputToneCurveHistogram);
}
CHistogramDist* PyRetouchBridge::GetOutputToneCurveRGBHistogram() {
  return m_fnCopyHistogram(m_OutputToneCurveRGBHistogram);
}

// --- Engine settings ---------------------------------------------------------

HRESULT PyRetouchBridge::ConfigProperty(long lPropertyID, PyObject* pPyoParameter) {
  RETOUCH_CORE_CALL();
  VX_DLOG("() entry");
  VX_CHECK_CORE();
  if (!pPyoParameter) {
    VX_NULL_LINE("pPyoParameter");
    return E_POINTER;
  }
  struct Simple {
    long lKind;
    unsigned long ulProperty;
    const char* szLine;
  };
  static const Simple kSimple[] = {
      {EDIT_ENGINE_SETTING_CACHE_IMAGE, RETOUCH_PROPERTY_SET_ENABLE_CACHEIMAGE,
       "m_pImageRetouch->ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_CACHEIMAGE, sizeof(BOOL), &bEnableCache)"},
      {EDIT_ENGINE_SETTING_CACHE_DATA, RETOUCH_PROPERTY_SET_ENABLE_CACHEDATA,
       "m_pImageRetouch->ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_CACHEDATA, sizeof(BOOL), &bEnableCacheData)"},
      {EDIT_ENGINE_SETTING_PREVIEW_MODE, RETOUCH_PROPERTY_SET_PREVIEW_MODE,
       "m_pImageRetouch->ConfigProperty(RETOUCH_PROPERTY_SET_PREVIEW_MODE, sizeof(BOOL), &bEnablePreviewMode)"},
      {EDIT_ENGINE_SETTING_MEMORY_AWARE, RETOUCH_PROPERTY_SET_PERFORMANCE_MODE,
       "m_pImageRetouch->ConfigProperty(RETOUCH_PROPERTY_SET_PERFORMANCE_MODE, sizeof(int), &nMode)"},
      {EDIT_ENGINE_SETTING_360_MODE, RETOUCH_PROPERTY_SET_360_MODE,
       "m_pImageRetouch->ConfigProperty(RETOUCH_PROPERTY_SET_360_MODE, sizeof(BOOL), &bEnable360Mode)"},
  };
  for (const Simple& s : kSimple) {
    if (s.lKind != lPropertyID) continue;
    uint8_t value = 0;
    ReadByte(pPyoParameter, value);
    HRESULT hr;
    {
      // The core applies a setting between renders: the wait for a running
      // one is made with the interpreter lock given up.
      PyAutoUnlock unlock;
      if (s.lKind == EDIT_ENGINE_SETTING_MEMORY_AWARE) {
        int32_t mode = value ? 1 : 0;
        hr = pCore->ConfigProperty(s.ulProperty, sizeof mode, &mode);
      } else {
        hr = pCore->ConfigProperty(s.ulProperty, 1, &value);
      }
    }
    if (hr < 0) VX_ASSERT_LINE(s.szLine, hr);
    return hr < 0 ? hr : S_OK;
  }
  if (lPropertyID != EDIT_ENGINE_SETTING_OPENCL_ENABLE) return S_OK;

  uint8_t enable = 0;
  uint32_t preferred = 0;
  if (PyObject* v = Item(pPyoParameter, "OCLEnable")) ReadByte(v, enable);
  if (PyObject* v = Item(pPyoParameter, "OCLPrefDev")) ReadUInt(v, preferred);
  VX_DLOG(" Config OCL Property = %d / %d", int(enable), int(preferred));
  // As above: the switch and the device wait for a running render.
  PyAutoUnlock unlock;
  unsigned int count = 0;
  HRESULT hr = pCore->GetDeviceCount(count);
  if (hr < 0) {
    VX_ASSERT_LINE("m_pImageRetouch->GetDeviceCount(unCount)", hr);
    return hr;
  }
  if (count == 0) return S_OK;
  hr = pCore->ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_OCL, 1, &enable);
  if (hr < 0) {
    VX_ASSERT_LINE("m_pImageRetouch->ConfigProperty(RETOUCH_PROPERTY_SET_ENABLE_OCL, sizeof(BOOL), &bEnableOpenCL)",
                   hr);
    return hr;
  }
  tagoclDevInfo* devices = new (std::nothrow) tagoclDevInfo[count];
  if (!devices) return E_OUTOFMEMORY;
  for (unsigned i = 0; i < count; ++i) {
    devices[i].nDeviceIdx = 0;
    devices[i].llDeviceType = 0xFFFFFFFFull;
    devices[i].nDeviceVer = 2;
  }
  const HRESULT infoHr = pCore->GetDeviceInfo(count, devices);
  if (infoHr < 0) VX_ASSERT_LINE("m_pImageRetouch->GetDeviceInfo(unCount, pDevInfo)", infoHr);
  unsigned target = 0;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    VX_DLOG(" device type = %d", int(devices[i].llDeviceType));
    if (devices[i].llDeviceType == uint64_t(preferred)) {
      target = i;
      found = true;
    }
  }
  if (!found) VX_DLOG(" Cannot find match OCL DevType = %d", int(preferred));
  VX_DLOG(" Set OCL device to Index = %d", int(target));
  hr = pCore->SelectDevice(devices[target]);
  if (hr < 0) VX_ASSERT_LINE("m_pImageRetouch->SelectDevice(pDevInfo[nTargetIndex])", hr);
  delete[] devices;
  return hr < 0 ? hr : S_OK;
}
