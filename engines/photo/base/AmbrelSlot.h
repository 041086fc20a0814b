// What every slot of the engine object shares: the catch that keeps
// exceptions inside the engine, and the facade's log lines.
#pragma once

#include <new>

#include "engutil/memory/MemoryManager.h"
#include "photo/include/AmbrelUnknown.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxEntryGuard.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// work()'s result; E_OUTOFMEMORY when it ran out of memory (the engine's
// allocation-failed mark is cleared, the failure having been answered),
// E_FAIL when it threw anything else.
template <typename Work>
HRESULT GuardedSlot(Work&& work) noexcept {
  return vxplatform::GuardCall(vxplatform::GuardAnswers<HRESULT>{E_OUTOFMEMORY, E_FAIL}, work,
                               [](const std::exception*, HRESULT answer) noexcept {
                                 if (answer == E_OUTOFMEMORY) engutil::g_memory_manager.bMemoryAllocationFailed = false;
                                 return answer;
                               });
}

// work() run as GuardedSlot runs it, answering S_OK whatever it returns:
// the slots whose result the manager does not decide.
template <typename Work>
HRESULT GuardedSetter(Work&& work) noexcept {
  return GuardedSlot([&]() -> HRESULT {
    work();
    return S_OK;
  });
}

// One line to the system log when the DumpInfo switch is on.
void AmbrelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace VX_PHOTO_NS
}  // namespace photo
