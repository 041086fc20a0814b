// The processor factory: the version walk over the twelve tables, the
// per-image processor cache, and the registry the processor families fill.
#include <map>
#include <mutex>

#include "retouch/tasks/EffectDataPool.h"
#include "retouch/pipeline/Image.h"
#include "retouch/tasks/MaskMakers.h"
#include "retouch/pipeline/ImageAnalyzer.h"
#include "retouch/tasks/RenderSteps.h"
#include "ocl/OclDevice.h"
#include "imaging/common/RetouchAssert.h"


// The image object as the processor of one identifier and table sees it.
class CImage::ProcessorSite : public IProcessorSite {
 public:
  // The site holds the image by reference and must not outlive it.
  ProcessorSite(CImage& image, _FUNCTION_ID id, int nTableCode, void* pEffect)
      : m_image(image), m_id(id), m_nTableCode(nTableCode), m_pEffect(pEffect) {}

  _FUNCTION_ID Id() const override { return m_id; }
  int TableCode() const override { return m_nTableCode; }
  void* Effect() override { return m_pEffect; }
  CFamilyStateStore& States() override { return m_image.m_FamilyStates; }
  MaskData* Masks() override { return m_image.m_pMaskData; }
  CBaseEffectData* EffectInfoData() override { return m_image.m_pEffectDataPool->GetEffectInfoData(m_id, Version()); }
  CBaseEffectData* EffectData() override { return m_image.m_pEffectDataPool->GetEffectData(m_id, Version()); }
  void* EffectPool() override { return m_image.m_pEffectDataPool; }
  // The lock covers only the lookup or insertion. Nodes of a std::map keep their address when
  // others are added, so the link can be filled and handed out after the lock is released. The
  // information record is preferred; the effect's own data serve when there is none.
  MaskInfoLink* MaskInfoLinkOf() override {
    MaskInfoLink* pLink = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_image.m_mutexProcessors);
      pLink = &m_image.m_mapMaskInfoLinks[{m_id, m_nTableCode}];
    }
    MaskInfoLink& link = *pLink;
    link.pMaskData = m_image.m_pMaskData;
    link.pEffectData = EffectInfoData();
    if (!link.pEffectData) link.pEffectData = EffectData();
    return &link;
  }
  void* ImageCaches() override { return m_image.m_pImageCacheManager; }
  IDataCacheAccess* Caches() override { return m_image.m_pDataCacheManager; }
  CHistogram* HistogramEngine() override { return &m_image.m_pImageAnalyzer->HistogramEngine(); }
  CRedEyeDetect* RedEyeDetector() override { return &m_image.m_pImageAnalyzer->RedEyeEngine(); }

 private:
  // A table code is kind * 256 + version: 2 * 256 + 6 = 518 gives version 6 here, and 518 / 256
  // gives kind 2.
  EFFECT_VERSION Version() const { return static_cast<EFFECT_VERSION>(m_nTableCode % 256); }

  CImage& m_image;
  _FUNCTION_ID m_id;
  int m_nTableCode;
  void* m_pEffect;
};

