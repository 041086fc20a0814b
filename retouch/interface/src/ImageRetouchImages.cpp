// The image and task calls of the retouch core object: registering images
// and output buffers, their task lists, runs, cancels, performance data,
// detections and queries.
#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "retouch/interface/ImageRetouch.h"
#include "retouch/pipeline/PictureBlocks.h"
#include "retouch/effect/face/SpotRemove.h"
#include "retouch/tasks/RenderTimings.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/tasks/FaceBeautify.h"

namespace {

// These macros use lImageID and lBufferID by name, so a method that logs with them must have
// parameters with those names. The identifiers are cast to int to match %d, which cuts larger
// values in the log only.
#define VX_ENTRY_IDS(phase) \
  DebugMsg("INTERFACE: %s%s id: (%d) buffer: (%d)", __func__, phase, static_cast<int>(lImageID), \
           static_cast<int>(lBufferID))
#define VX_ENTRY_ID(phase) DebugMsg("INTERFACE: %s%s id: (%d)", __PRETTY_FUNCTION__, phase, static_cast<int>(lImageID))
#define VX_ENTRY(phase) DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, phase)

// Negative results are logged with the call's text and passed on; every
// success becomes S_OK.
#define VX_FORWARD(call)                                                                     \
  do {                                                                                       \
    const HRESULT hr_ = (call);                                                              \
    if (hr_ < 0) {                                                                           \
      DebugMsg("[Assert] " #call " , Error! hr=%x", static_cast<unsigned>(hr_));             \
      return hr_;                                                                            \
    }                                                                                        \
  } while (0)

// Arms the performance centre for one timed call while recording is on.
class PerfScope {
 public:
  // The switch is read once and remembered. Another object may turn recording off during the call,
  // and the destructor must still disarm what was armed here.
  PerfScope(long lImageID, long lBufferID) : m_bOn(RetouchModuleInfo::s_bEnablePerf) {
    if (m_bOn) g_PerformanceCenterPtr->Arm(lImageID, lBufferID);
  }
  ~PerfScope() {
    if (m_bOn) g_PerformanceCenterPtr->Disarm();
  }
  // A copy would disarm the centre a second time, and too early.
  PerfScope(const PerfScope&) = delete;
  PerfScope& operator=(const PerfScope&) = delete;

 private:
  bool m_bOn;
};

}  // namespace

// The shared pointer is copied under the table lock, so the image stays alive for the caller even
// if ReleaseImage removes it right afterwards. An unknown identifier gives null.
CImageRetouch::MasterImagePtr CImageRetouch::m_fnFindImage(long lImageID) {
  std::lock_guard<std::mutex> lock(m_mutexTable);
  auto found = m_mapImage.find(lImageID);
  return found == m_mapImage.end() ? nullptr : found->second;
}

// Also hands back the master image, so that the caller can keep it alive next to the buffer and
// can tell an unknown image from an unknown buffer: pMaster is null only in the first case.
std::shared_ptr<CImage> CImageRetouch::m_fnFindBuffer(long lImageID, long lBufferID, MasterImagePtr& pMaster) {
  pMaster = m_fnFindImage(lImageID);
  return pMaster ? pMaster->GetImage(lBufferID) : nullptr;
}

// The returned reference holds both the buffer and its master image for as long as the caller
// keeps it. Only a missing buffer of a known image is logged, and a null pszCall silences that
// too.
CImageRetouch::BufferRef CImageRetouch::m_fnBufferFor(const char* pszCall, long lImageID, long lBufferID) {
  BufferRef ref;
  ref.pImage = m_fnFindBuffer(lImageID, lBufferID, ref.pMaster);
  if (ref.pMaster && !ref.pImage && pszCall)
    DebugMsg("%s ID: (%d) Buffer ID: (%d) fail..", pszCall, static_cast<int>(lImageID), static_cast<int>(lBufferID));
  return ref;
}

// ---- images and output buffers ----

template <typename Buffer>
HRESULT CImageRetouch::m_fnSetImage(long lImageID, const Buffer* pBuffer, ImageSetting setting, bool bChunk) {
  // The test for a used identifier and the insertion lock the table separately. The instance lock
  // spans both, so two calls with the same identifier cannot both pass the test.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  // An identifier in use is refused and the existing image stays as it is; the caller has to
  // release it first.
  if (m_fnFindImage(lImageID)) return E_INVALIDARG;
  MasterImagePtr pMaster(new (std::nothrow) CMasterImage());
  if (!pMaster) {
    DebugMsg("Cannot create CImage structure, Ran out of memory !!!");
    return E_OUTOFMEMORY;
  }
  m_fnRegisterThread();
  {
    std::lock_guard<std::mutex> lock(m_mutexTable);
    // The image is entered before it is initialised, so calls that do not take the instance lock
    // can already find it. Every failure after this point must remove the entry again.
    m_mapImage[lImageID] = pMaster;
  }
  ImageProperty property;
  property.bBufferChunk = bChunk;
  property.bFGEEffectData = false;
  // The branch is chosen by type at compile time, and the other one is not compiled at all for
  // this Buffer. The bChunk argument must agree with the type, as both callers see to.
  if constexpr (std::is_same<Buffer, tagBufferDataChunk>::value) {
    property.bufferDataChunk = *pBuffer;
  } else {
    property.bufferData = *pBuffer;
  }
  // The image works with this object's own handlers, so it must not be used after the object is
  // gone; the destructor empties the table before the handler is released.
  property.pEffectHandler = &m_EffectHandler;
  property.pImageAnalyzer = &m_ImageAnalyzer;
  property.lImageID = lImageID;
  // A snapshot for the start. Later changes reach the image through m_fnConfigImages, and since
  // ConfigProperty needs the instance lock, none can slip in between this copy and Initialize.
  property.retouchSetting = GetSetting();
  property.b360Mode = Is360Mode();
  property.fScale = setting.fScale;
  DebugMsg("Set image scale ratio, fscale = %+.6f", static_cast<double>(setting.fScale));
  const HRESULT hr = pMaster->Initialize(property);
  if (hr < 0) {
    // An image that could not be set up is not kept: the identifier stays
    // free, so the caller can set it again.
    DebugMsg("[Assert] pMasterImage->Initialize(imageProperty) , Error! hr=%x", static_cast<unsigned>(hr));
    std::lock_guard<std::mutex> lock(m_mutexTable);
    // The local pMaster still owns the image, so it is destroyed after the table lock has been
    // released.
    m_mapImage.erase(lImageID);
    return hr;
  }
  return S_OK;
}

// The end line is logged only on success, so an entry line without an end line in the log points
// to a refused or failed call.
HRESULT CImageRetouch::SetImage(long lImageID, tagBufferData* pBufferData, ImageSetting setting) {
  VX_ENTRY_ID("() entry");
  _ChkPtrRtn_(pBufferData);
  const HRESULT hr = m_fnSetImage(lImageID, pBufferData, setting, false);
  if (hr == S_OK) VX_ENTRY_ID("() end");
  return hr;
}

// Differs from SetImage only in the buffer type and the chunk flag; locking, duplicates and
// failures are handled in the same shared method.
HRESULT CImageRetouch::SetImageChunk(long lImageID, tagBufferDataChunk* ppBufferData, ImageSetting setting) {
  VX_ENTRY_ID("() entry");
  _ChkPtrRtn_(ppBufferData);
  const HRESULT hr = m_fnSetImage(lImageID, ppBufferData, setting, true);
  if (hr == S_OK) VX_ENTRY_ID("() end");
  return hr;
}

// Serves both public forms. The type of Buffer decides at compile time which registration of the
// master image is called.
template <typename Buffer>
HRESULT CImageRetouch::m_fnRegisterImageRatio(long lImageID, long lBufferID, float fRatio, Buffer& ratioBuffer,
                                              bool bChunk) {
  m_fnRegisterThread();
  MasterImagePtr pMasterImage = m_fnFindImage(lImageID);
  if (!pMasterImage) {
    DebugMsg("RegisterImageRatio image fail, cannot find image (%d)!", static_cast<int>(lImageID));
    return E_INVALIDARG;
  }
  // Taken after the lookup, so the call may wait here for a running render. The shared pointer
  // keeps the image alive meanwhile, even if it is taken out of the table.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  if constexpr (std::is_same<Buffer, tagBufferDataChunk>::value) {
    tagBufferDataChunk& ratioBufferChunk = ratioBuffer;
    // VX_FORWARD turns the expression into log text, so the names and the spacing written here
    // appear in the message. As the text becomes part of a format string, the expression must not
    // contain a percent sign.
    VX_FORWARD(pMasterImage->RegisterRatioChunk( lBufferID, fRatio, ratioBufferChunk ));
  } else {
    VX_FORWARD(pMasterImage->RegisterRatio( lBufferID, fRatio, ratioBuffer ));
  }
  return S_OK;
}

