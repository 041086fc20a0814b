// Entry and end lines of an operation in the carrier's debug log:
// "FUNCTION : <name>() entry" and "... () end".
#pragma once

#include "support/DebugLog.h"

namespace vxcolourlog {

class FunctionLines {
 public:
  explicit FunctionLines(const char* pszName) : m_pszName(pszName) {
    dprintf("FUNCTION : %s%s", m_pszName, "() entry");
  }
  ~FunctionLines() { dprintf("FUNCTION : %s%s", m_pszName, "() end"); }
  FunctionLines(const FunctionLines&) = delete;
  FunctionLines& operator=(const FunctionLines&) = delete;

 private:
  const char* m_pszName;
};

}  // namespace vxcolourlog
