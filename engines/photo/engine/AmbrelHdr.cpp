// The engine object's single-image and multi-frame HDR slots.
//
// The calls that allocate (SetHDRImage and GetHDRImage, whose forms differ
// between versions and live in files of their own, InitMultiFrameHDR and
// the four result calls) run in a restore scope of their own: when the
// memory runs out inside the manager, the blocks that call took are freed
// once the manager's holders have given theirs back, the spare blocks go,
// the allocation-failed mark is cleared and the call answers E_OUTOFMEMORY.
// Only that call's blocks are freed, so the work of another engine object
// keeps its planes. The memory cap stays as it is.
//
// The multi-frame calls write their lines when DumpInfo is on: the call's
// name, then the name with the result when it is negative. No slot takes a
// lock: the caller makes one call at a time, the cancel and the progress
// query being the ones another thread may call while a multi-frame call
// runs.
#include <cstdint>
#include <cstring>

#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// A setting's flag as the byte the caller stored (any value, not only 0
// and 1, reaches the log as it is).
int FlagByte(const bool& flag) {
  uint8_t value = 0;
  std::memcpy(&value, &flag, 1);
  return value;
}

void LogSetting(const char* pszName, const MultiFrameHDRSetting& setting) {
  AmbrelLog("Ambrel::%s (%d, %d, %d, %d, %d, %d, %d)", pszName, FlagByte(setting.enableAlignment),
            FlagByte(setting.enableGhostMode), setting.masterIndex, setting.detail[0], setting.detail[1],
            setting.detail[2], setting.detail[3]);
}

HRESULT LogFailure(const char* pszName, HRESULT hr) {
  if (hr < 0) AmbrelLog("Ambrel::%s %d", pszName, hr);
  return hr;
}

// A multi-frame call that allocates nothing: its name line, the work, the
// failure line.
template <typename Work>
HRESULT MultiFrameCall(const char* pszName, Work&& work) {
  return GuardedSlot([&] {
    AmbrelLog("Ambrel::%s", pszName);
    return LogFailure(pszName, work());
  });
}

// An HDR call that allocates, in a restore scope of its own. `pszBadAlloc`
// names the call whose "bad alloc" line is written when the memory runs
// out (null: no line).
template <typename Work>
HRESULT MemoryGuardedCall(const char* pszBadAlloc, Work&& work) {
  return GuardedSlot([&] {
    return engutil::RunMemoryGuarded(engutil::MemoryGuard::kHdr, work, [&] {
      if (pszBadAlloc != nullptr) AmbrelLog("Ambrel::%s bad alloc", pszBadAlloc);
    });
  });
}

// A multi-frame call that allocates: the name line, the guarded work
// (after `before`), and the failure line for a result the manager gave.
template <typename Before, typename Work>
HRESULT MultiFrameResultCall(const char* pszName, bool bBadAllocLine, Before&& before, Work&& work) {
  return GuardedSlot([&] {
    AmbrelLog("Ambrel::%s", pszName);
    before();
    return MemoryGuardedCall(bBadAllocLine ? pszName : nullptr, [&] { return LogFailure(pszName, work()); });
  });
}

}  // namespace

// ---- IHdr ----

// The padding queries, setters and ReleaseHDRBuffers: AmbrelHdrSlots.cpp.

HRESULT Ambrel::SetHDRInternalParameter(HDRInternalParameter parameter) {
  return GuardedSetter([&] { m_HDRManager.SetInternalParameter(parameter); });
}

// ---- IMultiFrameHdr ----

HRESULT Ambrel::InitMultiFrameHDR(MultiFrameHDRInfo info) {
  return GuardedSlot([&] {
    return MultiFrameResultCall(
        "InitMultiFrameHDR", false, [&] { m_MultiFrameHDRManager.ResetProgress(); },
        [&] { return m_MultiFrameHDRManager.InitMultiFrameHDR(info); });
  });
}

HRESULT Ambrel::SetMultiFrameHDRTempFolder(const char* pszFolder) {
  return GuardedSlot([&] {
    return MultiFrameCall("SetMultiFrameHDRTempFolder",
                          [&] { return m_MultiFrameHDRManager.SetMultiFrameHDRTempFolder(pszFolder); });
  });
}

HRESULT Ambrel::GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting& setting) {
  if (engutil::IsNullPlace(&setting)) return E_POINTER;
  return GuardedSlot([&] {
    const HRESULT hr = LogFailure("GetMultiFrameHDRSuggestedSetting",
                                  m_MultiFrameHDRManager.GetMultiFrameHDRSuggestedSetting(setting));
    LogSetting("GetMultiFrameHDRSuggestedSetting", setting);
    return hr;
  });
}

