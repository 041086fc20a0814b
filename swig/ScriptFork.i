/* A fork. Python's fork keeps only the thread that called it; the threads
 * that were inside calls, waiting on an end or running the reaper never run
 * in the child. In the child, before any script code runs there (a handler
 * of the fork itself), the boundary's state is put right for the one
 * thread it has: the calls other threads were making are no longer
 * counted, so an end waits for none of them (the references they held are
 * kept as lost holds, so a re-make tells the script's from a module's as
 * before and waits for none of them); an object whose end another
 * thread was making at the fork stays closed (its calls are refused as on a
 * deleted object); the boundary's own locks start free; a later end from
 * within starts a reaper of the child's own. The buffers' locks and every
 * other lock of the support library (KCritSec) are taken over at the
 * child's first use when a thread the child has not held them. */
%{
#include <new>
#include <pthread.h>

namespace {

VxCallTable* g_pVxForkCalls = nullptr;

/* A counted object whose pixels another thread was re-making at the fork:
 * the pointer objects the answers made over it are cleared, owning
 * nothing, so that the child's calls on it are refused as on a deleted
 * object. (Their references stay: nothing of the interpreter's runs in
 * the fork's handler.) */
void VxForkCloseHalfMade(VxCallEntry& entry) {
  for (PyObject* pObject : entry.scriptObjects) {
    SwigPyObject* pThis = reinterpret_cast<SwigPyObject*>(pObject);
    pThis->ptr = nullptr;
    pThis->own = 0;
  }
  entry.pScriptPointer = nullptr;
  entry.pScriptType = nullptr;
}

void VxAfterForkInChild() {
  if (VxCallTable* pTable = g_pVxForkCalls) {
    const void* pMe = VxCallThisThread();
    new (&pTable->mutex) std::mutex();
    new (&pTable->changed) std::condition_variable();
    pTable->nWaiting = 0;
    pTable->bReaperStarted = false;
    pTable->pReaper = nullptr;
    pTable->Each([pMe](VxCallEntry& entry) {
      auto gone = [&entry, pMe](VxCallEntry::Thread& t) {
        if (!t.pThread || t.pThread == pMe) return;
        entry.nCalls -= t.nCalls;
        entry.nHolds -= t.nHolds;
        entry.nLost += t.nHolds;
        t = VxCallEntry::Thread{};
      };
      for (VxCallEntry::Thread& t : entry.aThreads) gone(t);
      for (VxCallEntry::Thread& t : entry.more) gone(t);
      entry.nWaiting = 0;
      /* A re-make of its pixels was another thread's, which the child has
       * not: the child's calls would wait for it for ever. One under way
       * that moves them left them half made (the old ones freed, perhaps,
       * and no new ones yet): the object is closed. A clear left them
       * where they are. */
      if (entry.eRemake == VxRemakeRunning && !entry.bRemakeInPlace) VxForkCloseHalfMade(entry);
      entry.eRemake = VxRemakeNone;
      if (entry.eState == VxCallPausing) entry.eState = VxCallEnding;
      entry.bReaping = entry.bReapTaken = false;
    });
  }
  vxexit::AfterForkInChild(vxexit::Known());
}

}  // namespace
%}

%init %{
  if (!g_pVxForkCalls) {
    g_pVxForkCalls = &VxCalls();
    pthread_atfork(nullptr, nullptr, &VxAfterForkInChild);
  }
%}