namespace {

// Every built-in row: the families' and the pipeline's own.
template <class Visit>
void ForEachBuiltInRow(Visit visit) {
  // The pipeline's rows come last, so where two rows share an identifier and table, the later one
  // wins in the registry's map.
  for (const ProcessorRow& row : BuiltInProcessorRows()) visit(row);
  size_t count = 0;
  const ProcessorRow* rows = PipelineProcessorRows(count);
  for (size_t i = 0; i < count; ++i) visit(rows[i]);
}

struct Registry {
  // No lock is needed while filling: the object is built inside the initialisation of a local
  // static, which other threads wait for.
  Registry() {
    ForEachBuiltInRow([this](const ProcessorRow& row) { entries[{row.id, row.nTableCode}] = row.entry; });
  }
  std::mutex mutex;
  std::map<std::pair<_FUNCTION_ID, int>, ProcessorEntry> entries;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

const char* TableLabel(int nTableCode) {
  switch (nTableCode) {
    case TableCode(1, 3): return "[m_fnGetTaskProcesor<V3><Normal>]";
    case TableCode(1, 4): return "[m_fnGetTaskProcesor<V4><Normal>]";
    case TableCode(1, 5): return "[m_fnGetTaskProcesor<V5>]";
    case TableCode(1, 6): return "[m_fnGetTaskProcesor<V6>]";
    case TableCode(1, 7): return "[m_fnGetTaskProcesor<V7>]";
    case TableCode(1, 8): return "[m_fnGetTaskProcesor<V8>]";
    case TableCode(1, 9): return "[m_fnGetTaskProcesor<V9><Normal>]";
    case TableCode(2, 3): return "[m_fnGetTaskProcesor<V3><OCL>]";
    case TableCode(2, 4): return "[m_fnGetTaskProcesor<V4><OCL>]";
    case TableCode(2, 6): return "[m_fnGetTaskProcesor<V6><OCL>]";
    case TableCode(2, 8): return "[m_fnGetTaskProcesor<V8><OCL>]";
    case TableCode(2, 9): return "[m_fnGetTaskProcesor<V9><OCL>]";
    default: return "[m_fnGetTaskProcesor]";
  }
}

// Versions 5 and 7 have host tables only.
bool HasOclTable(int v) { return v == 3 || v == 4 || v == 6 || v == 8 || v == 9; }

// Identifiers whose OpenCL processors run only on that vendor's devices.
bool IsIntelOnly(int nTableCode, _FUNCTION_ID id) {
  if (nTableCode == TableCode(2, 3)) return id == FUNCTION_INTERNAL_SHARPNESS_INFO || id == FUNCTION_SET_SHARP;
  if (nTableCode == TableCode(2, 6) || nTableCode == TableCode(2, 8)) return id == FUNCTION_SET_LIGHT;
  return false;
}

// Having no current device counts as not Intel, which sends the lookup on to the host tables.
bool IsIntelDevice() {
  ocl::oclDevice* device = ocl::oclGetManager().CurrentDevice();
  return device && device->m_info.oCL_DEVICE_VENDOR_ID == 0x8086;
}

}  // namespace

// Code 518 is kind 2, version 6 and passes; 517 is kind 2, version 5 and does not.
bool IsProcessorTable(int nTableCode) {
  const int kind = nTableCode / 256, v = nTableCode % 256;
  if (kind == PROCESSOR_TABLE_CPU) return v >= 3 && v <= 9;
  if (kind == PROCESSOR_TABLE_OCL) return HasOclTable(v);
  return false;
}

// An entry already registered under the same key is replaced. Images that have cached a processor
// for that key go on using it, because their cache is asked before the registry.
HRESULT CTaskProcessorTable::Register(_FUNCTION_ID id, int nTableCode, const ProcessorEntry& entry) {
  if (!IsProcessorTable(nTableCode) || !entry.pfnCreate) return E_INVALIDARG;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries[{id, nTableCode}] = entry;
  return S_OK;
}

// A row that is refused does not stop the others; the failure is only reported at the end.
// Built-in entries that were replaced or removed come back, while entries under other keys stay.
HRESULT CTaskProcessorTable::RegisterBuiltIn() {
  HRESULT hr = S_OK;
  ForEachBuiltInRow([&hr](const ProcessorRow& row) {
    if (Register(row.id, row.nTableCode, row.entry) < 0) hr = E_INVALIDARG;
  });
  return hr;
}

// S_FALSE, for an entry that was not there, still counts as success in a test for hr < 0.
HRESULT CTaskProcessorTable::Unregister(_FUNCTION_ID id, int nTableCode) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.entries.erase({id, nTableCode}) ? S_OK : S_FALSE;
}

// The entry is copied out under the lock, so the caller can use it while another thread changes
// the registry.
bool CTaskProcessorTable::Find(_FUNCTION_ID id, int nTableCode, ProcessorEntry& entry) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find({id, nTableCode});
  if (it == r.entries.end()) return false;
  entry = it->second;
  return true;
}

// Tries the requested version first and then each lower one, the OpenCL table ahead of the host
// table. With OpenCL enabled, a version 6 task asks OpenCL 6, host 6, host 5, OpenCL 4, host 4,
// OpenCL 3 and host 3, and the first success ends the walk.
HRESULT CImage::GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>& pTaskInfo, CBaseTaskProcessor** ppProcessor) {
  _ChkPtrRtn_(pTaskInfo);
  const _FUNCTION_ID id = pTaskInfo->eFunctionID;
  int v = static_cast<int>(pTaskInfo->eEffectVersion);
  HRESULT hr = E_FAIL;
  while (v > 3) {
    if ((v == 4 || v == 6 || v == 8 || v == 9) && m_bEnableOCL)
      hr = m_fnGetTaskProcesor(TableCode(PROCESSOR_TABLE_OCL, v), id, ppProcessor);
    if (v >= 4 && v <= 9 && hr < 0) hr = m_fnGetTaskProcesor(TableCode(PROCESSOR_TABLE_CPU, v), id, ppProcessor);
    if (hr >= 0) return hr;
    --v;
  }
  // Version 3 is the last resort, and also where a request below version 3 goes directly.
  if (m_bEnableOCL) hr = m_fnGetTaskProcesor(TableCode(PROCESSOR_TABLE_OCL, 3), id, ppProcessor);
  if (!m_bEnableOCL || hr < 0) hr = m_fnGetTaskProcesor(TableCode(PROCESSOR_TABLE_CPU, 3), id, ppProcessor);
  return hr;
}

