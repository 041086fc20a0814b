/*
 * Collects named timing records under a pair of image and buffer ids, with one mutex guarding the
 * map, the current pair and the flags. Arm chooses the pair and lets records in, and Disarm shuts
 * them out again. Disarm leaves the map alone, so what was gathered can still be read by its ids
 * afterwards.
 */
#include "retouch/tasks/RenderTimings.h"

#include <cstring>

const std::shared_ptr<CPerformanceCenter> g_PerformanceCenterPtr =
    std::make_shared<CPerformanceCenter>();

HRESULT CPerformanceCenter::PushPerformanceData(PerfDataLevel eLevel, const std::string& name,
                                                double dTime, bool bKeep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bEnable) return E_FAIL;
  _PERF record{};
  // The record starts zeroed, so a shorter name is padded with zeros; one longer than the field is
  // refused, not cut.
  if (name.size() > sizeof record.pPerfName) return E_INVALIDARG;
  memcpy(record.pPerfName, name.data(), name.size());
  record.dPerfTime = dTime;
  record.ePerfLavel = eLevel;
  m_mapPerfData[{m_lImageID, m_lBufferID}].push_back(record);
  // Raised here and not lowered by a later push without bKeep; CleanAllEffectPerfData resets it.
  // It covers all pairs, not just the current one.
  if (bKeep) m_bKeepDetection = true;
  return S_OK;
}

HRESULT CPerformanceCenter::QueryPerformanceDataSize(int64_t lImageID, int64_t lBufferID,
                                                     uint32_t& nCount) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_mapPerfData.find({lImageID, lBufferID});
  nCount = it == m_mapPerfData.end() ? 0 : static_cast<uint32_t>(it->second.size());
  return S_OK;
}

HRESULT CPerformanceCenter::GetPerformanceData(int64_t lImageID, int64_t lBufferID,
                                               std::vector<_PERF>& records) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_mapPerfData.find({lImageID, lBufferID});
  // For an unknown pair the caller's vector stays as it was passed in, and the answer is still
  // S_OK.
  if (it != m_mapPerfData.end()) records = it->second;
  return S_OK;
}

HRESULT CPerformanceCenter::CleanEffectPerfData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bEnable) return E_FAIL;
  auto it = m_mapPerfData.find({m_lImageID, m_lBufferID});
  if (it == m_mapPerfData.end()) return S_OK;
  std::vector<_PERF> kept;
  if (m_bKeepDetection) {
    // Searched from the back to find the newest: of detection records of 5 ms and then 7 ms, just
    // the 7 ms one survives.
    for (auto record = it->second.rbegin(); record != it->second.rend(); ++record)
      if (record->ePerfLavel == PERF_LEVEL_TASK_DETECTION) {
        kept.push_back(*record);
        break;
      }
  }
  it->second.swap(kept);
  return S_OK;
}

HRESULT CPerformanceCenter::CleanAllEffectPerfData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mapPerfData.clear();
  m_bKeepDetection = false;
  return S_OK;
}

void CPerformanceCenter::Arm(int64_t lImageID, int64_t lBufferID) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lImageID = lImageID;
  m_lBufferID = lBufferID;
  m_bEnable = true;
}

void CPerformanceCenter::Disarm() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bEnable = false;
  m_lImageID = -1;
  m_lBufferID = -1;
}
