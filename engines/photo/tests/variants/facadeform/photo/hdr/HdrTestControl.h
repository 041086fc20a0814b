// What the HDR test managers were asked and what they do. One shared
// record, set and reset by the facade tests while no call runs; the calls
// are noted under a lock, since a test may cancel or poll from a second
// thread while a call is inside the manager.
//
// A call told to run out of memory behaves as a manager does when the
// system refuses a plane half-way: it holds one block in a holder (given
// back while the failure unwinds), leaves a second block behind without a
// holder, then asks the memory manager for a block no system can give,
// which marks the failure and throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engutil/memory/MemoryManager.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Large enough to be one of the memory manager's listed blocks.
inline constexpr uint64_t kHdrTestBlockBytes = 1 << 16;

struct HdrTestControl {
  std::vector<std::string> calls;  // operation names, setters with their value
  std::vector<uint64_t> scopes;    // the calling thread's restore scope at each call
  std::map<std::string, HRESULT> results;  // multi-frame answers; S_OK when absent
  std::string outOfMemoryIn;       // the operation that runs out of memory
  bool bAccept = true;             // single-image SetImage and GetImage
  bool bKeepBlock = false;         // a single-image SetImage keeps a block for good
  void* pKept = nullptr;           // the last block kept
  void* pAbandoned = nullptr;      // the block a failing call left behind
  HDRImage image;                  // the last single-image record
  HDRInternalParameter parameter;  // the last single-image tuning record
  MultiFrameHDRSetting suggested;  // what a successful suggestion fills in
  std::function<void(const std::string&)> during;  // run inside every call
  std::mutex mutex;                // guards calls and scopes

  void Reset() {
    calls.clear();
    scopes.clear();
    results.clear();
    outOfMemoryIn.clear();
    bAccept = true;
    bKeepBlock = false;
    pKept = pAbandoned = nullptr;
    image = HDRImage();
    parameter = HDRInternalParameter();
    suggested = MultiFrameHDRSetting();
    during = nullptr;
  }

  // Notes the call; runs out of memory when told to.
  void Enter(const std::string& op) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(op);
      scopes.push_back(engutil::MemoryRestoreScope::CurrentId());
    }
    if (during) during(op);
    if (op != outOfMemoryIn) return;
    uint8_t* held = nullptr;
    engutil::AutoAlignedMallocByManager<uint8_t> holder(held, kHdrTestBlockBytes);
    pAbandoned = engutil::AlignedMallocByManager(kHdrTestBlockBytes);
    engutil::g_memory_manager.AlignedMalloc(UINT64_MAX, 32);
  }
  HRESULT Answer(const std::string& op) {
    Enter(op);
    auto it = results.find(op);
    return it == results.end() ? S_OK : it->second;
  }
};

inline HdrTestControl g_hdrTest;

}  // namespace VX_PHOTO_NS
}  // namespace photo
