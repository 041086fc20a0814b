#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "catalogue/PyCatalogStore.h"

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "catalogue/AsyncAnswers.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBAccessThreadMgr.h"
#include "catalogue/DBTaskImp.h"
#include "support/DebugLog.h"
#include "support/KThread.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

constexpr unsigned long kWaitForever = ~0UL;

void FreeDBTask(DBTask* pTask) {
  if (!pTask) return;
  delete pTask->pEvent;
  delete pTask;
}

// Queues a synchronous task on `pPool` and waits for it with the interpreter
// lock given up. Nothing is queued without its event, so the caller's record
// is never left to a task nobody waits for. True when the task ran and its
// operation answered success.
bool RunSync(CDBAccessThreadMgr* pPool, const char* szName, int32_t nPriority, DBTaskProc pfnTask,
             DBTaskParam* pParam) {
  if (!pPool) return false;
  PyAutoUnlock unlock;
  DBTask* pTask =
      PyCatalogStore::NewDBTask(szName, nPriority, true, pfnTask, reinterpret_cast<unsigned long>(pParam));
  if (!pTask) {
    dprintf("[PyCatalogStore] Error!! cannot allocate the task (%s)", szName);
    return false;
  }
  if (!pTask->pEvent) {
    dprintf("[PyCatalogStore] Error!! invalid event");
    FreeDBTask(pTask);
    return false;
  }
  pPool->AddTask(*pTask);
  PyCatalogStore::WaitEvent(pTask);
  const bool bDone = pTask->nCode == 0;
  FreeDBTask(pTask);
  return bDone;
}

// The live objects, so that the interpreter's exit can close them.
struct StoreRegistry {
  std::mutex lock;
  std::set<PyCatalogStore*> stores;
  bool bLeaving = false;  // the interpreter is exiting
  // The object the exit is destroying, and the thread doing it; the object's
  // own destructor waits on other threads until it is done.
  PyCatalogStore* pExitClosing = nullptr;
  std::thread::id exitThread;
  std::condition_variable exitClosed;
};

// Never destroyed: objects can outlive the static destructors (an interpreter
// finalised late, a wrapper the binding never frees), and their destructors
// still take it.
StoreRegistry& Registry() {
  static StoreRegistry* registry = new StoreRegistry();
  return *registry;
}

// What stores of a forked child let go: the parent's workers and catalogue,
// never ended in the child.
void LetGo(std::unique_ptr<CDBAccessThreadMgr> pPool, std::unique_ptr<CDBTaskImp> pImp) {
  static std::mutex* lock = new std::mutex();
  static auto* pools = new std::vector<std::unique_ptr<CDBAccessThreadMgr>>();
  static auto* imps = new std::vector<std::unique_ptr<CDBTaskImp>>();
  std::lock_guard<std::mutex> guard(*lock);
  if (pPool) pools->push_back(std::move(pPool));
  if (pImp) imps->push_back(std::move(pImp));
}

}  // namespace

PyCatalogStore::CallScope::CallScope(PyCatalogStore* pStore) : m_pStore(pStore), m_bReady(false) {
  if (!pStore) return;
  // Counted in before the closing flag is read, as Destroy sets the flag
  // before it reads the count: one of the two always sees the other, so
  // Destroy never takes the workers away under a call that got in.
  ++pStore->m_nCallsInside;
  m_bReady = !pStore->m_bClosing && pStore->InOwnProcess() && pStore->m_pThreadMgr && pStore->m_pTaskImp;
  if (!m_bReady) --pStore->m_nCallsInside;
}

PyCatalogStore::CallScope::~CallScope() {
  if (m_bReady) --m_pStore->m_nCallsInside;
}

PyCatalogStore::PyCatalogStore(int nThreadCount, bool bExport) : m_nOwnerProcess(getpid()) {
  d_initEx("PyCatalogStore", L"PyCatalogStore");
  {
    StoreRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.stores.insert(this);
    m_bDropAnswers = registry.bLeaving;
  }
  std::unique_ptr<CDBAccessThreadMgr> pPool(new (std::nothrow) CDBAccessThreadMgr());
  if (pPool) {
    pPool->CreateDBThread(nThreadCount);
    if (pPool->ThreadCount() > 0) {
      m_workers = pPool->Workers();
      m_pThreadMgr = std::move(pPool);
    }
  }
  std::unique_ptr<CDBTaskImp> pImp(new (std::nothrow) CDBTaskImp(bExport));
  if (pImp && pImp->m_pDB && (!bExport || pImp->m_pExportDB)) m_pTaskImp = std::move(pImp);
}

