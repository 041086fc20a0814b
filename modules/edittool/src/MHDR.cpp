/*
 * Runs a multi-frame merge in the photo engine for scripts, on one worker thread per tool.
 * InitMutiFrameHDR loads the engine interface and stores the script's callables; StartMutiFrameHDR
 * then prepares the frames, and StartMutiFrameHDRProductionImage renders the full picture. Both
 * set m_nActionState and start the worker, which holds the tool lock until its action ends.
 * Meanwhile the engine asks for each frame by index, and the buffer callable answers through
 * SetMutiFrameHDRImageBuffer. Scripts poll QueryMutiFrameHDRProgress and then fetch the picture.
 * Engine calls are made with the interpreter lock given up, since the callbacks must take it.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "edittool/MHDR.h"
#include "edittool/ToolHolders.h"

#include <cstring>
#include <memory>

#include "AmbrelTool.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "buffers/BufferRef.h"
#include "buffers/QELImageBuffer.h"
#include "buffers/VxColorProfile.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "support/AssertLine.h"
#include "support/PyCallback.h"
#include "ScriptTuple.h"

using edittool::FunctionTrace;

namespace {

// Codes of the merge that scripts know by names of their own.
constexpr HRESULT kEngineInvalidSource = static_cast<HRESULT>(0x8000000C);
constexpr HRESULT kEngineDiskFull = static_cast<HRESULT>(0x80030070);

// Two engine codes are given the scripts' own names here; the rest go through the conversion in
// ScriptResult.
HRESULT ProgressResult(HRESULT hr) {
  if (hr == kEngineInvalidSource) return PY_VxQEL_E_EXIST_INVALID_SOURCE;
  if (hr == kEngineDiskFull) return PY_VxQEL_E_DISK_FULL;
  return edittool::ScriptResult(hr);
}

// Result pictures carry linear ProPhoto RGB.
void AttachProfile(CQELImageBuffer* pImage) {
  VxColorProfile profile;
  profile.bGamma = false;
  profile.nSpaceType = COLOR_SPACE_ProPhotoRGB;
  pImage->SetProfileContext(&profile);
}

void LogSetting(const MultiFrameHDRSetting& s) {
  dprintf("[MHDRSetting] enable alignment %d", s.enableAlignment ? 1 : 0);
  dprintf("[MHDRSetting] enable ghost mode %d", s.enableGhostMode ? 1 : 0);
  dprintf("[MHDRSetting] enable master index %d", s.masterIndex);
  dprintf("[MHDRSetting] detail setting (%d, %d, %d, %d)", s.detail[0], s.detail[1],
          s.detail[2], s.detail[3]);
}

// The value under `szKey` as an int; false (no error left) when it is
// missing or no int.
bool DictInt(PyObject* pDict, const char* szKey, int& nValue) {
  // The reference is borrowed from the dictionary, so it is not given back.
  PyObject* pValue = PyDict_GetItemString(pDict, szKey);
  if (!pValue) return false;
  // PyLong_AsLong returns -1 on failure, but -1 is also a valid value, so the error state decides.
  // Where long has 64 bits, 2147483648 converts without an error and is stopped by the range test
  // instead of wrapping to a negative int.
  const long n = PyLong_AsLong(pValue);
  if (PyErr_Occurred() || n < INT32_MIN || n > INT32_MAX) {
    PyErr_Clear();
    return false;
  }
  nValue = static_cast<int>(n);
  return true;
}

// The result records over a locked 8-byte-a-pixel buffer.
struct ResultRecords {
  MultiFrameHDRImage image;
  MultiFrameHDRImageChunk chunk;
};

// Fills both forms, one data pointer with a stride and a table of rows, and the caller passes on
// the one that suits the buffer's kind. The pointers are borrowed from the buffer, so the records
// are for use while `lock` is held. A width of 100 gives a stride of 800 bytes.
ResultRecords MakeRecords(CQELImageBuffer* pImage, const BufferLock<CQELImageBuffer>& lock) {
  ResultRecords r;
  BYTE** ppRows = nullptr;
  pImage->GetStrideTable(ppRows);
  r.image.width = r.chunk.width = static_cast<int32_t>(lock.Width());
  r.image.height = r.chunk.height = static_cast<int32_t>(lock.Height());
  r.image.stride = static_cast<int32_t>(lock.Width() * 8);
  r.image.data = lock.Data();
  r.chunk.rows = ppRows;
  return r;
}

// One row of interleaved 16-bit pixels of `kBytes` bytes (blue, green, red
// and, in 8-byte pixels, a fourth sample left out) into three planes.
template <int kBytes>
void SplitRow(const uint8_t* pRow, uint8_t* pBlue, uint8_t* pGreen, uint8_t* pRed, int64_t nWidth) {
  // For 8-byte pixels, column 2 is read from bytes 16 to 21 of the row and lands at byte 4 of each
  // plane. The samples go through memcpy, so neither the row nor the planes need 16-bit alignment.
  for (int64_t c = 0; c < nWidth; ++c) {
    uint16_t px[3];
    std::memcpy(px, pRow + c * kBytes, sizeof px);
    std::memcpy(pBlue + 2 * c, &px[0], 2);
    std::memcpy(pGreen + 2 * c, &px[1], 2);
    std::memcpy(pRed + 2 * c, &px[2], 2);
  }
}

}  // namespace

MHDR::MHDR() : m_pSizeCallback(edittool::NewToolHolder()), m_pBufferCallback(edittool::NewToolHolder()) {
  // A merge still running as the process exits would use the photo engine's
  // allocators while the exit destroys them.
  edittool::ListWorker(this, [this] {
    if (!m_Worker.Started()) return;
    {
      // The cancel comes before the join, so that the exit does not have to wait for a whole
      // merge. The interpreter lock is given up for it because the worker's callables may be
      // waiting for that lock.
      PyAutoUnlock unlock;
      if (m_pMultiFrameHDR) m_pMultiFrameHDR->CancelMultiFrameHDRProcess();
    }
    m_Worker.Join();
  });
}

MHDR::~MHDR() {
  // The listed exit function holds `this`, so it is taken off the list before anything it uses is
  // torn down.
  edittool::UnlistWorker(this);
  End();  // the calls running on other threads first
  // A tool a script made and dropped mid-action: the worker uses the tool
  // and the engine, so it ends before either goes.
  if (m_Worker.Started()) {
    {
      PyAutoUnlock unlock;
      if (m_pMultiFrameHDR) m_pMultiFrameHDR->CancelMultiFrameHDRProcess();
    }
    m_Worker.Join();
  }
  // The worker's production step replaces this picture, so it can be released here only because
  // the worker has ended. The same goes for the two holders below, which the engine's callbacks
  // call during an action.
  if (m_pProductionImage) m_pProductionImage->Release();
  m_pProductionImage = nullptr;
  m_pMultiFrameHDR = nullptr;
  edittool::DeleteToolHolder(m_pSizeCallback);
  edittool::DeleteToolHolder(m_pBufferCallback);
  m_mapBHDRImage.clear();
}

// Can be called again at no cost: an interface already held is kept. The pointer is stored only on
// S_OK, so a null m_pMultiFrameHDR is what the other methods test to learn that the engine is not
// loaded.
HRESULT MHDR::m_fnLoadMHDR() {
  if (m_pMultiFrameHDR) {
    dprintf("m_pMultiFrameHDR has existed");
    return S_OK;
  }
  static constexpr edittool::QueryLines kLines{"Ambrel not load yet", "Can't locate Ambrel QueryInterface()\n",
                                               "Can't query IMULTIFRAMEHDR intance"};
  void* pInterface = nullptr;
  const HRESULT hr =
      edittool::QueryAmbrelInterface(GetAmbrelHandle(), GetAmbrelInstance(), IID_IMULTIFRAMEHDR, kLines, pInterface);
  if (hr == S_OK) m_pMultiFrameHDR = static_cast<IMultiFrameHdr*>(pInterface);
  return hr;
}

// Takes the tool lock with the interpreter lock given up. The worker keeps the tool lock through
// an action whose callables need the interpreter lock, so waiting here while holding the latter
// would block both threads for good. The mutex is recursive, so the worker passes through here
// again from m_fnHandle.
std::unique_lock<std::recursive_mutex> MHDR::m_fnLockTool() {
  std::unique_lock<std::recursive_mutex> guard(m_Lock, std::defer_lock);
  PyAutoUnlock unlock;
  guard.lock();
  // A started worker may not have reached its lock yet. Waiting for m_bPending to clear keeps a
  // call made right after a start from slipping in ahead of the action; the wait gives the mutex
  // back meanwhile, so that the worker can take it.
  m_WorkerHolds.wait(guard, [this] { return !m_bPending; });
  return guard;
}

// S_OK says that the thread was started, not that its action succeeded; that result arrives in
// m_hrLastResult. `szFailure` is a format line that takes one int, the thread error.
HRESULT MHDR::m_fnStartWorker(const char* szFailure) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // Set before the thread exists: set afterwards, it could overwrite the worker's own clearing
    // of the flag and leave m_fnLockTool waiting for a worker that had already gone past.
    m_bPending = true;
  }
  int nError = 0;
  if (!m_Worker.Start([this] { ThreadProcessMultiFrameHDR(this); }, nError)) {
    {
      std::lock_guard<std::recursive_mutex> guard(m_Lock);
      // No worker will come to clear the flag, so it is cleared here and the waiting threads are
      // woken; otherwise they would stay in m_fnLockTool.
      m_bPending = false;
    }
    m_WorkerHolds.notify_all();
    dprintf(szFailure, nError);
    return E_FAIL;
  }
  return S_OK;
}

void MHDR::ThreadProcessMultiFrameHDR(MHDR* pMHDR) {
  if (!pMHDR) {
    dprintf("[ThreadProcessMultiFrameHDR] pMHDR == NULL");
    return;
  }
  // The tool lock from here to the action's end (HandleMutiFrameHDR takes
  // it again).
  std::unique_lock<std::recursive_mutex> hold(pMHDR->m_Lock);
  // The flag is cleared with the lock already held. Threads woken by the notification still have
  // to get the mutex, so they go on only once the action is over.
  pMHDR->m_bPending = false;
  pMHDR->m_WorkerHolds.notify_all();
  try {
    // Calls m_fnHandle directly, without the m_Gate step that HandleMutiFrameHDR puts before it.
    const HRESULT hr = pMHDR->m_fnHandle();
    if (hr < 0) VxPrintFailedCall("pMHDR->HandleMutiFrameHDR()", hr);
  } catch (...) {
    // An exception leaving the worker would end the process.
    dprintf("[ThreadProcessMultiFrameHDR] the action failed");
  }
}

HRESULT MHDR::InitMutiFrameHDR(PyObject* pSizeCallback, PyObject* pBufferCallback, PyObject* pyTempFolderPath) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("MHDR::InitMutiFrameHDR(PyObject *, PyObject *, PyObject *)");
  if (!pSizeCallback || !pBufferCallback || !PyCallable_Check(pSizeCallback) || !PyCallable_Check(pBufferCallback)) {
    dprintf("[Failed!] the parameter must be callable.");
    return E_POINTER;
  }
  if (!pyTempFolderPath) {
    VxPrintNullPointer("pyTempFolderPath");
    return E_POINTER;
  }
  if (m_fnLoadMHDR() < 0) {
    dprintf("load m_pMultiFrameHDR Fail.");
    return E_FAIL;
  }
  // The callables are stored before the folder is checked for being text, so a call that ends in
  // E_INVALIDARG over the folder has already set them.
  m_pSizeCallback->SetCallback(pSizeCallback);
  m_pBufferCallback->SetCallback(pBufferCallback);
  if (!PyUnicode_Check(pyTempFolderPath)) {
    dprintf(" pyTempFolderPath must be a unicode object.");
    return E_INVALIDARG;
  }
  const char* szFolder = PyUnicode_AsUTF8(pyTempFolderPath);
  if (!szFolder) {  // a lone surrogate has no UTF-8 form
    PyErr_Clear();
    dprintf(" pyTempFolderPath must be a unicode object.");
    return E_INVALIDARG;
  }
  // The UTF-8 bytes belong to the Python string. The copy lets the engine read the path while the
  // interpreter lock is given up.
  const std::string strFolder(szFolder);
  auto guard = m_fnLockTool();
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->SetMultiFrameHDRTempFolder(strFolder.c_str());
  }
  if (hr < 0) {
    VxPrintFailedCall("m_pMultiFrameHDR->SetMultiFrameHDRTempFolder(pwszTempFolderPath)", hr);
    return hr;
  }
  return S_OK;
}

HRESULT MHDR::StartMutiFrameHDR(int nImageNumber) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("MHDR::StartMutiFrameHDR(int)");
  // From a callable the worker runs, the action it is in uses these.
  if (m_Worker.OnWorker()) return E_FAIL;
  // An earlier action reads m_Info and m_nActionState, so it has to end before they are written
  // below.
  m_Worker.Join();
  m_nMHDRImageNumber = nImageNumber;
  m_Info.imageNumber = nImageNumber;
  // The engine hands this pointer back as `pContext` of the two static callbacks, which is how
  // they find the tool.
  m_Info.userData = this;
  m_Info.imageBufferCallback = LoadMultiFrameHDRImageBuffer;
  m_Info.imageSizeCallback = GetMultiFrameHDRImageSize;
  // State 0 selects the preparing step in m_fnHandle, and state 2 the production step.
  m_nActionState = 0;
  return m_fnStartWorker(" Fail to Begin MHDR Thread, %x");
}

// Tool lock held.
void MHDR::m_fnApplySetting(PyObject* pDictSetting, MultiFrameHDRSetting& setting) {
  // Three layers, later ones winning: the defaults, the engine's alignment, then the dictionary.
  // With alignment on in the engine, a dictionary holding just BHDRGhostMode 1 gives alignment on,
  // ghost mode on, and the default master index and detail values. Earlier dictionaries are not
  // carried over.
  setting = MultiFrameHDRSetting();
  // The engine fixes the alignment when it prepares the frames and refuses
  // a setting that changes it: a dictionary without the key keeps the
  // engine's.
  MultiFrameHDRSetting suggested;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->GetMultiFrameHDRSuggestedSetting(suggested);
  }
  if (hr >= 0) setting.enableAlignment = suggested.enableAlignment;
  ReadSettingDict(pDictSetting, setting);
  LogSetting(setting);
}

// A key that is missing or holds no int leaves its field as the caller set it, and anything but a
// dictionary leaves the whole setting alone.
void MHDR::ReadSettingDict(PyObject* pDictSetting, MultiFrameHDRSetting& setting) {
  if (!pDictSetting || !PyDict_Check(pDictSetting)) return;
  int n = 0;
  if (DictInt(pDictSetting, "BHDRAlignment", n)) setting.enableAlignment = n != 0;
  if (DictInt(pDictSetting, "BHDRGhostMode", n)) setting.enableGhostMode = n != 0;
  if (DictInt(pDictSetting, "BHDRMasterIndex", n)) setting.masterIndex = n;
  PyObject* pDetail = PyDict_GetItemString(pDictSetting, "BHDRDetailSetting");
  // Read into a local array first, so that the setting takes the four values together or keeps the
  // ones it had.
  int d[4];
  if (edittool::ReadFourInts(pDetail, d)) std::memcpy(setting.detail, d, sizeof(d));
}

HRESULT MHDR::StartMutiFrameHDRProductionImage(PyObject* pDictSetting) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("MHDR::StartMutiFrameHDRProductionImage(PyObject *)");
  if (!m_pMultiFrameHDR) {
    VxPrintNullPointer("m_pMultiFrameHDR");
    return E_POINTER;
  }
  // Lets the preparing action finish first; its frames are what the setting and the production
  // below work on.
  m_Worker.Join();
  HRESULT hr;
  {
    // This scope ends before the worker is started, so the tool lock is free for the worker to
    // take. The state changes to 2 only after the engine has accepted the setting.
    auto guard = m_fnLockTool();
    MultiFrameHDRSetting setting;
    m_fnApplySetting(pDictSetting, setting);
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->SetMultiFrameHDRSetting(setting);
  }
  if (hr < 0) {
    VxPrintFailedCall("m_pMultiFrameHDR->SetMultiFrameHDRSetting(setting)", hr);
    return hr;
  }
  m_nActionState = 2;
  return m_fnStartWorker(" Fail to Begin MHDR Thread, %d");
}

HRESULT MHDR::HandleMutiFrameHDR() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  return m_fnHandle();
}

// Runs the step that m_nActionState names and records its outcome in m_hrLastResult, where
// QueryMutiFrameHDRProgress reads it. States other than 0 and 2, such as the 1 set by
// GetMutiFrameHDRPreviewSize, are answered with E_INVALIDARG.
HRESULT MHDR::m_fnHandle() {
  FunctionTrace trace("MHDR::HandleMutiFrameHDR");
  if (!m_pMultiFrameHDR) {
    VxPrintNullPointer("m_pMultiFrameHDR");
    return E_POINTER;
  }
  auto guard = m_fnLockTool();
  m_hrLastResult = S_OK;
  const int32_t nState = m_nActionState;
  if (nState == 0) {
    dprintf("inti MHDR start");
    HRESULT hr;
    {
      // The engine requests the frames' sizes and pixels through callbacks that take the
      // interpreter lock, so it must be free for the length of this call. The tool lock stays
      // held.
      PyAutoUnlock unlock;
      hr = m_pMultiFrameHDR->InitMultiFrameHDR(m_Info);
    }
    // A count the engine refused names no frames: the engine keeps the
    // frames it last accepted and writes one validity flag for each, so a
    // flag list sized by the refused count could be written past.
    if (hr == E_INVALIDARG) m_nMHDRImageNumber = 0;
    m_hrLastResult = hr;
    dprintf("init MHDR complete");
    return hr;
  }
  if (nState == 2) {
    dprintf("get MHDR production image");
    return m_fnProduce();
  }
  m_hrLastResult = E_INVALIDARG;
  dprintf("no action state %d", nState);
  return E_INVALIDARG;
}

// The production step of HandleMutiFrameHDR, tool lock held.
HRESULT MHDR::m_fnProduce() {
  IBufferAllocator* pAllocator = GetBufferAllocator();
  if (!pAllocator) {
    dprintf("pBufferAllocator is NULL");
    return E_POINTER;
  }
  int32_t nWidth = 0, nHeight = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->GetMultiFrameHDRProductionSize(nWidth, nHeight);
  }
  m_hrLastResult = hr;
  if (hr < 0) return hr;
  // The previous picture goes before the new one is allocated, so the tool does not hold both at
  // once. If a later step fails, GetMutiFrameHDRProductionImage returns null rather than an
  // outdated picture.
  if (m_pProductionImage) m_pProductionImage->Release();
  m_pProductionImage = nullptr;
  CQELImageBuffer* pImage = nullptr;
  // Eight bytes a pixel, the layout MakeRecords describes: 4000 by 3000 pixels take 96,000,000
  // bytes. An empty size skips the allocation, leaves `pImage` null and so ends in the failure
  // branch below.
  hr = nWidth > 0 && nHeight > 0 ? pAllocator->allocateImageBuffer(pImage, nWidth, nHeight, 8, 0) : E_INVALIDARG;
  m_hrLastResult = hr;
  if (!pImage) {
    dprintf("allocate production buffer fail, hr = 0x%x", static_cast<unsigned>(hr));
    return E_FAIL;
  }
  BufferLock lock(pImage);
  ResultRecords r = MakeRecords(pImage, lock);
  const int nKind = pImage->GetAllocateType();
  {
    PyAutoUnlock unlock;
    // A chunk buffer is filled through its table of rows, and other kinds through one data pointer
    // and a stride.
    if (nKind == BUFFER_ALLOCATE_TYPE_CHUNK) {
      dprintf("get production chunk result");
      hr = m_pMultiFrameHDR->GetMultiFrameHDRProductionChunk(r.chunk);
    } else {
      dprintf("get production result");
      hr = m_pMultiFrameHDR->GetMultiFrameHDRProductionResult(r.image);
    }
  }
  m_hrLastResult = hr;
  if (hr < 0) {
    dprintf("get production buffer fail, buffer Type(%d), hr = 0x%x ", nKind, static_cast<unsigned>(hr));
    // Unlocked before the release, because this may be the last reference and the lock still
    // refers to the buffer.
    lock.Unlock();
    pImage->Release();
    return E_FAIL;
  }
  AttachProfile(pImage);
  lock.Unlock();
  // The tool takes over the allocation's reference, and only once the picture is filled, profiled
  // and unlocked, so a failed production does not leave a half-written one here.
  m_pProductionImage = pImage;
  return hr;
}

// Called by the engine with a frame index; 1 means that the size was given. On 0 the width and
// height are left untouched.
int MHDR::GetMultiFrameHDRImageSize(void* pContext, int nIndex, int& nWidth, int& nHeight) {
  auto* pMHDR = static_cast<MHDR*>(pContext);
  if (!pMHDR) return 0;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return 0;
  PyObject* pReply = pMHDR->m_pSizeCallback->CallBackAsObject("i", nIndex);
  int w = 0, h = 0;
  // The answer must be a tuple of exactly two ints: (6000, 4000) is taken, while a list, a single
  // number or a tuple of three gives 0.
  const bool bPair = pReply && PyTuple_Check(pReply) && PyArg_ParseTuple(pReply, "ii", &w, &h);
  // A failed callable or parse must not leave its Python error behind on a thread that returns
  // into the engine.
  PyErr_Clear();
  Py_XDECREF(pReply);
  if (!bPair) return 0;
  nWidth = w, nHeight = h;
  dprintf("get #%d size: (%d, %d)", nIndex, w, h);
  return 1;
}

int MHDR::LoadMultiFrameHDRImageBuffer(void* pContext, int nIndex, MultiFrameHDRImagePlanar& image) {
  auto* pMHDR = static_cast<MHDR*>(pContext);
  if (!pMHDR) return 0;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);  // the map is touched here and by the callable's answer, both under the interpreter lock
  if (!lock.Held()) return 0;
  // Published before the callable runs, because the callable answers by passing the same index to
  // SetMutiFrameHDRImageBuffer, which looks the record up here and fills its planes.
  pMHDR->m_mapBHDRImage[nIndex] = &image;
  PyObject* pReply = pMHDR->m_pBufferCallback->CallBackAsObject("i", nIndex);
  // Only the True object itself counts as success; an int 1 or another truthy answer is reported
  // to the engine as 0.
  const bool bTrue = pReply == Py_True;
  Py_XDECREF(pReply);
  // The record lives for this request only: one the callable left
  // unanswered is no longer there to be written.
  auto it = pMHDR->m_mapBHDRImage.find(nIndex);
  // The entry is normally gone already, taken out by the answer. The pointer is compared so that a
  // record stored under the same index by another request is not removed.
  if (it != pMHDR->m_mapBHDRImage.end() && it->second == &image) pMHDR->m_mapBHDRImage.erase(it);
  return bTrue ? 1 : 0;
}

// Takes neither the gate nor the tool lock: it is meant to be called from inside the buffer
// callable, while the worker holds the tool lock for its whole action. Waiting for that lock from
// another engine thread would stall the merge.
HRESULT MHDR::SetMutiFrameHDRImageBuffer(CQELImageBuffer* pImageBuffer, int nIndex, float fExposureTime,
                                         float fNumber, int nIsoSpeed) {
  FunctionTrace trace("MHDR::SetMutiFrameHDRImageBuffer(CQELImageBuffer *, int, float, float, int)");
  if (!pImageBuffer || !m_pMultiFrameHDR) {
    VxPrintNullPointer(!pImageBuffer ? "pImageBuffer" : "m_pMultiFrameHDR");
    return E_POINTER;
  }
  auto it = m_mapBHDRImage.find(nIndex);
  if (it == m_mapBHDRImage.end()) {
    dprintf("Can not find the MHDRImage by index(%d)", nIndex);
    return E_INVALIDARG;
  }
  MultiFrameHDRImagePlanar* pImage = it->second;
  // Removed before the checks, so each request can be answered once, even by a buffer that is then
  // refused. A second answer for the index gets E_INVALIDARG.
  m_mapBHDRImage.erase(it);
  // The planes hold the size the engine asked for; a larger buffer would
  // be written past them.
  if (!pImage || static_cast<int64_t>(pImageBuffer->GetWidth()) != pImage->width ||
      static_cast<int64_t>(pImageBuffer->GetHeight()) != pImage->height) {
    dprintf("frame #%d size mismatch", nIndex);
    return E_INVALIDARG;
  }
  const HRESULT hr = m_fnBufferToPlanar(pImageBuffer, pImage->plane, pImage->stride);
  if (hr < 0) {
    VxPrintFailedCall("m_fnBufferToPlanar(pImageBuffer, pImage->p_buffer, pImage->stride)", hr);
    return hr;
  }
  pImage->exposureTime = fExposureTime;
  pImage->fNumber = fNumber;
  pImage->isoSpeed = nIsoSpeed;
  dprintf("set #%d buffer with expoture(%f), f number(%f), iso speed(%d)", nIndex, fExposureTime, fNumber, nIsoSpeed);
  return S_OK;
}

// Splits 16-bit pixels into the engine's three planes. `nStride` is the distance in bytes between
// rows within a plane, and the caller has already matched the buffer's size to the planes.
HRESULT MHDR::m_fnBufferToPlanar(CQELImageBuffer* pImageBuffer, uint8_t** ppPlanes, int32_t nStride) {
  if (!pImageBuffer || !ppPlanes || !ppPlanes[0] || !ppPlanes[1] || !ppPlanes[2]) {
    dprintf("Buffer to Planar pointer error");
    return E_POINTER;
  }
  BufferLock lock(pImageBuffer);
  BYTE** ppRows = nullptr;
  pImageBuffer->GetStrideTable(ppRows);
  const uint nBytesPerPixel = pImageBuffer->GetBytesPerPixel();
  if (nBytesPerPixel != 6 && nBytesPerPixel != 8) {
    dprintf("unsupported BPP %d", nBytesPerPixel);
    return E_FAIL;
  }
  // A buffer without pixels would be read through null.
  if (!lock.Data() && lock.Height()) return E_POINTER;
  // Computed in 64 bits, so that the row offsets below do not overflow on large pictures. Without
  // a row table the rows are taken as packed: 6000 pixels of 6 bytes make 36,000 bytes, and row 2
  // starts at byte 72,000.
  const int64_t nRowBytes = int64_t(lock.Width()) * nBytesPerPixel;
  const int64_t nWidth = lock.Width();
  for (int64_t r = 0; r < lock.Height(); ++r) {
    const uint8_t* pRow = ppRows ? ppRows[r] : lock.Data() + r * nRowBytes;
    // One pass over the row, each pixel's three samples to their planes.
    uint8_t* pBlue = ppPlanes[0] + r * nStride;
    uint8_t* pGreen = ppPlanes[1] + r * nStride;
    uint8_t* pRed = ppPlanes[2] + r * nStride;
    if (nBytesPerPixel == 6)
      SplitRow<6>(pRow, pBlue, pGreen, pRed, nWidth);
    else
      SplitRow<8>(pRow, pBlue, pGreen, pRed, nWidth);
  }
  return S_OK;
}

HRESULT MHDR::SetMutiFrameHDRImageSetting(PyObject* pDictSetting) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("MHDR::SetMutiFrameHDRImageSetting(PyObject *)");
  if (!pDictSetting || !m_pMultiFrameHDR) {
    VxPrintNullPointer(!pDictSetting ? "pDictSetting" : "m_pMultiFrameHDR");
    return E_POINTER;
  }
  // Waits for a running action to end, so the setting does not change in the middle of a merge.
  auto guard = m_fnLockTool();
  MultiFrameHDRSetting setting;
  m_fnApplySetting(pDictSetting, setting);
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->SetMultiFrameHDRSetting(setting);
  }
  if (hr < 0) {
    VxPrintFailedCall("m_pMultiFrameHDR->SetMultiFrameHDRSetting(setting)", hr);
    return hr;
  }
  return S_OK;
}

PyObject* MHDR::GetMutiFrameHDRSuggestedSetting() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionTrace trace("MHDR::GetMutiFrameHDRSuggestedSetting");
  if (!m_pMultiFrameHDR) return nullptr;
  MultiFrameHDRSetting setting;
  HRESULT hr;
  {
    auto guard = m_fnLockTool();
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->GetMultiFrameHDRSuggestedSetting(setting);
  }
  if (hr < 0) {
    dprintf("get suggested setting fail, hr= 0x%x", static_cast<unsigned>(hr));
    return nullptr;
  }
  const int32_t* d = setting.detail;
  // The keys are those ReadSettingDict reads, so a script can alter this dictionary and pass it
  // back. The two switches come out as ints 0 or 1, not as bools.
  return Py_BuildValue("{s:b, s:b, s:i, s:(iiii)}", "BHDRAlignment", setting.enableAlignment ? 1 : 0, "BHDRGhostMode",
                       setting.enableGhostMode ? 1 : 0, "BHDRMasterIndex", setting.masterIndex, "BHDRDetailSetting", d[0],
                       d[1], d[2], d[3]);
}

PyObject* MHDR::GetMutiFrameHDRValidImage() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionTrace trace("MHDR::GetMutiFrameHDRValidImage");
  if (!m_pMultiFrameHDR) return nullptr;
  auto guard = m_fnLockTool();
  // Read under the tool lock, after any preparing action has ended, so that a count the engine
  // refused already shows as 0.
  const int32_t nFrames = m_nMHDRImageNumber;
  if (nFrames <= 0) {
    dprintf("m_nMHDRImageNumber <= 0");
    return nullptr;
  }
  // The flags start out false, so a frame the engine does not mark is reported as 0. The
  // non-throwing form turns a failed allocation into the null tested below.
  std::unique_ptr<bool[]> pValid(new (std::nothrow) bool[nFrames]());
  if (!pValid) {
    dprintf("out of memory(pValid) %d", nFrames);
    return nullptr;
  }
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->QueryMultiFrameHDRValidImage(pValid.get());
  }
  guard.unlock();
  if (hr < 0) {
    dprintf("get valid image fail, hr = 0x%x", static_cast<unsigned>(hr));
    return nullptr;
  }
  PyObject* pList = PyList_New(nFrames);
  // PyList_SET_ITEM takes over the new int's reference, so nothing is given back here. If the list
  // could not be made, the loop is skipped and null is returned.
  for (int32_t i = 0; pList && i < nFrames; ++i) PyList_SET_ITEM(pList, i, PyLong_FromLong(pValid[i] ? 1 : 0));
  return pList;
}

PyObject* MHDR::GetMutiFrameHDRPreviewSize() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionTrace trace("MHDR::GetMutiFrameHDRPreviewSize");
  if (!m_pMultiFrameHDR) return nullptr;
  // State 1 starts no worker. It shows up as the third value of QueryMutiFrameHDRProgress.
  m_nActionState = 1;
  return m_fnSizeTuple(&IMultiFrameHdr::GetMultiFrameHDRPreviewSize, "get preview image size fail, hr = 0x%x");
}

PyObject* MHDR::GetMutiFrameHDRProductionSize() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionTrace trace("MHDR::GetMutiFrameHDRProductionSize");
  if (!m_pMultiFrameHDR) return nullptr;
  return m_fnSizeTuple(&IMultiFrameHdr::GetMultiFrameHDRProductionSize, "get production image size fail, hr = 0x%x");
}

// `pfnSize` picks the engine's preview or production query, and `szFailure` is a format line that
// takes the failed result.
PyObject* MHDR::m_fnSizeTuple(HRESULT (IMultiFrameHdr::*pfnSize)(int32_t&, int32_t&), const char* szFailure) {
  int32_t nWidth = 0, nHeight = 0;
  HRESULT hr;
  {
    auto guard = m_fnLockTool();
    PyAutoUnlock unlock;
    hr = (m_pMultiFrameHDR->*pfnSize)(nWidth, nHeight);
  }
  if (hr < 0) {
    dprintf(szFailure, static_cast<unsigned>(hr));
    return nullptr;
  }
  return Py_BuildValue("(ii)", nWidth, nHeight);
}

// Renders on the calling thread, not the worker, and keeps the tool lock from the size query to
// the finished picture, so that no other action changes the engine's size or setting in between.
// The caller receives the one reference to the new buffer.
CQELImageBuffer* MHDR::GetMutiFrameHDRPreviewImage(PyObject* pDictSetting) {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionTrace trace("MHDR::GetMutiFrameHDRPreviewImage(PyObject *)");
  IBufferAllocator* pAllocator = GetBufferAllocator();
  if (!m_pMultiFrameHDR || !pAllocator) return nullptr;
  auto guard = m_fnLockTool();
  int32_t nWidth = 0, nHeight = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->GetMultiFrameHDRPreviewSize(nWidth, nHeight);
  }
  if (hr < 0) {
    dprintf("get preview size fail, hr = 0x%x", static_cast<unsigned>(hr));
    return nullptr;
  }
  BufferRef<CQELImageBuffer> image;
  hr = nWidth > 0 && nHeight > 0 ? pAllocator->allocateImageBuffer(image.Out(), nWidth, nHeight, 8, 0) : E_INVALIDARG;
  if (!image) {
    dprintf("allocate preview buffer fail, hr = 0x%x", static_cast<unsigned>(hr));
    return nullptr;
  }
  MultiFrameHDRSetting setting;
  m_fnApplySetting(pDictSetting, setting);
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->SetMultiFrameHDRSetting(setting);
  }
  if (hr < 0) {
    dprintf("set MHDR setting fail, hr = 0x%x", static_cast<unsigned>(hr));
    return nullptr;
  }
  // Declared after `image`, so on a failed return the lock goes first and the buffer reference
  // after it.
  BufferLock lock(image.Get());
  ResultRecords r = MakeRecords(image.Get(), lock);
  const int nKind = image->GetAllocateType();
  {
    PyAutoUnlock unlock;
    if (nKind == BUFFER_ALLOCATE_TYPE_CHUNK) {
      dprintf("get MHDR preview chunk result");
      hr = m_pMultiFrameHDR->GetMultiFrameHDRPreviewChunk(r.chunk);
    } else {
      dprintf("get MHDR preview result");
      hr = m_pMultiFrameHDR->GetMultiFrameHDRPreviewResult(r.image);
    }
  }
  if (hr < 0) {
    dprintf("get preview buffer fail, buffer type(%d), hr = 0x%x ", nKind, static_cast<unsigned>(hr));
    return nullptr;
  }
  AttachProfile(image.Get());
  lock.Unlock();
  return image.Detach();
}

CQELImageBuffer* MHDR::GetMutiFrameHDRProductionImage() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionTrace trace("MHDR::GetMutiFrameHDRProductionImage");
  auto guard = m_fnLockTool();
  if (!m_pProductionImage) return nullptr;
  // The caller gets a reference of its own, so the picture outlives a later cancel or a new
  // production, both of which drop the tool's reference.
  m_pProductionImage->AddRef();
  return m_pProductionImage;
}

HRESULT MHDR::CancelMutiFrameHDR() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("MHDR::CancelMutiFrameHDR");
  if (!m_pMultiFrameHDR) {
    VxPrintNullPointer("m_pMultiFrameHDR");
    return E_POINTER;
  }
  {
    PyAutoUnlock unlock;
    // Called without the tool lock: the worker holds that lock until its action ends, so waiting
    // for it first would sit through the very merge to be stopped.
    const HRESULT hr = m_pMultiFrameHDR->CancelMultiFrameHDRProcess();
    if (hr < 0) {
      VxPrintFailedCall("m_pMultiFrameHDR->CancelMultiFrameHDRProcess()", hr);
      return hr;
    }
  }
  // Once the worker is gone, no production can store a picture after the release below. A picture
  // completed before the cancel is dropped as well.
  m_Worker.Join();
  auto guard = m_fnLockTool();
  if (m_pProductionImage) m_pProductionImage->Release();
  m_pProductionImage = nullptr;
  return S_OK;
}

// Takes no tool lock, so it can be polled while the worker holds it. The tuple is result, progress
// and action state: a production at 40 with no error so far gives the script's form of S_OK, then
// 40 and 2. A progress of -1 means that it could not be read.
PyObject* MHDR::QueryMutiFrameHDRProgress() {
  EDITTOOL_ONE_CALL(m_Gate, Py_BuildValue("(iii)", E_FAIL, -1, m_nActionState.load()));
  FunctionTrace trace("MHDR::QueryMutiFrameHDRProgress");
  if (!m_pMultiFrameHDR) return nullptr;
  int32_t nProgress = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->QueryMultiFrameHDRProgress(nProgress);
  }
  if (hr < 0) {
    dprintf("query MHDR progress fail!!!");
    return Py_BuildValue("(iii)", hr, -1, m_nActionState.load());
  }
  return Py_BuildValue("(iii)", ProgressResult(m_hrLastResult), nProgress, m_nActionState.load());
}

HRESULT MHDR::ReleaseMutiFrameHDR() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionTrace trace("MHDR::ReleaseMutiFrameHDR");
  if (!m_pMultiFrameHDR) {
    VxPrintNullPointer("m_pMultiFrameHDR");
    return E_POINTER;
  }
  HRESULT hr = CancelMutiFrameHDR();
  // A failed cancel is only logged. `hr` is then overwritten, so the caller gets the result of
  // releasing the engine's buffers.
  if (hr < 0) VxPrintFailedCall("CancelMutiFrameHDR()", hr);
  m_mapBHDRImage.clear();
  {
    auto guard = m_fnLockTool();
    PyAutoUnlock unlock;
    hr = m_pMultiFrameHDR->ReleaseMultiFrameHDRBuffers();
  }
  if (hr < 0) dprintf("MHDR release fail %d", hr);
  // The interface is given up even if the buffers' release failed. InitMutiFrameHDR has to run
  // again before the tool can be used.
  m_fnFreeMHDR();
  return hr;
}

bool MHDR::OnToolWorker() const { return m_Worker.OnWorker(); }

HRESULT MHDR::m_fnFreeMHDR() {
  if (m_pMultiFrameHDR) m_pMultiFrameHDR->Release();
  m_pMultiFrameHDR = nullptr;
  return S_OK;
}

// Both holders stay the tool's own and are deleted in its destructor, so callers must not keep
// these pointers beyond the tool's life.
PyCallback* MHDR::GetMutiFrameHDRImageSizeCallback() { return m_pSizeCallback; }
PyCallback* MHDR::GetMutiFrameHDRImageBufferCallback() { return m_pBufferCallback; }
