// The fill manager of the version-5 facade tests: SetFillMask and the two
// result calls accept, refuse, run out of memory or hold a block at a gate
// as the shared record says. A call that runs out of memory holds one
// block in a holder (given back as the failure unwinds), leaves a second
// behind without a holder, stores a suggested size, then asks for a block
// no system can give. ReleaseBuffer notes whether that second block was
// still the call's (the scope not yet restored) when it ran.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engutil/memory/MemoryManager.h"
#include "photo/fill/FillInternalParameter.h"
#include "photo/include/IFill.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

inline constexpr uint64_t kFill5TestBlockBytes = 1 << 16;
inline constexpr int32_t kFill5TestSuggestedSize = 1234;

enum class Fill5Behaviour { kAccept, kRefuse, kOutOfMemory, kHoldBlock };

struct Fill5TestControl {
  std::mutex mutex;
  std::condition_variable changed;
  Fill5Behaviour eBehaviour = Fill5Behaviour::kAccept;
  bool bGateOpen = true;    // guarded by mutex, as is the one below
  bool bHolding = false;    // a kHoldBlock call wrote its block and waits
  bool bBlockIntact = false;  // what a kHoldBlock call found in its block after the gate
  std::atomic<uint64_t> nCapInside{1};  // the memory cap while the last call ran
  std::atomic<int> nResets{0};          // ResetProgress calls
  std::atomic<int> nReleases{0};        // ReleaseBuffer calls
  std::atomic<int> nReleasesBeforeRestore{0};  // of them, those that ran while the abandoned block was listed
  void* pAbandoned = nullptr;  // the block the last failing call left behind

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    eBehaviour = Fill5Behaviour::kAccept;
    bGateOpen = true;
    bHolding = bBlockIntact = false;
    nCapInside = 1;
    nResets = 0;
    nReleases = 0;
    nReleasesBeforeRestore = 0;
    pAbandoned = nullptr;
  }
  void SetGate(bool open) {
    std::lock_guard<std::mutex> lock(mutex);
    bGateOpen = open;
    changed.notify_all();
  }
  void WaitHolding() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return bHolding; });
  }

  // One call's work; true for kAccept.
  bool Run(int32_t* pSuggested) {
    nCapInside = engutil::g_memory_manager.GetMaxMemorySize();
    switch (eBehaviour) {
      case Fill5Behaviour::kAccept:
        return true;
      case Fill5Behaviour::kRefuse:
        return false;
      case Fill5Behaviour::kOutOfMemory: {
        uint8_t* held = nullptr;
        engutil::AutoAlignedMallocByManager<uint8_t> holder(held, kFill5TestBlockBytes);
        pAbandoned = engutil::AlignedMallocByManager(kFill5TestBlockBytes);
        if (pSuggested) *pSuggested = kFill5TestSuggestedSize;
        engutil::g_memory_manager.AlignedMalloc(UINT64_MAX, 32);
        return true;
      }
      case Fill5Behaviour::kHoldBlock: {
        uint8_t* block = static_cast<uint8_t*>(engutil::AlignedMallocByManager(kFill5TestBlockBytes));
        std::memset(block, 0x5A, kFill5TestBlockBytes);
        std::unique_lock<std::mutex> lock(mutex);
        bHolding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return bGateOpen; });
        bool intact = true;
        for (uint64_t i = 0; i < kFill5TestBlockBytes; ++i) intact = intact && block[i] == 0x5A;
        bBlockIntact = intact;
        lock.unlock();
        engutil::AlignedFreeByManager(block);
        return true;
      }
    }
    return false;
  }
};

inline Fill5TestControl g_fill5Test;

class FillManager {
 public:
  FillManager() = default;
  FillManager(const FillManager&) = delete;
  FillManager& operator=(const FillManager&) = delete;

  void SetThreadPool(PThreadPool*) {}
  bool SetFillMask(FillMask) { return g_fill5Test.Run(nullptr); }
  HRESULT GetFillImage(FillImage&, int32_t, int32_t& nSuggested) {
    return g_fill5Test.Run(&nSuggested) ? S_OK : E_FAIL;
  }
  HRESULT GetFillImageChunk(FillImageChunk&, int32_t, int32_t& nSuggested) {
    return g_fill5Test.Run(&nSuggested) ? S_OK : E_FAIL;
  }
  void ResetProgress() { ++g_fill5Test.nResets; }
  // The plain slots' calls, accepted and kept nowhere.
  bool SetFillImage(FillImage) { return true; }
  bool SetFillImageChunk(FillImageChunk) { return true; }
  void SetCancelState(bool) {}
  int32_t QueryProgress(int32_t& percent) { return percent = 0; }
  void QueryFillMaskStatus(FillMaskStatus& status) const { status.nStatus = 0; }
  void SetUsedThreadNumber(int32_t) {}
  void SetFillInternalParameter(FillInternalParameter) {}
  void GetExecutionTime(int32_t*, int32_t*, int32_t*) const {}
  void ReleaseBuffer() {
    ++g_fill5Test.nReleases;
    if (g_fill5Test.pAbandoned && !engutil::g_memory_manager.IsInvalidMemory(g_fill5Test.pAbandoned))
      ++g_fill5Test.nReleasesBeforeRestore;
  }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
