// "INTERFACE: <operation>() entry" and "() end" in the plug-in's debug log
// around a reader's operation.
#pragma once

#include "imaging/common/RetouchDebug.h"

class CLensInterfaceLines {
 public:
  explicit CLensInterfaceLines(const char* szOperation) : m_szOperation(szOperation) {
    DebugMsg("INTERFACE: %s%s", m_szOperation, "() entry");
  }
  ~CLensInterfaceLines() { DebugMsg("INTERFACE: %s%s", m_szOperation, "() end"); }
  CLensInterfaceLines(const CLensInterfaceLines&) = delete;
  CLensInterfaceLines& operator=(const CLensInterfaceLines&) = delete;

 private:
  const char* m_szOperation;
};
