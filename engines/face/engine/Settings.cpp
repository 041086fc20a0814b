// The engine object's settings and host callbacks, the engine string arrays
// handed to the host, and the re-clustering of all faces.
#include <cstdint>
#include <cstring>
#include <new>

#include "face/base/EngineServices.h"
#include "face/clustering/FaceRecogShare.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/Settings.h"

namespace face {
inline namespace VX_FACE_NS {

namespace settings {

// A pointer's value as the log lines print it.
int PointerValue(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// Exhausted memory comes back as null instead of an exception, and StoreSVString and
// CreateSVStrings both test for it. The array form of new matches the delete[] that later frees
// the text.
char* NewText(size_t bytes) { return new (std::nothrow) char[bytes]; }

// Every text stored in a record comes from here and is freed with delete[], so a replacement
// allocator must hand out memory from new char[].
SVTextAllocator g_textAllocator = &NewText;

// An SV_String array is laid out behind a header that keeps its count.
struct ArrayHeader {
  int64_t count;
  // Brings the header to 16 bytes, which the alignment check below relies on.
  int64_t reserved;
};
static_assert(sizeof(ArrayHeader) % alignof(SV_String) == 0, "the strings stay aligned");

// Undoes the header + 1 step of CreateSVStrings, so it is valid only for the pointer that call
// handed out, not for a later element or an array built elsewhere.
ArrayHeader* HeaderOf(SV_String* first) {
  return reinterpret_cast<ArrayHeader*>(reinterpret_cast<unsigned char*>(first) - sizeof(ArrayHeader));
}

}  // namespace settings

// The previous allocator is returned so that a caller can put it back afterwards; null selects the
// default again.
SVTextAllocator SetSVTextAllocator(SVTextAllocator allocator) {
  const SVTextAllocator previous = settings::g_textAllocator;
  settings::g_textAllocator = allocator ? allocator : &settings::NewText;
  return previous;
}

// The record must hold null or text from new char[], since its old text is freed here. For "abc",
// 4 bytes are allocated and copied, and the length becomes 3, without the terminator.
bool StoreSVString(SV_String& record, const std::string& text) {
  char* const copy = settings::g_textAllocator(text.size() + 1);
  // The old text is still in place here, so a failed allocation leaves the record as it was.
  if (!copy) return false;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  delete[] record.text;
  record.text = copy;
  record.length = static_cast<int32_t>(text.size());
  return true;
}

// ---- the engine services of the managers ----

int32_t CFaceRecog::GetAnalyzePriority(int32_t& level) const {
  level = m_priority;
  return 0;
}

int32_t CFaceRecog::GetClusterMergeStrength(int32_t& strength) const {
  strength = m_cluster.m_nMergeStrength;
  return 0;
}

// Differs from the host operation of the same name only by being const and in its return type; a
// call on a non-const engine picks the other one. Both values are read under one hold because
// SetBatchGroupCnt writes them as a pair.
int32_t CFaceRecog::GetBatchGroupCnt(int32_t& minimum, int32_t& maximum) const {
  engutil::PAutoLock hold(m_settingsLock);
  minimum = m_batchGroupMinimum;
  maximum = m_batchGroupMaximum;
  return 0;
}

// Callback and context are copied under the lock and used after it is released, so a callback that
// calls one of the setters does not run into this hold.
void CFaceRecog::NotifyHost(int32_t command) {
  FR_FuncNotifyType callback = nullptr;
  void* context = nullptr;
  {
    engutil::PAutoLock hold(m_settingsLock);
    callback = m_notifyCallback;
    context = m_notifyContext;
  }
  if (!callback) return;
  FR_NotifyCommand notify;
  notify.nCommand = command;
  callback(context, notify);
}

// Proc_SaveToDB calls this on the save thread after each stored photo, and the next pack waits
// until the callback returns. The ids, rectangles and pixels behind the pack are freed or go back
// to the pool afterwards, so the host must copy what it wants to keep.
void CFaceRecog::ReportProgress(const FR_AnalysisPack& progress) {
  FR_FuncUpdateAnalyzeProgressType callback = nullptr;
  void* context = nullptr;
  {
    engutil::PAutoLock hold(m_settingsLock);
    callback = m_progressCallback;
    context = m_progressContext;
  }
  if (callback) callback(context, progress);
}

// ---- IFaceRecog ----

HRESULT CFaceRecog::SetEmbedDataAccessMode(const FR_EmbedDataAccessMode& mode) {
  return GuardOperation([&]() -> HRESULT {
    engutil::PAutoLock hold(m_settingsLock);
    m_embedAccessMode = mode;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetEmbedDataAccessMode(FR_EmbedDataAccessMode& mode) {
  return GuardOperation([&]() -> HRESULT {
    engutil::PAutoLock hold(m_settingsLock);
    mode = m_embedAccessMode;
    return S_OK;
  });
}

HRESULT CFaceRecog::SetReDetectFace(bool redetect) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetReDetectFace: %d", redetect ? 1 : 0);
    engutil::PAutoLock hold(m_settingsLock);
    m_redetectFace = redetect;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetReDetectFace(bool& redetect) {
  return GuardOperation([&]() -> HRESULT {
    {
      // The hold ends with this block, so the log line is written without the lock.
      engutil::PAutoLock hold(m_settingsLock);
      redetect = m_redetectFace;
    }
    if (myConfig.m_nDumpInfo) tq_dprintf("GetReDetectFace: %d", redetect ? 1 : 0);
    return S_OK;
  });
}

HRESULT CFaceRecog::SetGroupMaxFaceCnt(int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetGroupMaxFaceCnt: %d", count);
    m_groupMaxFaceCount = count;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetGroupMaxFaceCnt(int& count) {
  return GuardOperation([&]() -> HRESULT {
    count = m_groupMaxFaceCount;
    if (myConfig.m_nDumpInfo) tq_dprintf("GetGroupMaxFaceCnt: %d", count);
    return S_OK;
  });
}

// Window notification is refused whatever the argument; notifications go through
// SetCallbackNotify.
HRESULT CFaceRecog::SetNotifyWnd(void*) { return E_FAIL; }

// Reaches the notify callback only; the progress callback has its own context. Context and
// callback are set by separate calls, so setting the context first keeps a notification from
// arriving with the old one.
HRESULT CFaceRecog::SetCallbackContext(void* context) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetCallbackContext: p_context=%d", settings::PointerValue(context));
    engutil::PAutoLock hold(m_settingsLock);
    m_notifyContext = context;
    return S_OK;
  });
}

HRESULT CFaceRecog::SetAnalyzeProgressContext(void* context) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("SetAnalyzeProgressContext: p_context=%d", settings::PointerValue(context));
    engutil::PAutoLock hold(m_settingsLock);
    m_progressContext = context;
    return S_OK;
  });
}

HRESULT CFaceRecog::SetUpdateAnalyzeProgressCallback(FR_FuncUpdateAnalyzeProgressType callback) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("SetUpdateAnalyzeProgressCallback: p_callback_function=%d",
                 settings::PointerValue(reinterpret_cast<const void*>(callback)));
    engutil::PAutoLock hold(m_settingsLock);
    // Null turns reporting off. A report that has already copied the old callback can still call
    // it after this returns.
    m_progressCallback = callback;
    return S_OK;
  });
}