HRESULT Ambrel::QueryMultiFrameHDRValidImage(bool* pValid) {
  return GuardedSlot([&] {
    return MultiFrameCall("QueryMultiFrameHDRValidImage",
                          [&] { return m_MultiFrameHDRManager.QueryMultiFrameHDRValidImage(pValid); });
  });
}

HRESULT Ambrel::SetMultiFrameHDRSetting(MultiFrameHDRSetting setting) {
  return GuardedSlot([&] {
    LogSetting("SetMultiFrameHDRSetting", setting);
    return LogFailure("SetMultiFrameHDRSetting", m_MultiFrameHDRManager.SetMultiFrameHDRSetting(setting));
  });
}

HRESULT Ambrel::GetMultiFrameHDRPreviewSize(int32_t& nWidth, int32_t& nHeight) {
  if (engutil::AnyNullPlace(&nWidth, &nHeight)) return E_POINTER;
  return GuardedSlot([&] {
    return MultiFrameCall("GetMultiFrameHDRPreviewSize",
                          [&] { return m_MultiFrameHDRManager.GetMultiFrameHDRPreviewSize(nWidth, nHeight); });
  });
}

HRESULT Ambrel::GetMultiFrameHDRPreviewResult(MultiFrameHDRImage& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] {
    return MultiFrameResultCall(
        "GetMultiFrameHDRPreviewResult", true, [] {},
        [&] { return m_MultiFrameHDRManager.GetMultiFrameHDRPreviewResult(image); });
  });
}

HRESULT Ambrel::GetMultiFrameHDRPreviewChunk(MultiFrameHDRImageChunk& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] {
    return MultiFrameResultCall(
        "GetMultiFrameHDRPreviewChunk", true, [] {},
        [&] { return m_MultiFrameHDRManager.GetMultiFrameHDRPreviewResult(image); });
  });
}

HRESULT Ambrel::GetMultiFrameHDRProductionSize(int32_t& nWidth, int32_t& nHeight) {
  if (engutil::AnyNullPlace(&nWidth, &nHeight)) return E_POINTER;
  return GuardedSlot([&] {
    return MultiFrameCall("GetMultiFrameHDRProductionSize",
                          [&] { return m_MultiFrameHDRManager.GetMultiFrameHDRProductionSize(nWidth, nHeight); });
  });
}

HRESULT Ambrel::GetMultiFrameHDRProductionResult(MultiFrameHDRImage& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] {
    return MultiFrameResultCall(
        "GetMultiFrameHDRProductionResult", true, [&] { m_MultiFrameHDRManager.ResetProgress(); },
        [&] { return m_MultiFrameHDRManager.GetMultiFrameHDRProductionResult(image); });
  });
}

HRESULT Ambrel::GetMultiFrameHDRProductionChunk(MultiFrameHDRImageChunk& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] {
    return MultiFrameResultCall(
        "GetMultiFrameHDRProductionChunk", true, [&] { m_MultiFrameHDRManager.ResetProgress(); },
        [&] { return m_MultiFrameHDRManager.GetMultiFrameHDRProductionResult(image); });
  });
}

HRESULT Ambrel::CancelMultiFrameHDRProcess() {
  return MultiFrameCall("CancelMultiFrameHDRProcess", [&] { return m_MultiFrameHDRManager.CancelProcess(); });
}

HRESULT Ambrel::QueryMultiFrameHDRProgress(int32_t& nPercent) {
  if (engutil::IsNullPlace(&nPercent)) return E_POINTER;
  return GuardedSlot(
      [&] { return LogFailure("QueryMultiFrameHDRProgress", m_MultiFrameHDRManager.QueryProgress(nPercent)); });
}

HRESULT Ambrel::ReleaseMultiFrameHDRBuffers() {
  return GuardedSlot([&] {
    return MultiFrameCall("ReleaseMultiFrameHDRBuffers", [&] { return m_MultiFrameHDRManager.ReleaseBuffer(); });
  });
}

HRESULT Ambrel::SetMultiFrameHDRInternalParameter(MultiFrameHDRInternalParameter parameter) {
  return GuardedSetter([&] { m_MultiFrameHDRManager.SetInternalParameter(parameter); });
}

HRESULT Ambrel::GetMultiFrameHDRBatchInfo(BatchInfo& info) {
  return GuardedSetter([&] { m_MultiFrameHDRManager.GetBatchInfo(info); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