PyCatalogStore::~PyCatalogStore() {
  {
    // The exit may be destroying this object on another thread, which needs
    // the interpreter lock back before it lets go.
    PyAutoUnlock unlock;
    StoreRegistry& registry = Registry();
    std::unique_lock<std::mutex> guard(registry.lock);
    registry.exitClosed.wait(guard, [this, &registry] {
      return registry.pExitClosing != this || registry.exitThread == std::this_thread::get_id();
    });
    registry.stores.erase(this);
  }
  Destroy();
  m_ExportStopFlags.clear();
}

DBTask* PyCatalogStore::NewDBTask(const char* szName, int32_t nPriority, bool bSync, DBTaskProc pfnTask,
                                  unsigned long ulParam) {
  DBTask* pTask = new (std::nothrow) DBTask();
  if (!pTask) return nullptr;
  if (szName) std::strncpy(pTask->szTaskName, szName, sizeof(pTask->szTaskName) - 1);
  pTask->nPriority = nPriority;
  pTask->bSync = bSync;
  pTask->pfnTask = pfnTask;
  pTask->ulParam = ulParam;
  if (bSync) pTask->pEvent = new (std::nothrow) KEvent(true);
  return pTask;
}

bool PyCatalogStore::OnOwnWorker() const {
  const pthread_t self = pthread_self();
  for (const pthread_t& worker : m_workers)
    if (pthread_equal(self, worker)) return true;
  return false;
}

bool PyCatalogStore::InOwnProcess() const { return getpid() == m_nOwnerProcess; }

bool PyCatalogStore::ExecSyncCall(const char* szName, int32_t nPriority, DBTaskProc pfnTask, DBTaskParam* pParam) {
  if (!InOwnProcess()) return false;
  return RunSync(m_pThreadMgr.get(), szName, nPriority, pfnTask, pParam);
}

bool PyCatalogStore::RunTask(const char* szName, DBTaskProc pfnTask, DBTaskParam& param, int32_t nPriority) {
  return ExecSyncCall(szName, nPriority, pfnTask, &param);
}

void PyCatalogStore::WaitEvent(DBTask* pTask) {
  if (!pTask->pEvent) {
    dprintf("[PyCatalogStore] Error!! invalid event");
    return;
  }
  // The task may still be queued or running: its records must outlive it,
  // so a failed wait is reported and the wait goes on.
  while (!pTask->pEvent->Wait(kWaitForever)) dprintf("[PyCatalogStore] WaitEvent (%s) time OUT!!", pTask->szTaskName);
  delete pTask->pEvent;
  pTask->pEvent = nullptr;
}

bool PyCatalogStore::ExecAsyncCall(const char* szName, int32_t nContext1, int32_t nContext2, int32_t nPriority,
                                   DBTaskProc pfnTask, AsyncTaskParam* pParam) {
  CDBAccessThreadMgr* pPool = m_pThreadMgr.get();
  if (!pPool || !pParam || !InOwnProcess()) return false;
  PyAutoUnlock unlock;
  DBTask* pTask =
      NewDBTask(szName, nPriority, false, pfnTask, reinterpret_cast<unsigned long>(&pParam->param));
  if (!pTask) return false;
  pTask->pOwner = this;
  pTask->pfnComplete = &PyCatalogStore::CompleteAsyncTask;
  pTask->nContext1 = nContext1;
  pTask->nContext2 = nContext2;
  pPool->AddTask(*pTask);
  return true;
}

