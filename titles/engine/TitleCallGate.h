// One call at a time on a title engine, and the holds that keep an engine
// alive. The title objects give the interpreter lock up around their engine
// work, so a second script thread can reach the object, or the engine
// through the pointer a script took from it, while the first one's work
// runs. Each engine made by GetTitleHost therefore has a busy lock: the
// owning object holds it for each of its operations, the script interface
// and the interpolators take it for each engine call, and a call that finds
// another thread's call running is refused with the busy answer, touching
// nothing. No call waits for another; only the owner's destruction waits
// for the call that runs.
//
// An engine is held by its owner and by every interpolator that follows it,
// and destroyed when the last hold goes, so an interpolator never samples a
// freed engine. Engines made elsewhere (by a test, or handed in by a script
// from its own module) have neither lock nor holds: calls on them always
// enter, and they live as their maker says.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "support/OneCall.h"
#include "titles/IJexTitle2.h"

namespace titles {

// The text of the busy answer.
using vxsupport::kBusyText;

struct CallGate {
  std::recursive_mutex busy;
  // Set once the owner is being destroyed: the owner's own operations no
  // longer enter.
  std::atomic<bool> closing{false};
};

// The gate of an engine made by GetTitleHost in either title module; null
// for any other engine.
CallGate* GateOf(IJex_Title2* pTitle);

// One more hold on an engine of GetTitleHost (none on any other engine).
void HoldEngine(IJex_Title2* pTitle);
// Gives one hold back; the last one destroys the engine. An engine made
// elsewhere is left alone.
void DropEngine(IJex_Title2* pTitle);

// One hold on an engine for the holder's life.
class EngineHold {
 public:
  explicit EngineHold(IJex_Title2* pTitle) : m_pTitle(pTitle) { HoldEngine(pTitle); }
  ~EngineHold() { DropEngine(m_pTitle); }
  EngineHold(const EngineHold&) = delete;
  EngineHold& operator=(const EngineHold&) = delete;

 private:
  IJex_Title2* m_pTitle;
};

// A call on an engine for the holder's scope: entered when the engine is
// free or already held by the calling thread (an operation of the owner
// calling the engine), and always for an engine without a gate.
class EngineCall {
 public:
  EngineCall() = default;
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

  bool Enter(IJex_Title2* pTitle) {
    CallGate* pGate = GateOf(pTitle);
    if (!pGate) return true;
    m_call.emplace(pGate->busy);
    return static_cast<bool>(*m_call);
  }
  // The same for an operation of the owning object, which no longer enters
  // once the owner's destruction has begun.
  bool EnterOwner(IJex_Title2* pTitle) {
    CallGate* pGate = GateOf(pTitle);
    return Enter(pTitle) && !(pGate && pGate->closing.load());
  }

 private:
  std::optional<vxsupport::OneCall> m_call;
};

}  // namespace titles
