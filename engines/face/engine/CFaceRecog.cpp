#include "face/engine/CFaceRecog.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "face/features/AbnormalExit.h"
#include "platform/HostInfo.h"
#include "face/base/FaceEmbedEntries.h"

namespace face {
inline namespace VX_FACE_NS {

void FaceFatalCheck(const char* file, int line) {
  AbnormalReport(file, line);
  tq_dprintf("%s line %d\n", file, line);
  std::exit(-1);
}

namespace facerecog {

// The processor threads the system reports; 1 when the count cannot be read
// (or is not a count).
uint32_t ProcessorThreadCount() {
  int32_t count = 0;
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &count) || count < 1) return 1;
  return static_cast<uint32_t>(count);
}

}  // namespace facerecog

CFaceRecog::CFaceRecog() : m_cluster(this), m_fuzzySearch(this) {
  m_threadCount = facerecog::ProcessorThreadCount();
  m_detectThreadCount = static_cast<int32_t>(m_threadCount.load());

  const FE_CreateFaceEmbedObjectFn create = FaceEmbedCreateEntry();
  VX_FACE_FATAL_CHECK(create != nullptr);
  void* view = nullptr;
  create(&IID_FACEEMBED, &view);
  m_faceEmbed = static_cast<IFaceEmbed*>(view);
  VX_FACE_FATAL_CHECK(m_faceEmbed != nullptr);
  void* editing = nullptr;
  m_faceEmbed->QueryInterface(IID_FACEEMBED_EX, &editing);
  m_faceEmbedEx = static_cast<IFaceEmbedEx*>(editing);
  VX_FACE_FATAL_CHECK(m_faceEmbedEx != nullptr);
  m_faceEmbed->Initialize();

  m_analyzeThread.CreateThreadRun(&CFaceRecog::AnalyzeThreadBody, this);
  m_saveThread.CreateThreadRun(&CFaceRecog::SaveThreadBody, this);
}

// The undo history goes first (nothing is reverted). The threads stop
// before anything they may reach goes: the run is marked aborted, the
// person-group search, the analysis and the save thread are joined (a cycle
// in progress finishes first), the packs and buffer pairs left go, then the
// rows kept for undo are cleaned up and the tag writer object is released.
void CFaceRecog::StopThreads() {
  SetAnalyzeStatus(FR_AnalyzeAbort);
  m_findPersonGroupsThread.CloseThread();
  m_analyzeThread.CloseThread();
  m_saveThread.CloseThread();
}

CFaceRecog::~CFaceRecog() {
  ClearActionQueue();
  StopThreads();
  ClearSaveDBQueue();
  FreeResources();

  ClearUnUsedFaces();
  ClearUnUsedGroups();
  ClearUnUsedPersons();
  ClearUnUsedNotPersons();

  if (m_faceEmbed) {
    m_faceEmbed->UnInitialize();
    if (const FE_ReleaseFaceEmbedObjectFn release = FaceEmbedReleaseEntry()) release(&m_faceEmbed);
  }
  m_faceEmbedEx = nullptr;
}

CFaceRecog* CFaceRecog::CreateInstance(void* /*outer*/, int* result) {
  CFaceRecog* const object = new (std::nothrow) CFaceRecog();
  if (!object && result) *result = E_OUTOFMEMORY;
  return object;
}

HRESULT CFaceRecog::NonDelegatingQueryInterface(const VxInterfaceId& iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualInterfaceId(iid, IID_IFaceRecog)) {
    *out = static_cast<IFaceRecog*>(this);
    return S_OK;
  }
  if (IsEqualInterfaceId(iid, IID_IFaceRecogEx)) {
    *out = static_cast<IFaceRecogEx*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_FAIL;
}

FR_AnalyzeStatus CFaceRecog::GetAnalyzeStatus() {
  engutil::PAutoLock hold(m_statusLock);
  return m_analyzeStatus;
}

void CFaceRecog::SetAnalyzeStatus(FR_AnalyzeStatus status) {
  engutil::PAutoLock hold(m_statusLock);
  m_analyzeStatus = status;
}

void CFaceRecog::IntPointerToFaceVector(std::vector<int32_t>& ids, std::vector<int32_t>& flags, const int* source,
                                        int count) {
  VX_FACE_FATAL_CHECK(source != nullptr);
  for (int i = 0; i < count; ++i) {
    ids.push_back(source[i]);
    flags.push_back(0);
  }
}

void CFaceRecog::IntPointerToFaceVector(std::vector<int32_t>& ids, const int* source, int count) {
  VX_FACE_FATAL_CHECK(source != nullptr);
  for (int i = 0; i < count; ++i) ids.push_back(source[i]);
}

void* CFaceRecog::AnalyzeThreadBody(void* self) {
  CFaceRecog* const object = static_cast<CFaceRecog*>(self);
  while (object->m_analyzeThread.WaitForStart()) {
    object->AnalyzeRun();
    object->m_analyzeThread.SignalComplete();
  }
  return nullptr;
}

void* CFaceRecog::SaveThreadBody(void* self) {
  CFaceRecog* const object = static_cast<CFaceRecog*>(self);
  while (object->m_saveThread.WaitForStart()) {
    object->SaveRun();
    object->m_saveThread.SignalComplete();
  }
  return nullptr;
}

}  // namespace VX_FACE_NS
}  // namespace face