int PyCatalogStore::CompleteAsyncTask(unsigned long ulTask) {
  if (!ulTask) return 0;
  DBTask* pTask = reinterpret_cast<DBTask*>(ulTask);
  auto* pAsync = reinterpret_cast<AsyncTaskParam*>(pTask->ulParam);
  if (pAsync) {
    DBTaskParam& param = pAsync->param;
    PyCatalogStore* pOwner = pTask->pOwner;
    if (const AsyncAnswerKind* pKind = AsyncAnswerKindOf(param.nFlags)) {
      PyAutoLock lock(PyAutoLock::kSkipAtExit);
      if ((pOwner && pOwner->m_bDropAnswers) || !lock.Held()) {
        pKind->pfnDiscard(param);
      } else {
        PyObject* pPayload = pKind->pfnBuild(param);
        if (pPayload && pOwner && pOwner->m_pCallable) {
          PyObject* pAnswer = Py_BuildValue("{i:N}", pKind->nCode, pPayload);
          if (pAnswer) {
            pOwner->CallBack("siiN", PY_EVENT_ASYNCFUN, pTask->nContext1, pTask->nContext2, pAnswer);
          } else {
            PyPrintScriptError();
          }
        } else {
          Py_XDECREF(pPayload);
        }
      }
    }
    if (pAsync->pfnFreeInput && param.pInput) pAsync->pfnFreeInput(param.pInput);
    delete pAsync;
  }
  FreeDBTask(pTask);
  return 1;
}

int PyCatalogStore::RunFlagTask(const char* szName, DBTaskProc pfnTask) {
  CallScope scope(this);
  if (!scope) return 0;
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  if (!RunTask(szName, pfnTask, param)) return 0;
  return param.ulResult != 1 ? 1 : 0;
}

int PyCatalogStore::Destroy() {
  m_bClosing = true;
  if (!InOwnProcess()) {
    // A child forked from the maker: the workers are the parent's threads
    // and the catalogue, its connection and its hold the parent's. Nothing
    // of them is joined, committed or closed here; they are let go, kept
    // where the child's leak checks find them.
    LetGo(std::move(m_pThreadMgr), std::move(m_pTaskImp));
    PyAutoLock lock;
    SetCallback(nullptr);
    return 1;
  }
  if (OnOwnWorker()) {
    // Called from a callback on one of our own workers: the pool cannot be
    // joined from inside it, nor the calls waiting on that worker waited
    // for. The object takes no further calls; the destructor finishes.
    PyAutoLock lock;
    SetCallback(nullptr);
    return 1;
  }
  {
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> once(m_destroyLock);
    while (m_nCallsInside.load() > 0) usleep(1000);
    // The workers finish what is queued (asynchronous answers included, which
    // need the interpreter lock) before they are joined; only then is the
    // catalogue committed and closed. Closed by a queued task instead, the
    // close could run on one worker while another still had a write taken
    // before it, which would then find the catalogue gone.
    const bool bOpened = m_pThreadMgr && m_pTaskImp;
    m_pThreadMgr.reset();
    if (bOpened) {
      DBTaskParam param{};
      param.pDB = m_pTaskImp->m_pDB;
      CDBTaskImp::CloseDB(reinterpret_cast<unsigned long>(&param));
    }
    m_pTaskImp.reset();
  }
  PyAutoLock lock;
  SetCallback(nullptr);
  return 1;
}

void PyCatalogStore::CloseAllAtInterpreterExit() {
  StoreRegistry& registry = Registry();
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.bLeaving = true;
    for (PyCatalogStore* pStore : registry.stores) pStore->m_bDropAnswers = true;
  }
  // One object at a time, without the registry's lock: destroying one gives
  // the interpreter lock up, and other threads may make or drop objects
  // meanwhile. Dropping its callback may free the object itself (the last
  // reference held by the callback), so it is not touched after Destroy.
  for (;;) {
    PyCatalogStore* pStore = nullptr;
    {
      std::lock_guard<std::mutex> guard(registry.lock);
      for (PyCatalogStore* pLive : registry.stores) {
        if (!pLive->m_bExitClosed) {
          pStore = pLive;
          break;
        }
      }
      if (!pStore) return;
      pStore->m_bExitClosed = true;
      registry.pExitClosing = pStore;
      registry.exitThread = std::this_thread::get_id();
    }
    pStore->Destroy();
    {
      std::lock_guard<std::mutex> guard(registry.lock);
      registry.pExitClosing = nullptr;
    }
    registry.exitClosed.notify_all();
  }
}

