// "<prefix><operation>() entry" and "() end" in the plug-in's debug log
// around one operation: "FUNCTION : " for the object's slots, "INTERFACE: "
// for the readers.
#pragma once

#include "imaging/common/RetouchDebug.h"

class CLensDebugLines {
 public:
  CLensDebugLines(const char* szPrefix, const char* szOperation) : m_szPrefix(szPrefix), m_szOperation(szOperation) {
    DebugMsg("%s%s%s", m_szPrefix, m_szOperation, "() entry");
  }
  ~CLensDebugLines() { DebugMsg("%s%s%s", m_szPrefix, m_szOperation, "() end"); }
  CLensDebugLines(const CLensDebugLines&) = delete;
  CLensDebugLines& operator=(const CLensDebugLines&) = delete;

 private:
  const char* m_szPrefix;
  const char* m_szOperation;
};

#define LENS_INTERFACE_LINES(operation) CLensDebugLines interfaceLines("INTERFACE: ", operation)
