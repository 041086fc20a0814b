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
#include <deque>
#include <mutex>
#include <pthread.h>
#include <type_traits>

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

/* How a call takes and gives back a reference of a counted class: through
 * the class's own AddRef and Release, or, for a class the module only
 * declares, through two functions compiled where it is whole
 * (%vx_counted_class_through). */
template <class T>
struct VxCountedReference {
  static void AddRef(T* p) { p->AddRef(); }
  static long Release(void* p) { return static_cast<T*>(p)->Release(); }
};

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
  VxCallAddress nAddress = 0;
  int nCalls = 0;    // counted calls running
  int nHolds = 0;    // references the calls hold
  int nWaiting = 0;  // threads waiting on this entry
  unsigned nDeletes = 0;  // deletes ended at this address: a call that waited behind one finds its object gone
  VxCallState eState = VxCallOpen;
  Thread aThreads[4] = {};   // whose calls run
  std::deque<Thread> more;   // the threads beyond four at once (a slot stays where it is)

  bool Idle() const { return !nCalls && !nHolds && !nWaiting && eState == VxCallOpen; }
  /* The thread's slot, or null when it has no call running here. */
  Thread* Of(const void* pThread) {
    for (Thread& t : aThreads)
      if (t.pThread == pThread) return &t;
    for (Thread& t : more)
      if (t.pThread == pThread) return &t;
    return nullptr;
  }
  /* Counts a call of `pThread` (whose slot is `pOwn`, if it has one); the
   * thread's slot. */
  Thread* Add(const void* pThread, Thread* pOwn) {
    ++nCalls;
    if (pOwn) {
      ++pOwn->nCalls;
      return pOwn;
    }
    Thread* pFree = nullptr;
    for (Thread& t : aThreads)
      if (!t.pThread && !pFree) pFree = &t;
    for (Thread& t : more)
      if (!t.pThread && !pFree) pFree = &t;
    if (!pFree) pFree = &more.emplace_back();
    *pFree = Thread{pThread, 1};
    return pFree;
  }
};

/* The entries by address: open addressing over a power-of-two table of
 * pointers, so that a call finds its entry with one multiply and a probe or
 * two. An entry stays where it is while anything counts on it; idle ones
 * are kept for their object's next call and dropped when the table is
 * rebuilt. */
struct VxCallTable {
  size_t nLayout;  // sizeof(VxCallTable): every module reads it alike
  VxCallEntry** ppSlots = nullptr;
  size_t nMask = 0;
  size_t nUsed = 0;
  VxCallEntry* pRecent = nullptr;  // the object called last
  VxCallEntry* pHeld = nullptr;    // the counted object held last
  std::mutex mutex;                  // for waiting only
  std::condition_variable changed;   // a call left or an end ended
  long nWaiting = 0;                 // threads waiting anywhere
  /* A test's hook, run (interpreter lock held) as a function's native
   * call starts, its arguments taken. */
  void (*pfnStarts)(const char* szName) = nullptr;