HRESULT CImageRetouch::RegisterImageRatio(long lImageID, long lBufferID, float fRatio, tagBufferData& ratioBuffer) {
  VX_ENTRY_IDS("() entry");
  const HRESULT hr = m_fnRegisterImageRatio(lImageID, lBufferID, fRatio, ratioBuffer, false);
  if (hr == S_OK) VX_ENTRY_IDS("() end");
  return hr;
}

HRESULT CImageRetouch::RegisterImageRatioChunk(long lImageID, long lBufferID, float fRatio,
                                               tagBufferDataChunk& ratioBufferChunk) {
  VX_ENTRY_IDS("() entry");
  const HRESULT hr = m_fnRegisterImageRatio(lImageID, lBufferID, fRatio, ratioBufferChunk, true);
  if (hr == S_OK) VX_ENTRY_IDS("() end");
  return hr;
}

HRESULT CImageRetouch::UnregisterImageRatio(long lImageID, long lBufferID) {
  VX_ENTRY_IDS("() entry");
  MasterImagePtr pMasterImage = m_fnFindImage(lImageID);
  if (!pMasterImage) {
    DebugMsg("UnregisterImageRatio image fail, cannot find image (%d)!", static_cast<int>(lImageID));
    return E_INVALIDARG;
  }
  {
    // Waits for a running render, which may be using the buffer that is about to go.
    std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
    VX_FORWARD(pMasterImage->UnregisterRatio( lBufferID ));
  }
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::ReleaseImage(long lImageID) {
  VX_ENTRY_ID("() entry");
  MasterImagePtr pMaster;
  {
    // The instance lock comes before the table lock. Keep this order wherever both are needed, as
    // the opposite order could deadlock with this call.
    std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
    std::lock_guard<std::mutex> lock(m_mutexTable);
    auto found = m_mapImage.find(lImageID);
    if (found == m_mapImage.end()) {
      DebugMsg("Release image fail, cannot find image (0x%.8x)!", static_cast<unsigned>(lImageID));
      return E_INVALIDARG;
    }
    // Ownership moves to the local pointer, so erasing the entry does not destroy the image while
    // the two locks are held.
    pMaster = std::move(found->second);
    m_mapImage.erase(found);
  }
  // The image goes with its last user: an unlocked call that still holds it
  // finishes first.
  pMaster.reset();
  VX_ENTRY_ID("() end");
  return S_OK;
}

HRESULT CImageRetouch::ReleaseAllImage() {
  VX_ENTRY("() entry");
  std::map<long, MasterImagePtr> images;
  {
    std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
    std::lock_guard<std::mutex> lock(m_mutexTable);
    // One swap empties the table, so other threads see either all images or none. The images are
    // destroyed after both locks are released, and an empty table is no error.
    images.swap(m_mapImage);
  }
  images.clear();
  VX_ENTRY("() end");
  return S_OK;
}

// ---- task lists ----

HRESULT CImageRetouch::Image_PushTask(long lImageID, long lBufferID, tagTaskInfo& taskInfo) {
  VX_ENTRY_IDS("() entry");
  // The reference keeps the image and its buffer alive to the end of the call. The instance lock
  // is not taken here, so queuing does not wait for a render.
  const BufferRef pImage = m_fnBufferFor("Image_PushTask", lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  TaskInfoList vecPtrTaskInfos, vecPtrInfoTasks;
  // A record no version knows queues nothing and is not an error; a known
  // one whose classes are not built is refused, so that the caller sees the
  // adjustment was not applied.
  const HRESULT hrFilter = m_fnSourceFilter(taskInfo, vecPtrTaskInfos, vecPtrInfoTasks);
  if (hrFilter == E_NOTIMPL) {
    DebugMsg("[Assert] m_fnSourceFilter(taskInfo, vecPtrTaskInfos, vecPtrInfoTasks) , Error! hr=%x",
             static_cast<unsigned>(hrFilter));
    return hrFilter;
  }
  // One record may become several tasks. Each is scaled for this buffer before it is queued, and a
  // failure part way returns with the earlier tasks already in the list.
  for (size_t i = 0; i < vecPtrTaskInfos.size(); ++i) {
    VX_FORWARD(pImage->ScaleTaskInfo(vecPtrTaskInfos[i]));
    VX_FORWARD(pImage->PushTask(vecPtrTaskInfos[i]));
  }
  VX_FORWARD(pImage->PushInfoTasks(vecPtrInfoTasks));
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_PopTask(long lImageID, long lBufferID, tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  const BufferRef pImage = m_fnBufferFor("Image_PopTask", lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo;
  VX_FORWARD(pImage->PopTask(ptrTaskInfo));
  // An empty list hands out nothing: the record stays as it was, and the
  // call says that no task was taken.
  if (!ptrTaskInfo) return S_FALSE;
  // The task has left the list by now, so if this conversion fails it is not put back.
  VX_FORWARD(ptrTaskInfo->GetTrTaskInfo(taskInfo));
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_EraseTask(long lImageID, long lBufferID, unsigned int beginIndex, unsigned int endIndex) {
  VX_ENTRY("() entry");
  const BufferRef pImage = m_fnBufferFor("Image_EraseTask", lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  // Both indexes are passed on unchanged; the image decides what range it accepts, and a refusal
  // comes back as its negative result.
  VX_FORWARD(pImage->EraseTask(beginIndex, endIndex));
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_ClearTask(long lImageID, long lBufferID) {
  VX_ENTRY_IDS("() entry");
  const BufferRef pImage = m_fnBufferFor("Image_ClearTask", lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  VX_FORWARD(pImage->ClearTask());
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_GetTask(long lImageID, long lBufferID, unsigned int index, tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  const BufferRef pImage = m_fnBufferFor("Image_GetTask", lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo;
  VX_FORWARD(pImage->GetTask(index, ptrTaskInfo));
  // Unlike Image_PopTask, where an empty list is an ordinary S_FALSE, a missing task at a given
  // index counts as a failure here.
  if (!ptrTaskInfo) return E_FAIL;
  VX_FORWARD(ptrTaskInfo->GetTrTaskInfo(taskInfo));
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_AddEffectInfo(long lImageID, long lBufferID, tagEffectInfo& effectInfo) {
  VX_ENTRY_IDS("() entry");
  const BufferRef pImage = m_fnBufferFor("Image_AddEffectInfo", lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  // This form works on the buffer object directly, while the forms that take mask records go
  // through the master image.
  VX_FORWARD(pImage->AddEffectInfo( effectInfo ));
  VX_ENTRY_IDS("() end");
  return S_OK;
}

// The image-level mask calls: the master image finds the buffer itself and
// passes its answer on (E_NOTIMPL for the warp and mesh records, whose
// container it does not hold yet).
HRESULT CImageRetouch::Image_AddEffectInfo(long lImageID, long lBufferID, BaseMaskInfo* pMaskInfo) {
  VX_ENTRY_IDS("() entry");
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) return E_INVALIDARG;
  // The master image receives the buffer identifier itself, so an unknown buffer is answered by it
  // and not logged here.
  const HRESULT hr = pMaster->AddEffectInfo(lBufferID, pMaskInfo);
  if (hr < 0) {
    DebugMsg("[Assert] iter->second->AddEffectInfo( lBufferID, pMaskInfo ) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_ClearEffectInfo(long lImageID, long lBufferID, BaseMaskClearInfo* pMaskClearInfo) {
  VX_ENTRY_IDS("() entry");
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) return E_INVALIDARG;
  // Only negative results are returned as they are; any success code of the master image becomes
  // S_OK.
  const HRESULT hr = pMaster->ClearEffectInfo(lBufferID, pMaskClearInfo);
  if (hr < 0) {
    DebugMsg("[Assert] iter->second->ClearEffectInfo( lBufferID, pMaskClearInfo ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_ClearEffectInfo(long lImageID, long lBufferID, _FUNCTION_ID effectID, void* pParam) {
  VX_ENTRY_IDS("() entry");
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) return E_INVALIDARG;
  // The meaning of pParam depends on effectID, so it is handed on without being looked at.
  const HRESULT hr = pMaster->ClearEffectInfo(lBufferID, effectID, pParam);
  if (hr < 0) {
    DebugMsg("[Assert] iter->second->ClearEffectInfo( lBufferID, effectID, pParam ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_ClearAllEffectInfo(long lImageID, long lBufferID) {
  VX_ENTRY_IDS("() entry");
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) return E_INVALIDARG;
  // Clears for one buffer only; the other buffers of the image are not named in the call.
  const HRESULT hr = pMaster->ClearAllEffectInfo(lBufferID);
  if (hr < 0) {
    DebugMsg("[Assert] iter->second->ClearAllEffectInfo( lBufferID ) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::ReleaseLensBlurBuffers(long lImageID, long lBufferID) {
  VX_ENTRY_IDS("() entry");
  // The null name means that a missing buffer is reported only by the result and leaves no line of
  // its own in the log.
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  const HRESULT hr = pImage->ReleaseLensBlurBuffers();
  if (hr < 0) {
    DebugMsg("[Assert] pImage->ReleaseLensBlurBuffers() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  VX_ENTRY_IDS("() end");
  return S_OK;
}

// ---- runs ----

HRESULT CImageRetouch::Image_StartRunAllTask(long lImageID, long lBufferID) {
  VX_ENTRY_IDS("() entry");
  // Tested first, so that an unknown image is refused before the holders are touched.
  if (!m_fnFindImage(lImageID)) return E_INVALIDARG;
  m_fnRegisterThread();
  const BufferRef pImage = m_fnBufferFor("Image_StartRunAllTask", lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  {
    // Waits until a running render of this object has ended, so a new run is not prepared under
    // the old one.
    std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
    VX_FORWARD(pImage->StartRunAllTask());
    if (RetouchModuleInfo::s_bEnablePerf) {
      // CleanEffectPerfData takes no identifiers. The scope arms the centre with this image and
      // buffer for the length of that call.
      PerfScope perf(lImageID, lBufferID);
      g_PerformanceCenterPtr->CleanEffectPerfData();
    }
  }
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::Image_RunAllTask(long lImageID, long lBufferID, tagROI roi) {
  VX_ENTRY_IDS("() entry");
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) return E_INVALIDARG;
  HRESULT hr;
  {
    // Held for the whole render. Calls that need the same lock, such as settings, releases and
    // most detections, therefore wait until it has finished.
    std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
    PerfScope perf(lImageID, lBufferID);
    hr = pMaster->RunAllTask(lBufferID, roi);
  }
  if (hr < 0) DebugMsg("[Assert] hr , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  VX_ENTRY_IDS("() end");
  // The result is passed on unchanged, so success codes other than S_OK reach the caller too. The
  // end line is written even after a failure.
  return hr;
}

HRESULT CImageRetouch::Image_CancelRunAllTask(long lImageID, long lBufferID) {
  VX_ENTRY_IDS("() entry");
  // No instance lock may be taken in this method: Image_RunAllTask holds it during the render, so
  // a cancel that waited for it would arrive only after the render it is meant to stop.
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) return E_INVALIDARG;
  _ChkHrRtnAs_(pMaster->CancelRunAllTask(lBufferID), "iter->second->CancelRunAllTask( lBufferID )");
  VX_ENTRY_IDS("() end");
  return S_OK;
}

HRESULT CImageRetouch::Query_PerformanceData(long lImageID, long lBufferID, unsigned int& nCount, _PERF* pRecords) {
  // With recording off nothing is written, not even nCount, and S_FALSE tells the caller so.
  if (!RetouchModuleInfo::s_bEnablePerf) return S_FALSE;
  // The caller asks twice: first with null records to learn the count, then with an array of that
  // size and the same count.
  if (!pRecords) {
    uint32_t count = 0;
    const HRESULT hr = g_PerformanceCenterPtr->QueryPerformanceDataSize(lImageID, lBufferID, count);
    nCount = count;
    return hr;
  }
  std::vector<_PERF> records;
  g_PerformanceCenterPtr->GetPerformanceData(lImageID, lBufferID, records);
  // The caller's room is the count it passes: records that came after its
  // size query are left out rather than written past its array.
  const size_t n = std::min<size_t>(records.size(), nCount);
  std::copy(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n), pRecords);
  return S_OK;
}

HRESULT CImageRetouch::ReleaseEffectResource() {
  // Renders and detections hold the instance lock while they use the
  // processors and effect objects: the release waits for those in flight.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  // The pointers are copied under the table lock and used after it is released, as in
  // m_fnConfigImages. The images stay registered and lose only their effects.
  std::vector<MasterImagePtr> images;
  {
    std::lock_guard<std::mutex> lock(m_mutexTable);
    for (auto& entry : m_mapImage) images.push_back(entry.second);
  }
  for (auto& image : images) image->ReleaseEffects();
  // Follows the images, so that they let go of their effects before the handler releases the
  // shared ones.
  m_EffectHandler.ReleaseEffects();
  // So is the memory a released picture left for the next one.
  picture_blocks::Release();
  return S_OK;
}

// ---- detections ----
// Each detection but the spot source runs under the instance lock, so it
// never overlaps a render or a release of the same object. With recording
// on, a successful detection leaves one timing record under its label.

namespace {

// Times one detection and keeps the performance centre armed for its length. The arming member is
// declared first, so it is set up before the clock starts and disarms on every way out, early
// returns included.
class DetectTimer {
 public:
  DetectTimer(long lImageID, long lBufferID)
      : m_perf(lImageID, lBufferID), m_start(std::chrono::steady_clock::now()) {}
  // Must be called before the timer goes out of scope, while the centre is still armed for this
  // image and buffer. Failed detections return without calling it and so leave no record.
  void Finish(const char* szLabel) {
    if (!RetouchModuleInfo::s_bEnablePerf) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    DebugMsg("%s: %f ", szLabel, seconds);
    g_PerformanceCenterPtr->PushPerformanceData(PERF_LEVEL_TASK_DETECTION, szLabel, seconds, true);
  }

 private:
  PerfScope m_perf;
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace

// Name is the public method and Member the method of the master image that does the work.
// AssertText is joined into a format string, so it must be a literal without percent signs.
#define VX_SINGLE_DETECTION(Name, Member, Label, AssertText)                          \
  HRESULT CImageRetouch::Name(long lImageID, long lBufferID, tagTaskInfo& resultTaskInfo) { \
    VX_ENTRY("() entry");                                                             \
    std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);                  \
    MasterImagePtr pMaster = m_fnFindImage(lImageID);                                 \
    if (!pMaster) return E_INVALIDARG;                                                \
    {                                                                                 \
      DetectTimer timer(lImageID, lBufferID);                                         \
      const HRESULT hr = pMaster->Member(lBufferID, resultTaskInfo);                  \
      if (hr < 0) {                                                                   \
        DebugMsg("[Assert] " AssertText " , Error! hr=%x", static_cast<unsigned>(hr)); \
        return hr;                                                                    \
      }                                                                               \
      timer.Finish(Label);                                                            \
    }                                                                                 \
    VX_ENTRY("() end");                                                               \
    return S_OK;                                                                      \
  }

// The two names are usually the same, but Detect_AutoWB is answered by Detect_ColorTemperature of
// the master image.
VX_SINGLE_DETECTION(Detect_AutoTone, Detect_AutoTone, "Detect Auto Tone",
                    "iter->second->Detect_AutoTone( lBufferID, resultTaskInfo )")
VX_SINGLE_DETECTION(Detect_AutoWB, Detect_ColorTemperature, "Detect Auto WB",
                    "iter->second->Detect_ColorTemperature(lBufferID, resultTaskInfo)")
VX_SINGLE_DETECTION(Detect_AutoDenoise, Detect_AutoDenoise, "Detect Auto Denoise",
                    "iter->second->Detect_AutoDenoise(lBufferID, resultTaskInfo)")
VX_SINGLE_DETECTION(Detect_AutoSaturation, Detect_AutoSaturation, "Detect Auto Saturation",
                    "iter->second->Detect_AutoSaturation( lBufferID, resultTaskInfo )")
VX_SINGLE_DETECTION(Detect_AutoDefringe, Detect_AutoDefringe, "Detect Auto Defringe",
                    "iter->second->Detect_AutoDefringe(lBufferID, resultTaskInfo)")

#undef VX_SINGLE_DETECTION

HRESULT CImageRetouch::Detect_AutoSettings(long lImageID, long lBufferID, tagTaskInfo& resultTaskInfo) {
  VX_ENTRY("() entry");
  // Held across all four detections, so no render or settings change comes between them and they
  // all judge the same state.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) return E_INVALIDARG;
  {
    DetectTimer timer(lImageID, lBufferID);
    // Each detected setting is pushed before the next detection, so tone
    // sees the detected white balance and saturation sees both.
    tagTaskInfo tmpTaskInfo;
    // One scratch record serves all steps. After each detection only the matching group is copied
    // out, so a failure part way leaves the groups found so far in resultTaskInfo.
    tmpTaskInfo.functionId = FUNCTION_DETECT_AUTO_DENOISE;
    _ChkHrRtnAs_(pMaster->Detect_AutoDenoise(lBufferID, tmpTaskInfo),
                 "iter->second->Detect_AutoDenoise(lBufferID, tmpTaskInfo)");
    resultTaskInfo.tagDeNoiseSetting = tmpTaskInfo.tagDeNoiseSetting;
    tmpTaskInfo.functionId = FUNCTION_DETECT_AUTO_WB;
    _ChkHrRtnAs_(pMaster->Detect_ColorTemperature(lBufferID, tmpTaskInfo),
                 "iter->second->Detect_ColorTemperature(lBufferID, tmpTaskInfo)");
    resultTaskInfo.tagWBSetting = tmpTaskInfo.tagWBSetting;
    // The detected values are already in the scratch record, so changing its function identifier
    // is enough to turn the detection result into a task that applies it.
    tmpTaskInfo.functionId = FUNCTION_SET_WB;
    // This task and the tone task below stay in the buffer's list after the call; nothing here
    // takes them out again.
    Image_PushTask(lImageID, lBufferID, tmpTaskInfo);
    tmpTaskInfo.functionId = FUNCTION_DETECT_AUTO_TONE;
    _ChkHrRtnAs_(pMaster->Detect_AutoTone(lBufferID, tmpTaskInfo),
                 "iter->second->Detect_AutoTone( lBufferID, tmpTaskInfo )");
    resultTaskInfo.tagToneSetting = tmpTaskInfo.tagToneSetting;
    tmpTaskInfo.functionId = FUNCTION_SET_TONE;
    Image_PushTask(lImageID, lBufferID, tmpTaskInfo);
    tmpTaskInfo.functionId = FUNCTION_DETECT_AUTO_SATURATION;
    // Runs last, with white balance and tone already queued. Its own result is only reported and
    // not pushed, as with denoise.
    _ChkHrRtnAs_(pMaster->Detect_AutoSaturation(lBufferID, tmpTaskInfo),
                 "iter->second->Detect_AutoSaturation( lBufferID, tmpTaskInfo )");
    resultTaskInfo.tagSaturationSetting = tmpTaskInfo.tagSaturationSetting;
    timer.Finish("Detect Auto Settings");
  }
  VX_ENTRY("() end");
  return S_OK;
}

HRESULT CImageRetouch::Detect_Redeye(long lImageID, long lBufferID, tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  // The lookup comes after the lock, so an image released while this call waited is reported as
  // unknown and not searched.
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  // The caller's record changes only after a successful detection.
  tagRedEyeRecoverySetting redEyeRecoverySetting = taskInfo.tagRedEyeRecoverySetting;
  {
    DetectTimer timer(lImageID, lBufferID);
    // Refers straight into the caller's record. That works because the result goes to a local
    // copy, so the input does not change during the detection.
    const tagRedEyeDetectionSetting& redEyeDetectSetting = taskInfo.tagRedEyeDetectionSetting;
    VX_FORWARD(pImage->DetectRedeye(redEyeDetectSetting, redEyeRecoverySetting));
    timer.Finish("Detect Red eye");
  }
  // Reached only on success; the other fields of the record stay as the caller set them.
  taskInfo.tagRedEyeRecoverySetting = redEyeRecoverySetting;
  VX_ENTRY("() end");
  return S_OK;
}

// Without the instance lock: the image is held by shared ownership for the
// length of the search.
HRESULT CImageRetouch::Detect_CloneHeal(long lImageID, long lBufferID, tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  // The setting object needs the function, version and content type next to the raw values, so
  // they are gathered from the caller's record first.
  CSettingInfo info;
  info.eFunctionID = static_cast<_FUNCTION_ID>(taskInfo.functionId);
  info.eEffectVersion = static_cast<EFFECT_VERSION>(taskInfo.effectVersion);
  info.eContentType = CONTENT_TYPE_PICTURE;
  CSpotRemoveSetting spotRemoveSetting(taskInfo.tagSpotRemoveSetting, info);
  // The same object carries the request in and the found source out.
  const HRESULT hr = pImage->DetectCloneHeal(spotRemoveSetting);
  if (hr < 0) {
    DebugMsg("[Assert] pImage->DetectCloneHeal(spotRemoveSetting) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  // The result is converted into a scratch record and only the spot removal group is copied back,
  // so whatever else the conversion writes does not reach the caller's record.
  tagTaskInfo fresh;
  _ChkHrRtn_(spotRemoveSetting.GetTrTaskInfo(fresh));
  taskInfo.tagSpotRemoveSetting = fresh.tagSpotRemoveSetting;
  VX_ENTRY("() end");
  return S_OK;
}

// ---- queries ----
// The buffer's image object is held for the length of each query.

HRESULT CImageRetouch::Query_CropRotateSetting(long lImageID, long lBufferID, tagCropRotateSetting& cropSetting) {
  // No instance lock here, so the query can be answered during a render. The reference keeps the
  // buffer alive until it returns.
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  VX_FORWARD(pImage->Query_CropRotateSetting( cropSetting ));
  return S_OK;
}

HRESULT CImageRetouch::Query_TATMapInfo(long lImageID, long lBufferID, int x, int y, tagPixelInfo& pixelInfo) {
  // The maps are kept in the image cache, which a setting may free: not
  // during a render or a configuration call.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  // The position is passed on unchecked, so whether x and y lie within the picture is for the
  // image to judge.
  VX_FORWARD(pImage->QueryTATMapInfo( x, y, pixelInfo ));
  return S_OK;
}

HRESULT CImageRetouch::Query_ToneTATMapInfo(long lImageID, long lBufferID, int x, int y, tagPixelInfo& pixelInfo) {
  // Locked for the same reason as Query_TATMapInfo: the lock keeps a settings change or a render
  // from working on the maps during the read.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  VX_FORWARD(pImage->QueryToneCurveTATMapInfo( x, y, pixelInfo ));
  return S_OK;
}

HRESULT CImageRetouch::Query_WBDropInfo(long lImageID, long lBufferID, int x, int y, tagTaskInfo& resultTaskInfo) {
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  // On failure the negative result is logged and returned, and what resultTaskInfo then holds is
  // up to the image.
  VX_FORWARD(pImage->QueryColorTemperature( x, y, resultTaskInfo ));
  return S_OK;
}

HRESULT CImageRetouch::Query_FinalFeaturePoints(long lImageID, long lBufferID, FeaturePoints& featurePoints,
                                                int nMaskID) {
  VX_ENTRY_IDS("() entry");
  const BufferRef pImage = m_fnBufferFor(nullptr, lImageID, lBufferID);
  if (!pImage) return E_INVALIDARG;
  // The result is returned as it is, without a failure line in the log, and the end line is
  // written in either case.
  const HRESULT hr = facerun::GetWorkFeaturePoints(*pImage.pImage, featurePoints, nMaskID);
  VX_ENTRY_IDS("() end");
  return hr;
}

HRESULT CImageRetouch::Query_OriginalFeaturePoint(int nWidth, int nHeight, QueryOriFeaturePointSetting* pQOriFPtSetting) {
  VX_ENTRY("() entry");
  // Needs no image: the answer comes from the effect handler and the given size alone, so the call
  // works before any SetImage.
  const HRESULT hr = m_EffectHandler.QueryOriginalFeaturePoint(nWidth, nHeight, pQOriFPtSetting);
  if (hr < 0)
    DebugMsg("[Assert] m_EffectHandler.QueryOriginalFeaturePoint( nWidth, nHeight, pQOriFPtSetting ) , Error! "
             "(No return) hr=%x",
             static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::Query_WarppedPointSetting(int nWidth, int nHeight, tagLensCorrectSetting setting,
                                                 WarpStyle nStyle, tagWarppedPointSetting& warpPoint) {
  // Like the crop query below, this depends only on the size and the lens setting passed in. It
  // looks up no image and takes no instance lock.
  const HRESULT hr = m_EffectHandler.GetWarppedPointSetting(nWidth, nHeight, setting, nStyle, warpPoint);
  if (hr < 0)
    DebugMsg("[Assert] m_EffectHandler.GetWarppedPointSetting( nWidth, nHeight, lensCorrectTask, nStyle, warpPoint ) "
             ", Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

HRESULT CImageRetouch::Query_AutoCropInfo(int nWidth, int nHeight, tagLensCorrectSetting setting, tagROI& rectAutoCrop) {
  // The lens setting is the method's own copy, so the caller's record cannot be changed by the
  // calculation.
  const HRESULT hr = m_EffectHandler.GetCropRegion(nWidth, nHeight, setting, rectAutoCrop);
  if (hr < 0)
    DebugMsg("[Assert] m_EffectHandler.GetCropRegion( nWidth, nHeight, lensCorrectTask, rectAutoCrop) , Error! "
             "(No return) hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

HRESULT CImageRetouch::Mesh_QueryMeshTable(long lImageID, MeshTable& table) {
  VX_ENTRY("() entry");
  // The image's states are made again by a SetImage on another thread.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) {
    VX_ENTRY("() end");
    return E_INVALIDARG;
  }
  // The table is filled while the lock is held, so it shows one state of the mesh; it may be out
  // of date as soon as the call returns.
  const HRESULT hr = pMaster->QueryMeshCtrlTable(table);
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::Mesh_QueryValidMeshPoint(long lImageID, int nMeshID, int nRadius, tagMeshPoint& point) {
  VX_ENTRY("() entry");
  // The image's states are made again by a SetImage on another thread.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) {
    VX_ENTRY("() end");
    return E_INVALIDARG;
  }
  // Here point is an output, and the result of the master image is returned unchanged, with no
  // failure line in the log.
  const HRESULT hr = pMaster->QueryValidMeshPoint(nMeshID, nRadius, point);
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::Mesh_IsEnableAddMeshPoint(long lImageID, int nMeshID, const tagMeshPoint& point, int nRadius,
                                                 bool& bEnable) {
  VX_ENTRY("() entry");
  // The image's states are made again by a SetImage on another thread.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  MasterImagePtr pMaster = m_fnFindImage(lImageID);
  if (!pMaster) {
    VX_ENTRY("() end");
    return E_INVALIDARG;
  }
  // The master image takes the radius before the point, the other way round from this method. The
  // answer is in bEnable, while hr only says whether the question could be answered.
  const HRESULT hr = pMaster->QueryEnableAddMeshPoint(nMeshID, nRadius, point, bEnable);
  VX_ENTRY("() end");
  return hr;
}
