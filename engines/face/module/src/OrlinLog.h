// The face module's debug lines: written through the module support
// library's dprintf, and only when the module's switch is on (QEL_DumpMsg).
// Every line names its method in brackets; failures add "[Failed!]". And
// the agent's one-call guard, which writes one of them.
#pragma once

#include "support/DebugLog.h"
#include "support/OneCall.h"

namespace orlin {

// The tag the agent hands the support library when it is constructed.
inline constexpr const char* kLogTag = "OrlinAgent";

}  // namespace orlin

// Holds the agent's call lock for the rest of the method; `answer` (the
// method's failure answer) when a call on another thread holds it.
#define ORLIN_ONE_CALL_OR(answer)                                  \
  const vxsupport::OneCall oneCall_(m_csCall);                     \
  if (!oneCall_) {                                                 \
    dprintf("[%s] busy with a call on another thread", __func__);  \
    return answer;                                                 \
  }