  static size_t Slot(VxCallAddress n, size_t nMask) {
    return size_t((n >> 4) * UINT64_C(0x9E3779B97F4A7C15) >> 20) & nMask;
  }
  /* The entry of address n, or null; `pAtHand` the entry looked up
   * last of its kind (most often the one asked for), kept. */
  VxCallEntry* Find(VxCallAddress n, VxCallEntry*& pAtHand) {
    if (pAtHand && pAtHand->nAddress == n) return pAtHand;
    for (size_t i = Slot(n, nMask);; i = (i + 1) & nMask) {
      VxCallEntry* p = ppSlots[i];
      if (!p || p->nAddress == n) return p ? (pAtHand = p) : nullptr;
    }
  }
  VxCallEntry& Get(VxCallAddress n, VxCallEntry*& pAtHand) {
    if (VxCallEntry* p = Find(n, pAtHand)) return *p;
    if ((nUsed + 1) * 2 > nMask + 1) Rebuild();
    size_t i = Slot(n, nMask);
    while (ppSlots[i]) i = (i + 1) & nMask;
    VxCallEntry* p = new VxCallEntry();
    p->nAddress = n;
    ppSlots[i] = p;
    ++nUsed;
    pAtHand = p;
    return *p;
  }
  template <class Visit>
  void Each(Visit visit) const {
    for (size_t i = 0; i <= nMask; ++i)
      if (ppSlots[i]) visit(*ppSlots[i]);
  }
  /* A table of four times the entries in use, the idle ones dropped. */
  void Rebuild() {
    pRecent = pHeld = nullptr;
    size_t nLive = 0;
    for (size_t i = 0; ppSlots && i <= nMask; ++i)
      if (ppSlots[i] && !ppSlots[i]->Idle()) ++nLive;
    size_t nSize = 64;
    while (nSize < nLive * 4) nSize *= 2;
    VxCallEntry** ppNew = new VxCallEntry*[nSize]();
    const size_t nNewMask = nSize - 1;
    for (size_t i = 0; ppSlots && i <= nMask; ++i) {
      VxCallEntry* p = ppSlots[i];
      if (!p) continue;
      if (p->Idle()) {
        delete p;
        continue;
      }
      size_t j = Slot(p->nAddress, nNewMask);
      while (ppNew[j]) j = (j + 1) & nNewMask;
      ppNew[j] = p;
    }
    delete[] ppSlots;
    ppSlots = ppNew;
    nMask = nNewMask;
    nUsed = nLive;
  }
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
    pTable->Rebuild();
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

/* The calling thread, read without a call and the same in every module:
 * the thread's own control block. */
inline const void* VxCallThisThread() {
#if defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer) && (defined(__x86_64__) || defined(__aarch64__))
  return __builtin_thread_pointer();
#define VX_CALL_THREAD_POINTER 1
#endif
#endif
#ifndef VX_CALL_THREAD_POINTER
  return reinterpret_cast<const void*>(pthread_self());
#endif
}

__attribute__((noinline)) void VxCallTell(VxCallTable& table) {
  const std::lock_guard<std::mutex> hold(table.mutex);
  table.changed.notify_all();
}

/* Tells the threads waiting, if any, that a call left or an end ended. */
inline void VxCallNotify(VxCallTable& table) {
  if (table.nWaiting) VxCallTell(table);
}

/* Waits, the interpreter lock given up, until `ready(entry)`; the entry
 * stays where it is while it is waited on. */
template <class Ready>
VxCallEntry& VxCallWait(VxCallTable& table, VxCallEntry& entry, Ready ready) {
  if (ready(entry)) return entry;
  ++entry.nWaiting;
  ++table.nWaiting;
  do {
    /* The mutex is taken before the interpreter lock is given up, so no
     * change (made under the interpreter lock, told under the mutex) can
     * come between the test and the wait. */
    std::unique_lock<std::mutex> hold(table.mutex);
    PyThreadState* pState = vxexit::GiveUp();
    table.changed.wait(hold);
    hold.unlock();
    vxexit::TakeBack(pState);
  } while (!ready(entry));
  --table.nWaiting;
  --entry.nWaiting;
  return entry;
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
      VxCountedReference<Class>::AddRef(pObject);
      m_pObject = pObject;
      VxCallTable& table = VxCalls();
      m_pEntry = &table.Get(VxCallKey(pObject), table.pHeld);
      ++m_pEntry->nHolds;
      m_pfnRelease = &VxCountedReference<Class>::Release;
    } else {
      (void)p;
    }
  }
  /* The count the release answers (0: the object is gone), or 1 when
   * nothing was held. */
  long Let() {
    if (!m_pObject) return 1;
    --m_pEntry->nHolds;
    void* pObject = m_pObject;
    m_pObject = nullptr;
    return m_pfnRelease(pObject);  // may end the object, as the script's own release would have
  }

 private:
  void* m_pObject = nullptr;
  VxCallEntry* m_pEntry = nullptr;
  long (*m_pfnRelease)(void*) = nullptr;
};

/* Ends the script object `pInput` over a counted object whose last
 * reference is gone, as a Release of its own ends it: it owns nothing and
 * a later call on it is refused as on a deleted object. */
inline void VxCallEndObject(PyObject* pInput) {
  if (SwigPyObject* pThis = SWIG_Python_GetSwigThis(pInput)) {
    pThis->own = 0;
    pThis->ptr = nullptr;
  }
}