HRESULT CImage::m_fnGetTaskProcesor(int nTableCode, _FUNCTION_ID id, CBaseTaskProcessor** ppProcessor) {
  // Tested before the cache is asked; the failure makes the walk go on to the host table of the
  // same version.
  if (IsIntelOnly(nTableCode, id) && !IsIntelDevice()) {
    // The version-3 and version-8 device tables name the table whose check
    // they share (version 4 and version 6) in this warning.
    const int nLabel = nTableCode == TableCode(2, 3)   ? TableCode(2, 4)
                       : nTableCode == TableCode(2, 8) ? TableCode(2, 6)
                                                       : nTableCode;
    DebugMsg("%s Not Intel Platform!!! Run CPU code", TableLabel(nLabel));
    return E_FAIL;
  }
  _ChkPtrRtn_(ppProcessor);
  {
    // The lock is let go before a processor is built. Attaching may call MaskInfoLinkOf, which
    // takes the same non-recursive mutex and would deadlock if it were still held.
    std::lock_guard<std::mutex> lock(m_mutexProcessors);
    auto it = m_mapTaskProcessor.find({id, nTableCode});
    if (it != m_mapTaskProcessor.end()) {
      *ppProcessor = it->second;
      return S_OK;
    }
  }
  _ChkPtrRtn_(m_pEffectHandler);
  _ChkPtrRtn_(m_pImageAnalyzer);
  _ChkPtrRtn_(m_pEffectDataPool);
  const EFFECT_VERSION version = static_cast<EFFECT_VERSION>(nTableCode % 256);
  void* pEffect = m_pEffectHandler->GetEffectByID(id, version);
  ProcessorEntry entry;
  // An identifier without an entry in this table is an ordinary outcome: the failing code moves
  // the version walk on.
  if (!CTaskProcessorTable::Find(id, nTableCode, entry)) return E_INVALIDARG;
  CBaseTaskProcessor* processor = entry.pfnCreate();
  *ppProcessor = processor;
  if (!processor) {
    DebugMsg("[Warning]%s E_OUTOFMEMORY!", TableLabel(nTableCode));
    return E_OUTOFMEMORY;
  }
  // The site lives on the stack of this call, so an attach function may use it but must not keep
  // its address.
  ProcessorSite site(*this, id, nTableCode, pEffect);
  (entry.pfnAttach ? entry.pfnAttach : &AttachEffect)(*processor, site);
  processor->m_pDataCacheManager = m_pDataCacheManager;
  m_pMasks->Link(*processor);
  LinkFamilyStates(*processor, site);
  // The colour space is taken when the processor is created; a cached processor is returned above
  // without passing here again.
  processor->m_eInputColorSpace = m_bChunk ? m_BufferDataChunk.eColorSpace : m_BufferData.eColorSpace;
  if (nTableCode / 256 == PROCESSOR_TABLE_OCL) processor->m_eEffectMode = EFFECT_MODE_OCL;
  std::lock_guard<std::mutex> lock(m_mutexProcessors);
  // From here the map owns the processor, and ReleaseProcessors deletes it.
  m_mapTaskProcessor[{id, nTableCode}] = processor;
  return S_OK;
}

// Pointers handed out by GetTaskProcesor dangle after this, so no render may still be using them.
void CImage::ReleaseProcessors() {
  std::lock_guard<std::mutex> lock(m_mutexProcessors);
  for (auto& entry : m_mapTaskProcessor) delete entry.second;
  m_mapTaskProcessor.clear();
}

// Counts identifier and table pairs: one identifier served from two tables counts twice.
size_t CImage::GetProcessorCount() const {
  std::lock_guard<std::mutex> lock(m_mutexProcessors);
  return m_mapTaskProcessor.size();
}
