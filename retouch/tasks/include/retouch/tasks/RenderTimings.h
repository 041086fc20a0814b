// Timings of renders and detections per (image, buffer), kept while
// performance recording is on and read back by the scripts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "definitions/PerformanceDeviceSettings.h"
#include "definitions/SharedConstants.h"
#include "platform/VxResult.h"

// One timing record, the script-visible PerformanceResult (_PERF).

class CPerformanceCenter {
 public:
  CPerformanceCenter() = default;
  virtual ~CPerformanceCenter() = default;

  // E_FAIL unless armed; E_INVALIDARG for a name over 64 characters. A keep
  // flag makes detection records survive cleaning from then on.
  HRESULT PushPerformanceData(PerfDataLevel eLevel, const std::string& name, double dTime,
                              bool bKeep);
  HRESULT QueryPerformanceDataSize(int64_t lImageID, int64_t lBufferID, uint32_t& nCount);
  // Leaves `records` as it was for a key without records.
  HRESULT GetPerformanceData(int64_t lImageID, int64_t lBufferID, std::vector<_PERF>& records);
  // Empties the current key's records, keeping its newest detection record
  // once detections are kept. E_FAIL unless armed.
  HRESULT CleanEffectPerfData();
  HRESULT CleanAllEffectPerfData();

  // The interface arms the store with a key around each render, detection
  // and cleaning, and disarms it (key (-1, -1)) after.
  void Arm(int64_t lImageID, int64_t lBufferID);
  void Disarm();

 private:
  std::mutex m_mutex;
  std::map<std::pair<int64_t, int64_t>, std::vector<_PERF>> m_mapPerfData;
  bool m_bEnable = false;
  bool m_bKeepDetection = false;
  int64_t m_lImageID = -1;
  int64_t m_lBufferID = -1;
};

// The process-wide store, made when the core is loaded.
extern const std::shared_ptr<CPerformanceCenter> g_PerformanceCenterPtr;