/* The references the running calls hold on `p`: a count a Release answers
 * is the object's count less these. */
template <class T>
long VxCallHolds(T* p) {
  if (!p) return 0;
  VxCallTable& table = VxCalls();
  const VxCallEntry* pEntry = table.Find(VxCallKey(p), table.pHeld);
  return pEntry ? pEntry->nHolds : 0;
}

enum VxCallKind {
  VxCallPlain,      // a call on the object
  VxCallDelete,     // ends the native object
  VxCallEnd,        // ends what the object holds; the object takes calls again after it
};

/* The object argument's part in the call, for the whole call. A counted
 * object has no end to wait (a delete gives a reference back), so its calls
 * are not counted; those that give the interpreter lock up hold it
 * (VxCallHold). A plain call on the object called last, with no other call
 * running on it, takes the short way: the entry at hand, the thread's
 * first slot. */
class VxCall {
 public:
  VxCall() = default;
  VxCall(const VxCall&) = delete;
  VxCall& operator=(const VxCall&) = delete;
  ~VxCall() {
    if (m_pEntry) Leave();
  }

  /* false: the object is ending, and the call is refused. `bOwnWork`: the
   * calling thread runs work the object waits for (VX_SELF_OWN_WORK). */
  template <class T>
  __attribute__((always_inline)) bool Begin(T* p, VxCallKind eKind, bool bOwnWork = false) {
    typedef typename std::remove_cv<T>::type Class;
    if constexpr (VxSelfCounted<Class>::value) {
      return true;
    } else {
      if (!p) return true;
      VxCallTable& table = VxCalls();
      const VxCallAddress nAddress = VxCallKey(p);
      const void* pThread = VxCallThisThread();
      VxCallEntry* pEntry = table.pRecent;
      if (eKind == VxCallPlain && pEntry && pEntry->nAddress == nAddress && !pEntry->nCalls &&
          pEntry->eState == VxCallOpen) {
        pEntry->nCalls = 1;
        pEntry->aThreads[0] = VxCallEntry::Thread{pThread, 1};
        m_pTable = &table;
        m_pEntry = pEntry;
        m_pSlot = &pEntry->aThreads[0];
        return true;
      }
      return BeginAt(table, nAddress, pThread, eKind, bOwnWork);
    }
  }

 private:
  __attribute__((noinline)) bool BeginAt(VxCallTable& table, VxCallAddress nAddress, const void* pThread,
                                         VxCallKind eKind, bool bOwnWork) {
    VxCallEntry* pEntry = &table.Get(nAddress, table.pRecent);
    VxCallEntry::Thread* pOwn = pEntry->nCalls ? pEntry->Of(pThread) : nullptr;
    const bool bInside = pOwn != nullptr;
    auto notPausing = [](const VxCallEntry& e) { return e.eState != VxCallPausing; };
    if (eKind == VxCallPlain || bInside || bOwnWork) {
      /* A call from within its own object's call on this thread goes on,
       * an end as well: it cannot wait for the call it is made from, nor
       * for the work of its own object that it runs in. */
      if (!bInside) {
        const unsigned nDeletes = pEntry->nDeletes;
        if (pEntry->eState == VxCallPausing) {
          if (vxexit::Closed()) return false;  // the end may never end (swig/ScriptExit.i)
          VxCallWait(table, *pEntry, notPausing);
        }
        if (pEntry->eState == VxCallEnding || pEntry->nDeletes != nDeletes) return false;
      }
      Count(table, *pEntry, pThread, pOwn, VxCallPlain);
      return true;
    }
    /* Once the interpreter exits, the calls counted may have stopped for
     * good: an end that would wait for them is refused. */
    if (vxexit::Closed() && (pEntry->nCalls || pEntry->eState != VxCallOpen)) return false;
    const unsigned nDeletes = pEntry->nDeletes;
    VxCallWait(table, *pEntry, notPausing);
    if (pEntry->eState == VxCallEnding || pEntry->nDeletes != nDeletes) return false;
    pEntry->eState = eKind == VxCallDelete ? VxCallEnding : VxCallPausing;
    VxCallWait(table, *pEntry, [](const VxCallEntry& e) { return e.nCalls == 0; });
    Count(table, *pEntry, pThread, nullptr, eKind);
    return true;
  }
  void Count(VxCallTable& table, VxCallEntry& entry, const void* pThread, VxCallEntry::Thread* pOwn,
             VxCallKind eKind) {
    m_pSlot = entry.Add(pThread, pOwn);
    m_pTable = &table;
    m_pEntry = &entry;
    m_eKind = eKind;
  }
  void Leave() {
    --m_pEntry->nCalls;
    if (--m_pSlot->nCalls == 0) m_pSlot->pThread = nullptr;
    /* After a delete the address is free for another object. */
    if (m_eKind != VxCallPlain) m_pEntry->eState = VxCallOpen;
    if (m_eKind == VxCallDelete) ++m_pEntry->nDeletes;
    m_pEntry = nullptr;
    VxCallNotify(*m_pTable);
  }

