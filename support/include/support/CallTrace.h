// The debug log's "FUNCTION : <signature>() entry" and "() end" lines around
// one operation of a module, written through the library's dprintf (only
// while its switch is on).
#pragma once

#include "support/DebugLog.h"

class VxCallTrace {
 public:
  explicit VxCallTrace(const char* szSignature) : m_szSignature(szSignature) {
    dprintf("FUNCTION : %s%s", m_szSignature, "() entry");
  }
  ~VxCallTrace() { dprintf("FUNCTION : %s%s", m_szSignature, "() end"); }
  VxCallTrace(const VxCallTrace&) = delete;
  VxCallTrace& operator=(const VxCallTrace&) = delete;

 private:
  const char* m_szSignature;
};

#define VX_CALL_TRACE() VxCallTrace vxCallTrace(__PRETTY_FUNCTION__)
