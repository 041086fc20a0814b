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
 * An end made from within its own object's work (on a thread inside a call
 * on that object: an argument's conversion, a callable the call runs; or
 * from a script callable that native code runs, on one of the object's own
 * threads) cannot wait for that work, and must not run under it: the
 * object closes at once (later calls are refused as on a deleted object, a
 * delete's script object is cleared as a delete clears it) and the end
 * itself runs later on the boundary's reaper thread, once the last call on
 * the object has left and the callable has returned, as the script's own
 * call would have run it (VxCallDefer). Where a module gives such an end an
 * answer of its own (VX_SELF_OWN_WORK), that answers it. */
%{
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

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

/* A counted object's pixels being re-made (swig/ScriptCalls.i's
 * VxCallHold::Remake). */
enum VxRemake : unsigned char {
  VxRemakeNone,
  VxRemakePending,  // waiting for the calls' holds to go
  VxRemakeRunning,  // the pixels are being re-made
};

struct VxCallEntry {
  struct Thread {
    const void* pThread;
    int nCalls;      // its calls and holds
    int nHolds = 0;  // ...of which holds
  };
  VxCallAddress nAddress = 0;
  int nCalls = 0;    // counted calls running
  int nHolds = 0;    // references the calls hold
  /* References held by threads a fork left behind (the parent's, in a
   * child): never given back, counted as holds so that what the script
   * and the modules own is told apart as before. */
  int nLost = 0;
  int nWaiting = 0;  // threads waiting on this entry
  unsigned nDeletes = 0;  // deletes ended at this address: a call that waited behind one finds its object gone
  VxCallState eState = VxCallOpen;
  unsigned nDeferred = 0;    // ends from within waiting for the reaper: the object stays closed
  bool bReaping = false;     // the reaper runs one of them now
  bool bReapTaken = false;   // ...and its call has come in
  unsigned nReapDeletes = 0;  // nDeletes when that end was asked
  /* A counted object's references that the script holds (one for each
   * answer, each AddRef, less each Release), and the pointer objects the
   * answers made over it (a reference of the table's each: an answer owns
   * nothing, so keeping it alive changes nothing), closed together when
   * the count reaches 0. */
  long nScript = 0;
  VxRemake eRemake = VxRemakeNone;
  bool bRemakeInPlace = false;  // ...one that writes the pixels where they are (a clear)
  std::vector<PyObject*> scriptObjects;
  /* The pointer and type the script was answered with (what an address it
   * hands a tool names). */
  void* pScriptPointer = nullptr;
  swig_type_info* pScriptType = nullptr;
  Thread aThreads[4] = {};   // whose calls run
  std::deque<Thread> more;   // the threads beyond four at once (a slot stays where it is)

  bool Idle() const {
    return !nCalls && !nHolds && !nLost && !nWaiting && eState == VxCallOpen && !nDeferred && !bReaping && !nScript &&
           scriptObjects.empty() && eRemake == VxRemakeNone;
  }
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

/* An end from within its object's work, to be run by the reaper: the
 * module's function and what to call it with (for a delete, a pointer
 * object of its own that owns the native object; for an end, the script's
 * object). */
struct VxCallReap {
  VxCallEntry* pEntry;
  PyObject* pFunction;
  PyObject* pObject;
  unsigned nDeletes;   // the entry's count when it was asked
  int nScopes = 0;     // callables still running that it was asked from
};

/* The entries by address: open addressing over a power-of-two table of
 * pointers, so that a call finds its entry with one multiply and a probe or
 * two. An entry stays where it is while anything counts on it; idle ones
 * are kept for their object's next call and dropped when the table is
 * rebuilt. */
struct VxCallTable {
  size_t nLayout;  // sizeof(VxCallTable) and of an entry: every module reads them alike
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
  std::vector<VxCallReap*> reaps;  // ends from within, in the order asked
  bool bReaperStarted = false;
  const void* pReaper = nullptr;     // the reaper thread, once it runs
  /* The objects whose destructor runs now, from their delete's start
   * until their pointer objects are cleared: the bytes [nFrom, nTo) and
   * the object's address. While a destructor runs, the object's classes
   * are taken off one by one, so a pointer to one of its bases no longer
   * names the whole object; a call that takes such a pointer meanwhile is
   * counted at the object's address all the same (and refused there, as
   * one on an object being deleted, unless it comes from the destructor's
   * own thread). */
  struct Destroyed {
    VxCallAddress nFrom, nTo, nAddress;
  };
  std::vector<Destroyed> destroying;

  /* The address a call on `p` is counted at (VxCallKey). */
  template <class T>
  VxCallAddress KeyOf(T* p) const {
    if (__builtin_expect(!destroying.empty(), 0)) {
      const VxCallAddress nRaw = reinterpret_cast<VxCallAddress>(static_cast<const void*>(p));
      for (const Destroyed& d : destroying)
        if (nRaw >= d.nFrom && nRaw < d.nTo) return d.nAddress;
    }
    return VxCallKey(p);
  }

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
  if (pTable && pTable->nLayout != sizeof(VxCallTable) * 1024 + sizeof(VxCallEntry)) pTable = nullptr;
  if (!pTable) {
    PyErr_Clear();
    /* Lives as long as the process: every module keeps its address. */
    pTable = new VxCallTable();
    pTable->nLayout = sizeof(VxCallTable) * 1024 + sizeof(VxCallEntry);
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

/* Script callables that native code runs on this thread, outermost first:
 * the support library's callbacks keep a list in the thread's state
 * dictionary under this key, a list of their own for each running callable
 * (support/PyCallback.h, PyCallbackScope). */
constexpr const char kVxCallbacksKey[] = "vx.callbacks";

/* The running callables' list, or null when native code runs none on this
 * thread. */
inline PyObject* VxCallCallbacks() {
  PyObject* pDict = PyThreadState_GetDict();
  PyObject* pStack = pDict ? PyDict_GetItemString(pDict, kVxCallbacksKey) : nullptr;
  return pStack && PyList_Check(pStack) && PyList_GET_SIZE(pStack) > 0 ? pStack : nullptr;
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
      /* The holds are counted by thread as calls are, so that a re-make
       * can tell a hold of its own thread's from the others'. */
      const void* pThread = VxCallThisThread();
      m_pSlot = m_pEntry->Add(pThread, m_pEntry->nCalls ? m_pEntry->Of(pThread) : nullptr);
      ++m_pSlot->nHolds;
      m_pfnRelease = &VxCountedReference<Class>::Release;
      /* Counted before the wait: a fork while this thread waits leaves
       * the child its reference as a lost hold, not as a module's. */
      if (__builtin_expect(m_pEntry->eRemake == VxRemakeRunning, 0)) AwaitRemake(table);
    } else {
      (void)p;
    }
  }
  /* The held object's address, or 0. */
  VxCallAddress Address() const { return m_pEntry && m_pObject ? m_pEntry->nAddress : 0; }
  /* The count the release answers (0: the object is gone), or 1 when
   * nothing was held. */
  long Let() {
    if (!m_pObject) return 1;
    --m_pEntry->nHolds;
    --m_pEntry->nCalls;
    --m_pSlot->nHolds;
    if (--m_pSlot->nCalls == 0) m_pSlot->pThread = nullptr;
    void* pObject = m_pObject;
    m_pObject = nullptr;
    if (m_pEntry->eRemake != VxRemakeNone) VxCallNotify(VxCalls());
    return m_pfnRelease(pObject);  // may end the object, as the script's own release would have
  }

  /* Before the held object's pixels are re-made (a buffer's Allocate or
   * ClearData), whose references beyond the calls' holds `owned()`
   * answers: false, nothing changed, when a module or tool keeps it beyond
   * the script's references (it may read the pixels any time), when
   * another re-make of it is under way, when this
   * thread holds it in another call too, or when a script callable that
   * native code runs on this thread would wait for calls that wait for
   * the callable. Otherwise waits, the interpreter lock given up, until
   * this hold is the only one, and asks again whether a module keeps it
   * (a call that held it meanwhile, a SetImage, may have made a module
   * keep it); then calls that take the object wait until Remade().
   * `bInPlace`: the re-make writes the pixels where they are (nothing is
   * freed or moved). */
  template <class Owned>
  bool Remake(Owned owned, bool bInPlace = false) {
    if (!m_pObject) return true;
    VxCallEntry& entry = *m_pEntry;
    if (owned() > entry.nScript || m_pSlot->nCalls > 1) return false;
    if (entry.nHolds > 1 && VxCallCallbacks()) return false;
    /* Two re-makes would each wait for the other's hold. */
    if (entry.eRemake != VxRemakeNone) return false;
    entry.eRemake = VxRemakePending;
    VxCallWait(VxCalls(), entry, [](const VxCallEntry& e) { return e.nHolds == 1; });
    if (owned() > entry.nScript) {
      entry.eRemake = VxRemakeNone;
      VxCallNotify(VxCalls());
      return false;
    }
    entry.eRemake = VxRemakeRunning;
    entry.bRemakeInPlace = bInPlace;
    return true;
  }
  void Remade() {
    if (!m_pObject || m_pEntry->eRemake == VxRemakeNone) return;
    m_pEntry->eRemake = VxRemakeNone;
    VxCallNotify(VxCalls());
  }

 private:
  /* The object's pixels are being re-made: wait until they are. (A call
   * that comes while a re-make waits for the holds goes on: it may hold
   * the object already, in an earlier argument or a call it is made from,
   * and the re-make waits for it too.) */
  __attribute__((noinline)) void AwaitRemake(VxCallTable& table) {
    VxCallWait(table, *m_pEntry, [](const VxCallEntry& e) { return e.eRemake != VxRemakeRunning; });
  }

  void* m_pObject = nullptr;
  VxCallEntry* m_pEntry = nullptr;
  VxCallEntry::Thread* m_pSlot = nullptr;
  long (*m_pfnRelease)(void*) = nullptr;
};

/* The references the running calls hold on the object at `nAddress`: a
 * count a Release answers is the object's count less these. Found by the
 * address alone, so that it can be asked after the object's own reference
 * is given back (another thread may free it then). */
inline long VxCallHoldsAt(VxCallAddress nAddress) {
  if (!nAddress) return 0;
  VxCallTable& table = VxCalls();
  const VxCallEntry* pEntry = table.Find(nAddress, table.pHeld);
  return pEntry ? pEntry->nHolds + pEntry->nLost : 0;
}
template <class T>
long VxCallHolds(T* p) {
  return p ? VxCallHoldsAt(VxCallKey(p)) : 0;
}

/* The counted objects a module's object keeps and reads by address after
 * the call that gave them (a source image): a module names them with
 * %vx_keeps_counted. */
template <class T>
struct VxSelfKeeps : std::false_type {};

/* The objects a call's object keeps, each held for the call as an argument
 * is (VxCallHold): a re-make of one waits for the call, as for one that
 * takes it, and then finds it kept. */
class VxCallKept {
 public:
  VxCallKept() = default;
  VxCallKept(const VxCallKept&) = delete;
  VxCallKept& operator=(const VxCallKept&) = delete;

  template <class T>
  void Take(T* p) {
    typedef typename std::remove_cv<T>::type Class;
    if constexpr (VxSelfKeeps<Class>::value) {
      if (p) VxSelfKeeps<Class>::Hold(const_cast<Class*>(p), *this);
    } else {
      (void)p;
    }
  }
  /* Holds `p`, whose reference the caller hands over. */
  template <class K>
  void Adopt(K* p) {
    m_holds.emplace_front().Take(p);
    VxCountedReference<K>::Release(p);
  }

 private:
  std::forward_list<VxCallHold> m_holds;
};

/* ---- What the script holds: its references on each counted object ---- */

/* The pointer objects' clearing of what was read from them (views into a
 * buffer), where the module hands such views out (swig/HandedOut.i). */
#define VX_SCRIPT_FORGET nullptr

inline bool VxScriptIsGetter(const char* szName) {
  const size_t n = std::char_traits<char>::length(szName);
  return n >= 4 && std::char_traits<char>::compare(szName + n - 4, "_get", 4) == 0;
}

/* Lets go the pointer objects over `pNative` that only the entry still
 * holds: the script can reach none of them, so closing them later changes
 * nothing, and the one answered now (over the same pointer) carries what
 * their close would clear. Without this, each read of a record member's
 * buffer, which the script never releases, would keep one object more. */
inline void VxScriptDropUnreached(VxCallEntry& entry, const void* pNative) {
  std::vector<PyObject*>& objects = entry.scriptObjects;
  std::vector<PyObject*> dropped;
  for (size_t i = 0; i < objects.size();) {
    PyObject* pObject = objects[i];
    if (Py_REFCNT(pObject) == 1 && reinterpret_cast<SwigPyObject*>(pObject)->ptr == pNative) {
      objects[i] = objects.back();
      objects.pop_back();
      dropped.push_back(pObject);
    } else {
      ++i;
    }
  }
  /* Freed once the list is whole again: a pointer object's end runs no
   * script code, but nothing here relies on that. */
  for (PyObject* pObject : dropped) Py_DECREF(pObject);
}

/* A counted object a call answers (`pResult` its pointer object): one
 * reference more for the script, and its pointer object kept with the
 * others over the object, while the script can reach it. A record
 * member's getter (`szName` ends in "_get") reads the reference the record
 * holds for the script: it counts only while the script holds none,
 * however often it is read. A constructor's object owns its native object
 * and gives its reference back when it is collected: it is counted, not
 * kept. */
template <class T>
inline void VxScriptAnswered(PyObject* pResult, T* p, const char* szName) {
  typedef typename std::remove_cv<T>::type Class;
  if constexpr (VxSelfCounted<Class>::value) {
    if (!p || !pResult || pResult == Py_None) return;
    VxCallTable& table = VxCalls();
    VxCallEntry& entry = table.Get(VxCallKey(p), table.pHeld);
    if (!VxScriptIsGetter(szName) || entry.nScript == 0) ++entry.nScript;
    SwigPyObject* pThis = SWIG_Python_GetSwigThis(pResult);  // just made: its own `this`
    if (pThis) {
      entry.pScriptPointer = pThis->ptr;
      entry.pScriptType = pThis->ty;
    }
    if (pThis && !(pThis->own & SWIG_POINTER_OWN)) {
      VxScriptDropUnreached(entry, pThis->ptr);
      Py_INCREF(reinterpret_cast<PyObject*>(pThis));
      entry.scriptObjects.push_back(reinterpret_cast<PyObject*>(pThis));
    }
  } else {
    (void)pResult, (void)p, (void)szName;
  }
}

/* The script's AddRef on the object at `nAddress` succeeded. */
inline void VxScriptAddRef(VxCallAddress nAddress) {
  VxCallTable& table = VxCalls();
  ++table.Get(nAddress, table.pHeld).nScript;
}

/* Takes one of the script's references on the object at `nAddress` off its
 * count before the script gives it back: false when the script holds none
 * there (the give-back is refused, as on a deleted object). A class the
 * boundary does not count always gives back. */
template <class T>
inline bool VxScriptTakeOff(VxCallAddress nAddress) {
  if constexpr (VxSelfCounted<typename std::remove_cv<T>::type>::value) {
    VxCallTable& table = VxCalls();
    VxCallEntry* pEntry = table.Find(nAddress, table.pHeld);
    if (!pEntry || pEntry->nScript <= 0) return false;
    --pEntry->nScript;
    return true;
  } else {
    (void)nAddress;
    return true;
  }
}

/* Puts back a reference VxScriptTakeOff took off, where none was given
 * back after all (the give-back failed). */
inline void VxScriptPutBack(VxCallAddress nAddress) {
  if (nAddress) VxScriptAddRef(nAddress);
}

/* Whether the script holds no reference on the object at `nAddress`. */
inline bool VxScriptHoldsNone(VxCallAddress nAddress) {
  VxCallTable& table = VxCalls();
  const VxCallEntry* pEntry = table.Find(nAddress, table.pHeld);
  return !pEntry || pEntry->nScript <= 0;
}

/* Closes every pointer object the answers made over the object at
 * `nAddress` (cleared, owning nothing: later calls are refused as on a
 * deleted object), clearing what was read from each (pfnForget). */
inline void VxScriptClose(VxCallAddress nAddress, void (*pfnForget)(const void*)) {
  VxCallTable& table = VxCalls();
  VxCallEntry* pEntry = table.Find(nAddress, table.pHeld);
  if (!pEntry) return;
  pEntry->pScriptPointer = nullptr;
  pEntry->pScriptType = nullptr;
  if (pEntry->scriptObjects.empty()) return;
  std::vector<PyObject*> objects;
  objects.swap(pEntry->scriptObjects);
  for (PyObject* pObject : objects) {
    SwigPyObject* pThis = reinterpret_cast<SwigPyObject*>(pObject);
    void* pNative = pThis->ptr;
    pThis->ptr = nullptr;
    pThis->own = 0;
    if (pfnForget && pNative) pfnForget(pNative);
  }
  for (PyObject* pObject : objects) Py_DECREF(pObject);
}

/* The object at `nAddress` (an address a script hands native code as an
 * int), as a pointer of type `ty`, with one of the script's references
 * handed over: taken off its count (its objects close with its last).
 * Null, nothing taken, unless the script holds a reference on an object
 * of a type that converts to `ty` at exactly that address. */
inline void* VxScriptHandOver(VxCallAddress nAddress, swig_type_info* ty, void (*pfnForget)(const void*)) {
  if (!nAddress) return nullptr;
  VxCallTable& table = VxCalls();
  VxCallEntry* pEntry = table.Find(nAddress, table.pHeld);
  if (!pEntry || pEntry->nScript <= 0 || !pEntry->pScriptType ||
      reinterpret_cast<VxCallAddress>(pEntry->pScriptPointer) != nAddress)
    return nullptr;
  void* pObject = pEntry->pScriptPointer;
  if (pEntry->pScriptType != ty) {
    swig_cast_info* pCast = SWIG_TypeCheck(pEntry->pScriptType->name, ty);
    if (!pCast) return nullptr;
    int nNewMemory = 0;
    pObject = SWIG_TypeCast(pCast, pObject, &nNewMemory);
  }
  if (--pEntry->nScript == 0) VxScriptClose(nAddress, pfnForget);
  return pObject;
}

/* Before a module's function gives back the script's reference on the
 * object at `nAddress` (%vx_counted_given_back): takes it off the count;
 * false where the script holds none (refused, as a Release beyond the
 * count is). */
inline bool VxScriptGivesBack(VxCallAddress nAddress) {
  if (!nAddress) return true;
  VxCallTable& table = VxCalls();
  VxCallEntry* pEntry = table.Find(nAddress, table.pHeld);
  if (!pEntry || pEntry->nScript <= 0) return false;
  --pEntry->nScript;
  return true;
}

/* ...and once it has: the script's objects over it close with its last. */
inline void VxScriptGivenBack(VxCallAddress nAddress) {
  if (nAddress && VxScriptHoldsNone(nAddress)) VxScriptClose(nAddress, VX_SCRIPT_FORGET);
}

enum VxCallKind {
  VxCallPlain,      // a call on the object
  VxCallDelete,     // ends the native object
  VxCallEnd,        // ends what the object holds; the object takes calls again after it
};

/* How a call begins. */
enum VxCallBegun : unsigned char {
  VxCallRefused,    // the object is ending: refused as a deleted object
  VxCallGoesOn,     // counted: the call runs
  VxCallDeferred,   // an end from within its own object's work: the reaper runs it (VxCallDefer)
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

  /* `bOwnWork`: the calling thread runs work the object waits for
   * (VX_SELF_OWN_WORK), whose module answers an end there itself. */
  template <class T>
  __attribute__((always_inline)) VxCallBegun Begin(T* p, VxCallKind eKind, bool bOwnWork = false) {
    typedef typename std::remove_cv<T>::type Class;
    if constexpr (VxSelfCounted<Class>::value) {
      return VxCallGoesOn;
    } else {
      if (!p) return VxCallGoesOn;
      VxCallTable& table = VxCalls();
      const VxCallAddress nAddress = table.KeyOf(p);
      const void* pThread = VxCallThisThread();
      VxCallEntry* pEntry = table.pRecent;
      if (eKind == VxCallPlain && pEntry && pEntry->nAddress == nAddress && !pEntry->nCalls &&
          pEntry->eState == VxCallOpen) {
        pEntry->nCalls = 1;
        pEntry->aThreads[0] = VxCallEntry::Thread{pThread, 1};
        m_pTable = &table;
        m_pEntry = pEntry;
        m_pSlot = &pEntry->aThreads[0];
        return VxCallGoesOn;
      }
      VxCallAddress nTo = 0;
      if constexpr (VxCallComplete<Class>::value) {
        const VxCallAddress nRaw = reinterpret_cast<VxCallAddress>(static_cast<const void*>(p));
        nTo = std::max(nAddress, nRaw) + sizeof(Class);
      }
      return BeginAt(table, nAddress, pThread, eKind, bOwnWork, nTo);
    }
  }

  /* The address a call on `p` is counted at, as Begin found it. */
  template <class T>
  static VxCallAddress KeyOf(T* p) {
    return VxCalls().KeyOf(p);
  }

 private:
  __attribute__((noinline)) VxCallBegun BeginAt(VxCallTable& table, VxCallAddress nAddress, const void* pThread,
                                                VxCallKind eKind, bool bOwnWork, VxCallAddress nTo) {
    VxCallEntry* pEntry = &table.Get(nAddress, table.pRecent);
    VxCallEntry::Thread* pOwn = pEntry->nCalls ? pEntry->Of(pThread) : nullptr;
    const bool bInside = pOwn != nullptr;
    auto notPausing = [](const VxCallEntry& e) { return e.eState != VxCallPausing; };
    if (eKind == VxCallPlain || bOwnWork) {
      /* A call from within its own object's call on this thread goes on:
       * it cannot wait for the call it is made from. So does an end made
       * in work its module answers itself. */
      if (!bInside) {
        const unsigned nDeletes = pEntry->nDeletes;
        if (pEntry->eState == VxCallPausing) {
          if (vxexit::Closed()) return VxCallRefused;  // the end may never end (swig/ScriptExit.i)
          VxCallWait(table, *pEntry, notPausing);
        }
        if (pEntry->eState == VxCallEnding || pEntry->nDeletes != nDeletes) return VxCallRefused;
      }
      Count(table, *pEntry, pThread, pOwn, VxCallPlain);
      return VxCallGoesOn;
    }
    /* The reaper's own run of an end asked from within. */
    const bool bReaped = pEntry->bReaping && !pEntry->bReapTaken && pThread == table.pReaper;
    if (!bReaped && (bInside || VxCallCallbacks())) {
      /* From within the object's own work: the object closes now, and the
       * end waits for the reaper. Behind another thread's delete it is
       * refused as on a deleted object. */
      if (pEntry->eState == VxCallEnding && !pEntry->nDeferred) return VxCallRefused;
      if (pEntry->eState == VxCallOpen) pEntry->eState = VxCallEnding;
      return VxCallDeferred;
    }
    unsigned nDeletes = pEntry->nDeletes;
    if (bReaped) {
      pEntry->bReapTaken = true;
      nDeletes = pEntry->nReapDeletes;
    }
    /* Once the interpreter exits, the calls counted may have stopped for
     * good: an end that would wait for them is refused. */
    if (vxexit::Closed() && (pEntry->nCalls || pEntry->eState != VxCallOpen)) return VxCallRefused;
    VxCallWait(table, *pEntry, notPausing);
    if ((pEntry->eState == VxCallEnding && !bReaped) || pEntry->nDeletes != nDeletes) return VxCallRefused;
    pEntry->eState = eKind == VxCallDelete ? VxCallEnding : VxCallPausing;
    VxCallWait(table, *pEntry, [](const VxCallEntry& e) { return e.nCalls == 0; });
    Count(table, *pEntry, pThread, nullptr, eKind);
    if (eKind == VxCallDelete && nTo) table.destroying.push_back({nAddress, nTo, nAddress});
    return VxCallGoesOn;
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
    /* After a delete the address is free for another object; ends asked
     * from within keep the object closed until the reaper has run them. */
    if (m_eKind != VxCallPlain) m_pEntry->eState = m_pEntry->nDeferred ? VxCallEnding : VxCallOpen;
    if (m_eKind == VxCallDelete) {
      ++m_pEntry->nDeletes;
      std::vector<VxCallTable::Destroyed>& destroying = m_pTable->destroying;
      for (auto it = destroying.begin(); it != destroying.end(); ++it)
        if (it->nAddress == m_pEntry->nAddress) {
          destroying.erase(it);
          break;
        }
    }
    m_pEntry = nullptr;
    VxCallNotify(*m_pTable);
  }

  VxCallTable* m_pTable = nullptr;
  VxCallEntry* m_pEntry = nullptr;
  VxCallEntry::Thread* m_pSlot = nullptr;  // the thread's slot in the entry
  VxCallKind m_eKind = VxCallPlain;
};

/* ---- The reaper: ends asked from within their object's work ---- */

constexpr const char kVxReapToken[] = "vx.calls.reap";

/* A callable that an end was asked from has returned. */
inline void VxCallReapTokenGone(PyObject* pToken) {
  if (auto* pReap = static_cast<VxCallReap*>(PyCapsule_GetPointer(pToken, kVxReapToken))) --pReap->nScopes;
  PyErr_Clear();
  VxCallTell(VxCalls());
}

/* The first end whose object's calls have left and whose callables have
 * returned, taken off the list; null when none is. */
inline VxCallReap* VxCallReapReady(VxCallTable& table) {
  for (auto it = table.reaps.begin(); it != table.reaps.end(); ++it) {
    VxCallReap* pReap = *it;
    const VxCallEntry& entry = *pReap->pEntry;
    if (!pReap->nScopes && !entry.nCalls && entry.eState != VxCallPausing && !entry.bReaping) {
      table.reaps.erase(it);
      return pReap;
    }
  }
  return nullptr;
}

/* Runs one end as the script's call would have run it: the module's
 * function through the interpreter, the call's boundary included. */
inline void VxCallReapOne(VxCallTable& table, VxCallReap* pReap) {
  VxCallEntry& entry = *pReap->pEntry;
  --entry.nDeferred;
  entry.bReaping = true;
  entry.bReapTaken = false;
  entry.nReapDeletes = pReap->nDeletes;
  if (PyObject* pResult = PyObject_CallOneArg(pReap->pFunction, pReap->pObject))
    Py_DECREF(pResult);
  else
    PyErr_WriteUnraisable(pReap->pFunction);
  /* A call that never came in (its object was gone) leaves the object as
   * the other ends left it. */
  if (!entry.bReapTaken && !entry.nDeferred && entry.eState == VxCallEnding) entry.eState = VxCallOpen;
  entry.bReaping = entry.bReapTaken = false;
  Py_DECREF(pReap->pFunction);
  Py_DECREF(pReap->pObject);
  delete pReap;
  VxCallNotify(table);
}

/* The reaper thread: none of any object's own. It holds a thread state of
 * its own, and waits with the interpreter lock given up; once the
 * interpreter is finalizing it never touches it again. */
inline void VxCallReaperMain(VxCallTable* pTable) {
  VxCallTable& table = *pTable;
  PyGILState_STATE state = PyGILState_Ensure();
  table.pReaper = VxCallThisThread();
  for (;;) {
    if (VxCallReap* pReap = VxCallReapReady(table)) {
      VxCallReapOne(table, pReap);
      continue;
    }
    /* Counted as waiting only while ends are pending, so that a call that
     * leaves tells it then and never otherwise. */
    const bool bPending = !table.reaps.empty();
    if (bPending) ++table.nWaiting;
    std::unique_lock<std::mutex> hold(table.mutex);
    PyThreadState* pState = PyEval_SaveThread();
    table.changed.wait(hold);
    hold.unlock();
    /* Once the interpreter exits, the ends still waiting never run (their
     * objects are left as they are) and the reaper never takes the lock
     * again. */
    if (vxexit::Closed() || _Py_IsFinalizing()) return;
    PyEval_RestoreThread(pState);
    if (bPending) --table.nWaiting;
  }
  PyGILState_Release(state);
}

/* Hands an end asked from within (Begin answered VxCallDeferred) to the
 * reaper: `pModule` the wrapper's module, `szName` its function, `pInput`
 * the object argument and, for a delete, `pDeleted` its pointer object,
 * cleared here as the delete would clear it. The end's answer is None;
 * null with the error set when it cannot be handed over (the object is
 * opened again). */
inline PyObject* VxCallDefer(PyObject* pModule, const char* szName, PyObject* pInput, SwigPyObject* pDeleted,
                      VxCallAddress nAddress) {
  VxCallTable& table = VxCalls();
  VxCallEntry& entry = table.Get(nAddress, table.pRecent);
  PyObject* pFunction = PyObject_GetAttrString(pModule, szName);
  PyObject* pObject = nullptr;
  if (pFunction) {
    if (pDeleted) {
      pObject = SwigPyObject_New(pDeleted->ptr, pDeleted->ty, SWIG_POINTER_OWN);
    } else {
      Py_INCREF(pInput);
      pObject = pInput;
    }
  }
  if (!pObject) {
    Py_XDECREF(pFunction);
    if (!entry.nDeferred && entry.eState == VxCallEnding) entry.eState = VxCallOpen;
    if (pDeleted) pDeleted->own = SWIG_POINTER_OWN;
    return nullptr;
  }
  if (pDeleted) {
    pDeleted->own = 0;
    pDeleted->ptr = nullptr;
  }
  auto* pReap = new VxCallReap{&entry, pFunction, pObject, entry.nDeletes};
  ++entry.nDeferred;
  /* Asked from a callable that native code runs: the end waits until the
   * outermost of them returns (its list lets the token go). */
  if (PyObject* pStack = VxCallCallbacks()) {
    PyObject* pScope = PyList_GET_ITEM(pStack, 0);
    if (PyObject* pToken = PyCapsule_New(pReap, kVxReapToken, &VxCallReapTokenGone)) {
      ++pReap->nScopes;
      if (PyList_Check(pScope) && PyList_Append(pScope, pToken) == 0) {
        Py_DECREF(pToken);
      } else {
        PyErr_Clear();
        PyCapsule_SetDestructor(pToken, nullptr);
        --pReap->nScopes;
        Py_DECREF(pToken);
      }
    } else {
      PyErr_Clear();
    }
  }
  table.reaps.push_back(pReap);
  if (!table.bReaperStarted) {
    table.bReaperStarted = true;
    std::thread(&VxCallReaperMain, &table).detach();
  }
  VxCallTell(table);
  return SWIG_Py_Void();
}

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
/* The same for the end named `name` only: a module whose own answer covers
 * some of its ends redefines this one instead. */
#define VX_SELF_OWN_END(name, p) VX_SELF_OWN_WORK(p)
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

/* The counted objects an object of Class keeps (its module reads them by
 * address after the call that gave them): every call on the object holds
 * them for the call. `Method` answers them, each with one reference handed
 * to the caller: std::vector<Counted*> Method(). */
%define %vx_keeps_counted(Class, Method)
%{
namespace {
template <>
struct VxSelfKeeps<Class> : std::true_type {
  static void Hold(Class* p, VxCallKept& kept) {
    for (auto* pKept : p->Method()) kept.Adopt(pKept);
  }
};
}  // namespace
%}
%enddef

/* An argument whose reference the function gives back (a module's
 * ReleaseBuffer): one of the script's references, so it is refused where
 * the script holds none, as a Release beyond the count is; with the
 * script's last the objects over the buffer close, and when the call's own
 * reference, given back after it, was the last of all, the object it
 * converted is ended too: its own calls are refused rather than reaching a
 * freed object. */
%define %vx_counted_given_back(DECL)
/* Its `this` read once: the object the call clears is the one it converted. */
%typemap(in, noblock=1) DECL (void* argp = 0, int res = 0, VxCallHold vxHold, VxSelfKeep vxKeep,
                              SwigPyObject* vxThis = 0, int vxTaken = 0) {
  vxThis = $input == Py_None ? nullptr : VxSelfThisOnce($input, vxKeep);
  res = SWIG_ConvertPtr(vxThis ? reinterpret_cast<PyObject*>(vxThis) : $input, &argp, $descriptor, %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  vxHold.Take($1);
}
%typemap(check, noblock=1) DECL {
  if (!VxScriptGivesBack(vxHold$argnum.Address())) {
    VxSelfRefuse(SWIG_TypeError, "$symname", $argnum, "$type");
    SWIG_fail;
  }
  vxTaken$argnum = 1;
}
%typemap(argout, noblock=1) DECL {
  VxScriptGivenBack(vxHold$argnum.Address());
  vxTaken$argnum = 0;
}
%typemap(freearg, noblock=1) DECL {
  if (vxTaken$argnum) VxScriptPutBack(vxHold$argnum.Address());  /* the call failed: nothing was given back */
  if (vxHold$argnum.Let() <= 0 && vxThis$argnum) {
    vxThis$argnum->own = 0;
    vxThis$argnum->ptr = nullptr;
  }
}
%enddef

/* Every pointer argument of a counted class is held for the call, from the
 * moment it converts: nothing a later argument's conversion runs (a
 * release of it) can free it. SWIG's own conversion, then the hold. */
%typemap(in, noblock=1) SWIGTYPE* (void* argp = 0, int res = 0, VxCallHold vxHold) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, $disown | %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  vxHold.Take($1);
}
%typemap(in, noblock=1) SWIGTYPE* DISOWN (int res = 0, VxCallHold vxHold) {
  res = SWIG_ConvertPtr($input, %as_voidptrptr(&$1), $descriptor, SWIG_POINTER_DISOWN | %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  vxHold.Take($1);
}