  VxCallTable* m_pTable = nullptr;
  VxCallEntry* m_pEntry = nullptr;
  VxCallEntry::Thread* m_pSlot = nullptr;  // the thread's slot in the entry
  VxCallKind m_eKind = VxCallPlain;
};

inline void VxCallStarts(const char* szName) {
  if (VxCallTable& table = VxCalls(); table.pfnStarts) table.pfnStarts(szName);
}

/* Whether a function's name is `name` (for VX_SELF_END). */
constexpr bool VxSelfNameIs(const char* a, const char* b) {
  return *a == *b && (*a == '\0' || VxSelfNameIs(a + 1, b + 1));
}

constexpr VxCallKind VxSelfCallKind(bool bDelete, bool bEnd) {
  return bDelete ? VxCallDelete : bEnd ? VxCallEnd : VxCallPlain;
}

}  // namespace

/* Functions other than delete_ that end what their object holds
 * (an Uninitialize, say): a module redefines this after including
 * project.i, as VxSelfNameIs(name, "Class_Uninitialize") || ... */
#define VX_SELF_END(name) false
/* Whether the calling thread runs work that object p itself waits for (a
 * callable its engine runs from a worker the object's call waits on): an
 * end made there goes to the module's own rules, since waiting would wait
 * for itself. A module whose objects run such work redefines it. */
#define VX_SELF_OWN_WORK(p) false
%}

/* A counted class a module passes on without the buffer script interface
 * (the shared image buffer, declared only): a call holds it as every
 * module's call does. The module's wrapper includes the class's header. */
%define %vx_counted_class(Class)
%{
namespace {
template <>
struct VxSelfCounted<Class> : std::true_type {};
}  // namespace
%}
%enddef

/* The same for a class whose header the module's wrapper cannot include
 * (its base types clash with the module's own): the call takes and gives
 * back its reference through AddRefFn(Class*) and ReleaseFn(Class*),
 * functions of a source of the module compiled with the class's header,
 * declared in a header the wrapper includes. The call table knows the
 * object by the address the pointer holds, which is the one the class's
 * own modules find where the class starts its object. */
%define %vx_counted_class_through(Class, AddRefFn, ReleaseFn)
%vx_counted_class(Class)
%{
namespace {
template <>
struct VxCountedReference<Class> {
  static void AddRef(Class* p) { AddRefFn(p); }
  static long Release(void* p) { return ReleaseFn(static_cast<Class*>(p)); }
};
}  // namespace
%}
%enddef

/* An argument whose reference the function gives back (a module's
 * ReleaseBuffer): when the call's own reference, given back after it, was
 * the last, the script's object is ended (VxCallEndObject): given back
 * again it is a null buffer, and its own calls are refused, rather than
 * reaching a freed object. */
%define %vx_counted_given_back(DECL)
%typemap(freearg, noblock=1) DECL {
  if (vxHold$argnum.Let() <= 0) VxCallEndObject(swig_obj[$argnum - 1]);
}
%enddef

/* Every pointer argument of a counted class is held for the call. */
%typemap(check, noblock=1) SWIGTYPE* (VxCallHold vxHold) {
  vxHold.Take($1);
}