HRESULT CFaceRecog::SetCallbackImageSize(int size) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetCallbackImageSize: %d", size);
    m_analysisImageSize = size;
    return S_OK;
  });
}

HRESULT CFaceRecog::SetCallbackToGetFaceInfo(void* context, SV_FuncGetFaceInfoType getInfo,
                                             SV_FuncFreeFaceInfoType freeInfo) {
  return GuardOperation([&]() -> HRESULT {
    // The context and both functions change under one hold, so a reader taking the same lock
    // cannot get a mixed set.
    engutil::PAutoLock hold(m_settingsLock);
    m_faceInfoContext = context;
    m_getFaceInfo = getInfo;
    m_freeFaceInfo = freeInfo;
    return S_OK;
  });
}

HRESULT CFaceRecog::SetCallbackNotify(FR_FuncNotifyType callback) {
  return GuardOperation([&]() -> HRESULT {
    engutil::PAutoLock hold(m_settingsLock);
    m_notifyCallback = callback;
    return S_OK;
  });
}

// Each array is one block: a header with the count, then the records, each
// with its own text of length + 1 bytes.
HRESULT CFaceRecog::CreateSVStrings(SV_String** strings, int count) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo)
      tq_dprintf("CreateSVStrings: ptr=%d count=%d", settings::PointerValue(strings), count);
    // No place for the array, or a negative count that would size the block
    // past any memory.
    if (!strings || count < 0) return E_FAIL;
    // A count of 0 gives a block with just the header: the call succeeds, and the pointer still
    // has to go to ReleaseSVStrings.
    const size_t bytes = sizeof(settings::ArrayHeader) + static_cast<size_t>(count) * sizeof(SV_String);
    void* const block = ::operator new[](bytes, std::nothrow);
    // The array cannot be had: the failure goes to the caller with nothing kept.
    if (!block) return E_FAIL;
    auto* const header = static_cast<settings::ArrayHeader*>(block);
    header->count = count;
    header->reserved = 0;
    SV_String* const first = reinterpret_cast<SV_String*>(header + 1);
    for (int i = 0; i < count; ++i) {
      // One byte, for the terminator of an empty text. It is taken before the record is
      // constructed, so on failure slot i holds no object yet.
      char* const text = settings::g_textAllocator(1);
      if (!text) {
        // Destroys only the records already built, newest first: a failure at i = 2 destroys 1,
        // then 0.
        for (int j = i - 1; j >= 0; --j) first[j].~SV_String();
        ::operator delete[](block);
        return E_FAIL;
      }
      text[0] = 0;
      SV_String* const record = new (first + i) SV_String();
      record->text = text;
    }
    *strings = first;
    return S_OK;
  });
}

