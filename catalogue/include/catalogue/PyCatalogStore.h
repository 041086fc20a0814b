// PyCatalogStore: the one class through which scripts reach a catalogue
// database. Every script method turns its arguments into an input record and
// hands it to one catalogue operation as a task run by the object's workers;
// the calling thread waits for the answer with the interpreter lock given up
// (synchronous methods) or receives it through the script callback
// (asynchronous methods).
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CatalogConstants.h"
#include "catalogue/DBTask.h"
#include "support/PyCallback.h"
#include "definitions/VxBaseTypes.h"

struct mapObj;
struct SearchCondition;
class CDBAccessThreadMgr;
class CDBTaskImp;
class IEncodeBuffer;
class PyThumbnailInfoMgr;

typedef unsigned long ULONG_PTR;

// The parameter record of an asynchronous task, on the heap: the operation
// sees `param`; the completion frees the input record with `pfnFreeInput`
// (which knows its type), then this record.
struct AsyncTaskParam {
  DBTaskParam param;
  void (*pfnFreeInput)(void* pInput);
};

class PyCatalogStore : public PyCallback {
 public:
  // 1 to 16 workers (other counts are brought into that range); the export
  // target object only with `bExport`.
  PyCatalogStore(int nThreadCount = 1, bool bExport = false);
  ~PyCatalogStore() override;

#include "CatalogMethods.inc"

  // The task frame.
  static DBTask* NewDBTask(const char* szName, int32_t nPriority, bool bSync, DBTaskProc pfnTask,
                           unsigned long ulParam);
  // Runs one operation and waits for it with the interpreter lock given up.
  // False when nothing could be queued (the parameter record is then
  // unchanged) or when the operation answered a failure (non-zero): the
  // caller answers its failure value.
  bool ExecSyncCall(const char* szName, int32_t nPriority, DBTaskProc pfnTask, DBTaskParam* pParam);
  // Waits for a synchronous task's event until it is set, then frees it.
  static void WaitEvent(DBTask* pTask);
  // Queues one operation whose answer goes to the script callback; the heap
  // parameter record (and what it holds) then belongs to the completion.
  bool ExecAsyncCall(const char* szName, int32_t nContext1, int32_t nContext2, int32_t nPriority,
                     DBTaskProc pfnTask, AsyncTaskParam* pParam);
  // The completion function of asynchronous tasks (run on the worker):
  // delivers the answer, frees the task, its parameter and its records.
  // Returns 1, or 0 for the address 0.
  static int CompleteAsyncTask(unsigned long ulTask);
  // Run when the interpreter begins to exit, before it finalises: every live
  // object is destroyed (its transaction committed, its queue drained, its
  // workers joined) and the answers still queued are dropped, as are those
  // of objects made afterwards, so that no worker reaches into an
  // interpreter that is going away.
  static void CloseAllAtInterpreterExit();

  // Script values to native form (the interpreter lock held).
  static void ParseMapPyObject(PyObject* pObject, mapObj& map);
  static std::wstring PyObjToString(PyObject* pObject);
  // A search dictionary {"Combine": ..., "Condition": [...]}; parts that do
  // not fit the grammar are skipped.
  static void ParseSearchCondition(PyObject* pObject, SearchCondition& search);

  CDBTaskImp* TaskImp() const { return m_pTaskImp.get(); }
  CDBAccessThreadMgr* ThreadMgr() const { return m_pThreadMgr.get(); }
  // Whether the calling thread is one of this object's workers (a callback
  // of an answer, say); safe while another thread destroys the object.
  bool OnOwnWorker() const;
  // Whether this is the process that made the object. In a child forked
  // from it the workers are not there and the catalogue is the parent's:
  // every call answers its failure at once.
  bool InOwnProcess() const;

  // Held by every method from its readiness check to its last use of the
  // object: Destroy waits until no call is inside before it takes the pool
  // and the databases away. False when the object is not ready (no pool or
  // no operation set), after Destroy for instance.
  class CallScope {
   public:
    explicit CallScope(PyCatalogStore* pStore);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    explicit operator bool() const { return m_bReady; }

   private:
    PyCatalogStore* m_pStore;
    bool m_bReady;
  };

  // Runs a synchronous task (the parameter record filled by the caller).
  // False when nothing could be queued or the operation failed.
  bool RunTask(const char* szName, DBTaskProc pfnTask, DBTaskParam& param,
               int32_t nPriority = DB_TASK_PRIORITY_NORMAL);

 private:
  std::unique_ptr<CDBAccessThreadMgr> m_pThreadMgr;
  std::unique_ptr<CDBTaskImp> m_pTaskImp;
  std::map<int32_t, int8_t> m_ExportStopFlags;
  // The pool's workers, kept after the pool has gone.
  std::vector<pthread_t> m_workers;
  pid_t m_nOwnerProcess;
  // One Destroy at a time: a second finds the members gone.
  std::mutex m_destroyLock;
  std::atomic<int> m_nCallsInside{0};
  std::atomic<bool> m_bClosing{false};  // set by Destroy: no new call gets in
  std::atomic<bool> m_bDropAnswers{false};  // the interpreter is exiting: answers go nowhere
  bool m_bExitClosed = false;  // destroyed by the interpreter's exit; guarded by the registry's lock

  // A synchronous task with only a result code; 1 when it ran and did not
  // answer failure.
  int RunFlagTask(const char* szName, DBTaskProc pfnTask);
  // A synchronous task answering a vx_tuple<std::wstring>: its text, or None.
  PyObject* RunTextTask(const char* szName, DBTaskProc pfnTask);
};
