// The engine's trace lines: "FUNCTION : " with each operation's signature
// and "() entry" / "() end", through the module's debug log.
#pragma once

#include "support/DebugLog.h"

namespace {

enum class Traced {
#define VX_TITLE_TRACED(id, name, signature) id,
#include "TitleTrace.inc"
#undef VX_TITLE_TRACED
};

struct TracedText {
  const char* name;
  const char* signature;
};

constexpr TracedText kTraced[] = {
#define VX_TITLE_TRACED(id, name, signature) {name, signature},
#include "TitleTrace.inc"
#undef VX_TITLE_TRACED
};

// The entry line now, the end line when the operation returns.
class Trace {
 public:
  explicit Trace(Traced op) : m_op(op) { dprintf("FUNCTION : %s%s", kTraced[int(m_op)].signature, "() entry"); }
  ~Trace() { dprintf("FUNCTION : %s%s", kTraced[int(m_op)].signature, "() end"); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  // The line of an operation that is not implemented here.
  void NotImplemented() const {
    dprintf("\x1b[01;31m" "FUNCTION : %s%s " "\x1b[00m", kTraced[int(m_op)].name, "() E_NOIMPL");
  }

 private:
  Traced m_op;
};

// A stub with its line between entry and end.
template <class Result>
Result TracedStub(Traced op, Result result) {
  Trace trace(op);
  trace.NotImplemented();
  return result;
}

template <class Result>
Result TracedNoOp(Traced op, Result result) {
  Trace trace(op);
  return result;
}

}  // namespace