HRESULT CFaceRecog::ReleaseSVStrings(SV_String** strings) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("ReleaseSVStrings: ptr=%d", settings::PointerValue(strings));
    // Nothing to release; a null array would be read through null.
    if (!strings || !*strings) return E_FAIL;
    SV_String* const first = *strings;
    settings::ArrayHeader* const header = settings::HeaderOf(first);
    // The host passes no count, so it is read from the header. The signed index lets an empty
    // array start at -1 and skip the loop.
    for (int64_t i = header->count - 1; i >= 0; --i) {
      delete[] first[i].text;
      // Cleared before the destructor runs, so that it meets no pointer to freed text.
      first[i].text = nullptr;
      first[i].length = 0;
      first[i].~SV_String();
    }
    ::operator delete[](header);
    *strings = nullptr;
    return S_OK;
  });
}

// ---- IFaceRecogEx ----

// Refused while a run (or another re-clustering) holds the running flag, so
// that the clustering never reads a folder the analysis is still writing.
HRESULT CFaceRecog::FaceClustering() {
  return GuardOperation([&]() -> HRESULT {
    bool idle = false;
    // Test and claim are one atomic step, so two callers cannot both find the engine idle.
    if (!m_running.compare_exchange_strong(idle, true)) return E_FAIL;
    ClearGroups();
    m_cluster.ReCluster();
    {
      // The ordering works on the groups as the re-clustering left them, and its helper is gone
      // before the running flag drops.
      CGroupOrderDeterminer order(this);
      order.ArrangeAllGroups(true);
      order.UpdateGroupOrder();
    }
    // Until this line SetClusterType is refused too, so the type cannot change midway.
    m_running = false;
    return S_OK;
  });
}

HRESULT CFaceRecog::SetClusterMergeStrength(int strength) {
  return GuardOperation([&]() -> HRESULT {
    // 0 and 10 are both accepted; a refused value leaves the current strength in place.
    if (strength < 0 || strength > 10) return E_FAIL;
    m_cluster.m_nMergeStrength = strength;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetClusterMergeStrength(int& strength) {
  return GuardOperation([&]() -> HRESULT {
    strength = m_cluster.m_nMergeStrength;
    return S_OK;
  });
}

// Writes no images, yet answers S_OK.
HRESULT CFaceRecog::DumpFaceImagesOfAllPoeple(const char*) { return S_OK; }

HRESULT CFaceRecog::SetThreadCount(int count) {
  return GuardOperation([&]() -> HRESULT {
    if (count < 1 || count > 16) return E_FAIL;
    // Both counts must change together: GetThreadCount reports only this one.
    m_threadCount = static_cast<uint32_t>(count);
    m_detectThreadCount = count;
    return S_OK;
  });
}

HRESULT CFaceRecog::GetThreadCount(int& count) {
  return GuardOperation([&]() -> HRESULT {
    count = static_cast<int>(m_threadCount);
    return S_OK;
  });
}

HRESULT CFaceRecog::SetClusterType(int type) {
  return GuardOperation([&]() -> HRESULT {
    // The type can change only while no run or re-clustering holds the flag, and only to 0 or 1.
    if (m_running || (type != 0 && type != 1)) return E_FAIL;
    m_clusterType = type;
    return S_OK;
  });
}

// The request is logged but not kept, and the answer is E_FAIL for false as well as true.
HRESULT CFaceRecog::SetEnableCUDA(bool enable) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetEnableCUDA: %d", enable ? 1 : 0);
    return E_FAIL;
  });
}

HRESULT CFaceRecog::GetEnableCUDA(bool& enable) {
  return GuardOperation([&]() -> HRESULT {
    // Set even though the call fails, so a caller that ignores the result still reads false.
    enable = false;
    if (myConfig.m_nDumpInfo) tq_dprintf("GetEnableCUDA: %d", 0);
    return E_FAIL;
  });
}

// Refused in the same way as SetEnableCUDA, with nothing stored.
HRESULT CFaceRecog::SetEnableDC(bool enable) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetEnableDC: %d", enable ? 1 : 0);
    return E_FAIL;
  });
}

HRESULT CFaceRecog::GetEnableDC(bool& enable) {
  return GuardOperation([&]() -> HRESULT {
    enable = false;
    if (myConfig.m_nDumpInfo) tq_dprintf("GetEnableDC: %d", 0);
    return E_FAIL;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
