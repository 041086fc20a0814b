// The layer module's native half: the allocator's failure lines (the shared
// opener's reasons, with the module's spelling of the missing factory and
// without it) and the forwarding rule's interpreter lock.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Forward.h"
#include "Interpreter.h"
#include "platform/SystemLog.h"
#include "buffers/BufferAllocator.h"
#include "support/DebugLog.h"

namespace {

// The debug log's lines, the switch on, while it lives.
class DebugLines {
 public:
  // The initialiser list saves the switch before the body turns it on; saving it later would make
  // the destructor restore the wrong state.
  DebugLines() : m_bWas(_check_reg.m_bEnable) {
    _check_reg.m_bEnable = true;
    // The sink holds this object's address, so the object must stay where it was built until the
    // destructor has put the previous sink back.
    m_previous = vxsys::SetSystemLogSink([this](const std::string& line) { m_lines.push_back(line); });
  }
  ~DebugLines() {
    // The sink goes back before the members are destroyed, so no line can be pushed into a dead
    // vector.
    vxsys::SetSystemLogSink(m_previous);
    _check_reg.m_bEnable = m_bWas;
  }
  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  bool m_bWas;
  vxsys::LogSink m_previous;
  std::vector<std::string> m_lines;
};

// One case: the library to open, the optional line for a missing factory, and the single log line
// expected.
struct ReasonRow {
  const char* szPath;
  const char* szLine;     // the module's argument, or null for none
  const char* szExpected;
};

TEST(LayerModuleAllocator, ReasonLines) {
  // Each library is tried with and without the argument. Only the one lacking a factory changes
  // its line: the built-in spelling has a small x in "CREATEVxBUFFERALLOCATOR", the argument a
  // capital one.
  const ReasonRow rows[] = {
      {"/nonexistent/VxBufferAllocator.so", nullptr, "load Buffer Allocator dll fail"},
      {"/nonexistent/VxBufferAllocator.so", "get CREATEVXBUFFERALLOCATOR fail", "load Buffer Allocator dll fail"},
      {FAKE_ALLOCATOR_NO_FACTORY, nullptr, "get CREATEVxBUFFERALLOCATOR fail"},
      {FAKE_ALLOCATOR_NO_FACTORY, "get CREATEVXBUFFERALLOCATOR fail", "get CREATEVXBUFFERALLOCATOR fail"},
      {FAKE_ALLOCATOR_NULL, nullptr, "Create Buffer Allocator instance fail"},
      {FAKE_ALLOCATOR_NULL, "get CREATEVXBUFFERALLOCATOR fail", "Create Buffer Allocator instance fail"},
  };
  for (const ReasonRow& row : rows) {
    SCOPED_TRACE(std::string(row.szPath) + (row.szLine ? " with the line" : ""));
    void* hLib = nullptr;
    IBufferAllocator* pAllocator = nullptr;
    // A fresh capture for each row, so the check below sees exactly one line, from this open
    // alone.
    DebugLines lines;
    // Two separate calls, so that the form without the fourth argument is itself exercised.
    const HRESULT hr = row.szLine ? VxOpenBufferAllocator(row.szPath, hLib, pAllocator, row.szLine)
                                  : VxOpenBufferAllocator(row.szPath, hLib, pAllocator);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(pAllocator, nullptr);
    EXPECT_EQ(lines.Lines(), std::vector<std::string>{row.szExpected});
    // Freeing must also work after a failed open, and leave the handle null whatever the open had
    // put there.
    VxFreeBufferAllocator(hLib, pAllocator);
    EXPECT_EQ(hLib, nullptr);
  }
}

TEST(LayerModuleAllocator, LoadsAndFrees) {
  void* hLib = nullptr;
  IBufferAllocator* pAllocator = nullptr;
  DebugLines lines;
  // The line given for a missing factory must not show up on success, which the empty log below
  // confirms.
  ASSERT_EQ(VxOpenBufferAllocator(FAKE_ALLOCATOR, hLib, pAllocator, "unused"), S_OK);
  EXPECT_NE(pAllocator, nullptr);
  EXPECT_TRUE(lines.Lines().empty());
  VxFreeBufferAllocator(hLib, pAllocator);
  EXPECT_EQ(pAllocator, nullptr);
  EXPECT_EQ(hLib, nullptr);
}

struct Probe {
  int nCalls = 0;
  // -1 is neither of PyGILState_Check's answers, so a call that never ran cannot pass for either
  // lock state.
  int nHeld = -1;
  HRESULT Call() {
    ++nCalls;
    nHeld = PyGILState_Check();
    // Gives 0x80000009, a recognisable value that the test can follow through Forward.
    return static_cast<HRESULT>(0x80000008u) + 1;
  }
};

TEST(LayerModuleForward, MissingInterfaceAnswersWithoutCalling) {
  bool bCalled = false;
  Probe* pNone = nullptr;
  // Both answer types and both lock settings are tried; bCalled would betray a lambda run with the
  // null pointer.
  EXPECT_EQ(canvas::Forward(pNone, E_FAIL, true, [&](Probe*) { bCalled = true; return S_OK; }), E_FAIL);
  EXPECT_EQ(canvas::Forward(pNone, static_cast<PyObject*>(nullptr), false,
                            [&](Probe*) { bCalled = true; return Py_None; }), nullptr);
  EXPECT_FALSE(bCalled);
}

TEST(LayerModuleForward, LockGivenUpExactlyAroundTheCall) {
  // Makes sure this thread holds the lock whatever its state before; the release at the end
  // restores that state.
  PyGILState_STATE state = PyGILState_Ensure();
  ASSERT_TRUE(PyGILState_Check());
  for (const bool bReleased : {true, false}) {
    SCOPED_TRACE(bReleased);
    Probe probe;
    const HRESULT hr = canvas::Forward(&probe, E_FAIL, bReleased, [](Probe* p) { return p->Call(); });
    EXPECT_EQ(hr, static_cast<HRESULT>(0x80000009u));  // the callee's code, unchanged
    EXPECT_EQ(probe.nCalls, 1);
    // Inside the call the lock reads 0 when given up and 1 when kept; after it, the next line
    // wants it held in both cases.
    EXPECT_EQ(probe.nHeld, bReleased ? 0 : 1);
    EXPECT_TRUE(PyGILState_Check());
  }
  PyGILState_Release(state);
}

}  // namespace
