/* The calls running on each native object, one table for every module of
 * the process (the interpreter's state dictionary holds it, as it holds the
 * handed-out pointers), so that
 *   - a call is counted from the moment its object argument is taken until
 *     it returns;
 *   - an end (a delete_, or a function a module names an end) closes its
 *     object, so that a call made afterwards from another thread is refused
 *     as one on a deleted object (or, behind an end the object outlives,
 *     waits for that end and then runs), and then waits, with the
 *     interpreter lock given up, for the calls counted before it: a caller
 *     in a loop cannot hold it off;
 *   - a counted object (a buffer, say) that a call takes, as its object or
 *     as any other argument, is held by a reference of the call's own until
 *     the call returns; a Release or delete answers as if that reference
 *     were not there.
 * Every change is made under the interpreter lock; only waiting is done
 * without it.
 *
 * An end made on a thread that is itself inside a call on the same object
 * (from a callable the object called) cannot wait for that call: it runs
 * unguarded and the module's own rules answer it. */
%{
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace {

/* Whether T is a whole class here (not only declared). */
template <class T, class = void>
struct VxCallComplete : std::false_type {};
template <class T>
struct VxCallComplete<T, decltype(void(sizeof(T)))> : std::true_type {};

/* Counted classes: a script's reference is one of the object's own (an
 * AddRef/Release count); the buffer script interface names them. */
template <class T>
struct VxSelfCounted : std::false_type {};

/* The one address of an object, whichever of its classes a pointer names;
 * kept as a number, since it names the object after it is gone too. */
typedef std::uintptr_t VxCallAddress;
template <class T>
VxCallAddress VxCallKey(T* p) {
  if constexpr (VxCallComplete<T>::value) {
    if constexpr (std::is_polymorphic<T>::value) return reinterpret_cast<VxCallAddress>(dynamic_cast<const void*>(p));
  }
  return reinterpret_cast<VxCallAddress>(static_cast<const void*>(p));
}

enum VxCallState : unsigned char {
  VxCallOpen,     // calls come in
  VxCallEnding,   // a delete is under way: calls are refused
  VxCallPausing,  // an end the object outlives is under way: calls wait for it
};

struct VxCallEntry {
  struct Thread {
    const void* pThread;
    int nCalls;
  };
  int nCalls = 0;    // counted calls running
  int nHolds = 0;    // references the calls hold
  int nWaiting = 0;  // threads waiting on this entry
  VxCallState eState = VxCallOpen;
  Thread aThreads[6] = {};  // whose calls run (a seventh caller is counted only)

  bool Idle() const { return !nCalls && !nHolds && !nWaiting && eState == VxCallOpen; }
  int CallsOf(const void* pThread) const {
    for (const Thread& t : aThreads)
      if (t.pThread == pThread) return t.nCalls;
    return 0;
  }
  void Add(const void* pThread) {
    ++nCalls;
    Thread* pFree = nullptr;
    for (Thread& t : aThreads) {
      if (t.pThread == pThread) {
        ++t.nCalls;
        return;
      }
      if (!t.pThread && !pFree) pFree = &t;
    }
    if (pFree) *pFree = Thread{pThread, 1};
  }
  void Remove(const void* pThread) {
    --nCalls;
    for (Thread& t : aThreads) {
      if (t.pThread == pThread) {
        if (--t.nCalls == 0) t.pThread = nullptr;
        return;
      }
    }
  }
};

struct VxCallTable {
  size_t nLayout;  // sizeof(VxCallTable): every module reads it alike
  std::unordered_map<VxCallAddress, VxCallEntry> entries;
  std::mutex mutex;                  // for waiting only
  std::condition_variable changed;   // a call left or an end ended
  long nWaiting = 0;                 // threads waiting anywhere
  /* A test's hook, run (interpreter lock held) as a function's native
   * call starts, its arguments taken. */
  void (*pfnStarts)(const char* szName) = nullptr;
};

VxCallTable& VxCalls() {
  static VxCallTable* s_pTable = nullptr;
  if (s_pTable) return *s_pTable;
  static const char kName[] = "vx.calls";
  PyInterpreterState* pState = PyInterpreterState_Get();
  PyObject* pDict = pState ? PyInterpreterState_GetDict(pState) : nullptr;
  PyObject* pCapsule = pDict ? PyDict_GetItemString(pDict, kName) : nullptr;
  VxCallTable* pTable = pCapsule ? static_cast<VxCallTable*>(PyCapsule_GetPointer(pCapsule, kName)) : nullptr;
  if (pTable && pTable->nLayout != sizeof(VxCallTable)) pTable = nullptr;
  if (!pTable) {
    PyErr_Clear();
    /* Lives as long as the process: every module keeps its address. */
    pTable = new VxCallTable();
    pTable->nLayout = sizeof(VxCallTable);
    pTable->entries.reserve(64);
    pCapsule = pDict ? PyCapsule_New(pTable, kName, nullptr) : nullptr;
    if (pCapsule) {
      if (PyDict_SetItemString(pDict, kName, pCapsule) < 0) PyErr_Clear();
      Py_DECREF(pCapsule);
    } else {
      PyErr_Clear();
    }
  }
  s_pTable = pTable;
  return *pTable;
}

inline const void* VxCallThisThread() { return PyThreadState_Get(); }

void VxCallNotify(VxCallTable& table) {
  if (!table.nWaiting) return;
  const std::lock_guard<std::mutex> hold(table.mutex);
  table.changed.notify_all();
}

/* Drops an entry that says nothing; idle entries are otherwise kept for
 * the next call on their object, and swept once there are many. */
void VxCallForget(VxCallTable& table, VxCallAddress pKey, bool bNow) {
  auto it = table.entries.find(pKey);
  if (it != table.entries.end() && it->second.Idle() && bNow) table.entries.erase(it);
  if (table.entries.size() > 4096) {
    for (auto i = table.entries.begin(); i != table.entries.end();) {
      if (i->second.Idle()) i = table.entries.erase(i);
      else ++i;
    }
  }
}

/* Waits, the interpreter lock given up, until `ready(entry)`. */
template <class Ready>
VxCallEntry& VxCallWait(VxCallTable& table, VxCallAddress pKey, Ready ready) {
  VxCallEntry* pEntry = &table.entries[pKey];
  if (ready(*pEntry)) return *pEntry;
  ++pEntry->nWaiting;
  ++table.nWaiting;
  do {
    /* The mutex is taken before the interpreter lock is given up, so no
     * change (made under the interpreter lock, told under the mutex) can
     * come between the test and the wait. */
    std::unique_lock<std::mutex> hold(table.mutex);
    PyThreadState* pState = PyEval_SaveThread();
    table.changed.wait(hold);
    hold.unlock();
    PyEval_RestoreThread(pState);
  } while (!ready(*pEntry));  // a waiter keeps its entry where it is
  --table.nWaiting;
  --pEntry->nWaiting;
  return *pEntry;
}

template <class T>
void VxCallReleaseOf(void* p) {
  static_cast<T*>(p)->Release();
}

template <class T>
void VxCallAddRefOf(T* p) {
  p->AddRef();
}

/* A reference the call holds on a counted object, given back as it
 * returns. */
class VxCallHold {
 public:
  VxCallHold() = default;
  VxCallHold(const VxCallHold&) = delete;
  VxCallHold& operator=(const VxCallHold&) = delete;
  ~VxCallHold() { Let(); }

  template <class T>
  void Take(T* p) {
    typedef typename std::remove_cv<T>::type Class;
    if constexpr (VxSelfCounted<Class>::value) {
      if (!p || m_pObject) return;
      Class* pObject = const_cast<Class*>(p);
      VxCallAddRefOf(pObject);
      m_pObject = pObject;
      m_pKey = VxCallKey(pObject);
      m_pfnRelease = &VxCallReleaseOf<Class>;
      ++VxCalls().entries[m_pKey].nHolds;
    } else {
      (void)p;
    }
  }
  void Let() {
    if (!m_pObject) return;
    VxCallTable& table = VxCalls();
    --table.entries[m_pKey].nHolds;
    VxCallForget(table, m_pKey, false);
    void* pObject = m_pObject;
    m_pObject = nullptr;
    m_pfnRelease(pObject);  // may end the object, as the script's own release would have
  }

 private:
  void* m_pObject = nullptr;
  VxCallAddress m_pKey = 0;
  void (*m_pfnRelease)(void*) = nullptr;
};

/* The references the running calls hold on `p`: a count a Release answers
 * is the object's count less these. */
template <class T>
long VxCallHolds(T* p) {
  if (!p) return 0;
  VxCallTable& table = VxCalls();
  auto it = table.entries.find(VxCallKey(p));
  return it == table.entries.end() ? 0 : it->second.nHolds;
}

enum VxCallKind {
  VxCallPlain,      // a call on the object
  VxCallDelete,     // ends the native object
  VxCallEnd,        // ends what the object holds; the object takes calls again after it
  VxCallUncounted,  // a counted object's delete: gives a reference back, ends nothing
};

/* The object argument's part in the call, for the whole call. */
class VxCall {
 public:
  VxCall() = default;
  VxCall(const VxCall&) = delete;
  VxCall& operator=(const VxCall&) = delete;
  ~VxCall() { Leave(); }

  /* false: the object is ending, and the call is refused. */
  template <class T>
  bool Begin(T* p, VxCallKind eKind) {
    if (!p || eKind == VxCallUncounted) return true;
    VxCallTable& table = VxCalls();
    VxCallAddress pKey = VxCallKey(p);
    const void* pThread = VxCallThisThread();
    VxCallEntry* pEntry = &table.entries[pKey];
    const bool bInside = pEntry->CallsOf(pThread) > 0;
    if (eKind == VxCallPlain) {
      if (!bInside) {
        if (pEntry->eState == VxCallEnding) return Refused(table, pKey);
        pEntry = &VxCallWait(table, pKey, [](const VxCallEntry& e) { return e.eState != VxCallPausing; });
        if (pEntry->eState == VxCallEnding) return Refused(table, pKey);
      }
      Count(table, *pEntry, pKey, pThread, eKind);
      m_hold.Take(p);
      return true;
    }
    if (bInside) {
      /* Called back from within its own object's call on this thread. */
      Count(table, *pEntry, pKey, pThread, VxCallPlain);
      return true;
    }
    pEntry = &VxCallWait(table, pKey, [](const VxCallEntry& e) { return e.eState != VxCallPausing; });
    if (pEntry->eState == VxCallEnding) return Refused(table, pKey);
    pEntry->eState = eKind == VxCallDelete ? VxCallEnding : VxCallPausing;
    pEntry = &VxCallWait(table, pKey, [](const VxCallEntry& e) { return e.nCalls == 0; });
    Count(table, *pEntry, pKey, pThread, eKind);
    return true;
  }

 private:
  bool Refused(VxCallTable& table, VxCallAddress pKey) {
    VxCallForget(table, pKey, false);
    return false;
  }
  void Count(VxCallTable&, VxCallEntry& entry, VxCallAddress pKey, const void* pThread, VxCallKind eKind) {
    entry.Add(pThread);
    m_pKey = pKey;
    m_pThread = pThread;
    m_eKind = eKind;
  }
  void Leave() {
    m_hold.Let();
    if (!m_pKey) return;
    VxCallTable& table = VxCalls();
    VxCallEntry& entry = table.entries[m_pKey];
    entry.Remove(m_pThread);
    /* After a delete the address is free for another object. */
    if (m_eKind != VxCallPlain) entry.eState = VxCallOpen;
    VxCallForget(table, m_pKey, m_eKind == VxCallDelete);
    m_pKey = 0;
    VxCallNotify(table);
  }

  VxCallAddress m_pKey = 0;
  const void* m_pThread = nullptr;
  VxCallKind m_eKind = VxCallPlain;
  VxCallHold m_hold;
};

inline void VxCallStarts(const char* szName) {
  if (VxCallTable& table = VxCalls(); table.pfnStarts) table.pfnStarts(szName);
}

/* Whether a function's name is `name` (for VX_SELF_END). */
constexpr bool VxSelfNameIs(const char* a, const char* b) {
  return *a == *b && (*a == '\0' || VxSelfNameIs(a + 1, b + 1));
}

template <class T>
constexpr VxCallKind VxSelfCallKind(bool bDelete, bool bEnd) {
  typedef typename std::remove_cv<T>::type Class;
  return bDelete ? (VxSelfCounted<Class>::value ? VxCallUncounted : VxCallDelete)
                 : (bEnd ? VxCallEnd : VxCallPlain);
}

}  // namespace

/* Functions other than delete_ that end what their object holds
 * (an Uninitialize, say): a module redefines this after including
 * project.i, as VxSelfNameIs(name, "Class_Uninitialize") || ... */
#define VX_SELF_END(name) false
%}

/* Every pointer argument of a counted class is held for the call. */
%typemap(check, noblock=1) SWIGTYPE* (VxCallHold vxHold) {
  vxHold.Take($1);
}
