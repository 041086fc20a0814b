// The work unit of the core's pools. A unit that can split itself answers
// m_fnDuplicate with a new heap unit doing part index of count; the pool
// that asked deletes it. A unit that says so in m_fnRunsPartsInPlace runs a
// part itself through m_fnExecPart instead, so that a split makes no copies
// on the heap. The unit handed to a pool stays its caller's.
#pragma once

#include <vector>

#include "imaging/exec/CoreMutex.h"
#include "platform/VxResult.h"

namespace vxretouch {

class ThreadProc {
 public:
  ThreadProc() = default;
  // A copy gets a mutex of its own.
  ThreadProc(const ThreadProc&) {}
  ThreadProc& operator=(const ThreadProc&) { return *this; }
  virtual ~ThreadProc() = default;

  virtual HRESULT Exec() = 0;
  virtual ThreadProc* m_fnDuplicate(int nIndex, int nCount) { return nullptr; }
  // True when m_fnExecPart(i, n) does part i of n with what a duplicate of
  // that part would do, and may be called for several parts at once, on any
  // threads (the unit itself only read).
  virtual bool m_fnRunsPartsInPlace() const { return false; }
  virtual HRESULT m_fnExecPart(int nIndex, int nCount) { return E_NOTIMPL; }

  // Append the non-null parts (i, nCount), respectively (i * k, nCount * k),
  // for i = 0 .. nCount - 1; the caller owns what is appended.
  void CreateMultiProc(std::vector<ThreadProc*>& vecProcs, int nCount);
  void CreateMultiProc(std::vector<ThreadProc*>& vecProcs, int k, int nCount);

  // For the unit's own use; the pools never take it.
  CRecursiveMutex& GetLock() { return m_mutex; }

 private:
  CRecursiveMutex m_mutex;
};

}  // namespace vxretouch
