// Entry and end lines of the plug-in's operations in the debug log.
#pragma once

#include "support/DebugLog.h"

namespace vxingest {

// "FUNCTION : <declaration>() entry" when made, "... () end" when it ends.
class FunctionTrace {
 public:
  explicit FunctionTrace(const char* declaration, bool entryLine = true) : m_szDeclaration(declaration) {
    if (entryLine) dprintf("FUNCTION : %s%s", m_szDeclaration, "() entry");
  }
  ~FunctionTrace() { dprintf("FUNCTION : %s%s", m_szDeclaration, "() end"); }
  FunctionTrace(const FunctionTrace&) = delete;
  FunctionTrace& operator=(const FunctionTrace&) = delete;

 private:
  const char* m_szDeclaration;
};

}  // namespace vxingest

#define VX_INGEST_TRACE() ::vxingest::FunctionTrace vxTrace_(__PRETTY_FUNCTION__)