int PyCatalogStore::CreateDB(WCHAR* pwzPath, int nKind) {
  CallScope scope(this);
  if (!scope) return 0;
  std::unique_ptr<vx_tuple<std::wstring, int32_t>> pIn(
      new (std::nothrow) vx_tuple<std::wstring, int32_t>(pwzPath ? pwzPath : L"", nKind));
  if (!pIn) return 0;
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  param.pInput = pIn.get();
  if (!RunTask("CreateDB Task", &CDBTaskImp::CreateDB, param)) return 0;
  return param.ulResult != 1 ? 1 : 0;
}

int PyCatalogStore::OpenDB(WCHAR* pwzPath) {
  CallScope scope(this);
  if (!scope) return 0;
  std::unique_ptr<vx_tuple<std::wstring>> pIn(new (std::nothrow) vx_tuple<std::wstring>(pwzPath ? pwzPath : L""));
  if (!pIn) return 0;
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  param.pInput = pIn.get();
  if (!RunTask("OpenDB Task", &CDBTaskImp::OpenDB, param)) return 0;
  return param.ulResult != 1 ? 1 : 0;
}

int PyCatalogStore::CloseDB() { return RunFlagTask("CloseDB Task", &CDBTaskImp::CloseDB); }
int PyCatalogStore::Sync() { return RunFlagTask("Sync Task", &CDBTaskImp::Sync); }
int PyCatalogStore::BeginTransaction() { return RunFlagTask("BeginTransaction Task", &CDBTaskImp::BeginTransaction); }
int PyCatalogStore::EndTransaction() { return RunFlagTask("EndTransaction Task", &CDBTaskImp::EndTransaction); }
int PyCatalogStore::RollbackTransaction() {
  return RunFlagTask("RollbackTransaction Task", &CDBTaskImp::RollbackTransaction);
}
int PyCatalogStore::CleanDBFreeSpace() { return RunFlagTask("CleanDBFreeSpace Task", &CDBTaskImp::CleanDBFreeSpace); }
int PyCatalogStore::QuickCheck() { return RunFlagTask("QuickCheck Task", &CDBTaskImp::QuickCheck); }

int PyCatalogStore::AsyncSync() {
  CallScope scope(this);
  if (!scope) return 0;
  auto* pAsync = new (std::nothrow) AsyncTaskParam();
  if (!pAsync) return 0;
  pAsync->param.pDB = m_pTaskImp->m_pDB;
  pAsync->param.nFlags = DB_SYNC_UNHEARD;
  if (!ExecAsyncCall("AsyncSync Task", 0, 0, DB_TASK_PRIORITY_NORMAL, &CDBTaskImp::Sync, pAsync)) {
    delete pAsync;
    return 0;
  }
  return 1;
}

namespace {

// The text a GetDBGUID or GetDBVersion task answered, as a new script
// object; None when it answered nothing.
PyObject* TakeTextAnswer(const DBTaskParam& param) {
  auto* pResult = reinterpret_cast<vx_tuple<std::wstring>*>(param.ulResult);
  if (!pResult) Py_RETURN_NONE;
  PyObject* pText = NewUnicode(pResult->v1);
  delete pResult;
  return pText;
}

}  // namespace

PyObject* PyCatalogStore::RunTextTask(const char* szName, DBTaskProc pfnTask) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  if (!RunTask(szName, pfnTask, param)) Py_RETURN_NONE;
  return TakeTextAnswer(param);
}

PyObject* PyCatalogStore::GetDBGUID() { return RunTextTask("GetDBGUID Task", &CDBTaskImp::GetDBGUID); }
PyObject* PyCatalogStore::GetDBVersion() { return RunTextTask("GetDBVersion Task", &CDBTaskImp::GetDBVersion); }

int PyCatalogStore::IsDBValid() {
  CallScope scope(this);
  if (!scope) return 0;
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  if (!RunTask("CheckDBValid Task", &CDBTaskImp::IsDBValid, param)) return 0;
  return static_cast<int>(param.ulResult);
}

int PyCatalogStore::SetPyCallback(PyObject* pCallback) {
  SetCallback(pCallback);
  return 1;
}

int PyCatalogStore::CallbackManger(ULONG_PTR ulTask) {
  // Task records never reach scripts, so no other value can name one: it
  // is refused rather than followed as an address.
  if (ulTask != 0) dprintf("[PyCatalogStore] CallbackManger: refused the value 0x%lx", ulTask);
  return 0;
}
