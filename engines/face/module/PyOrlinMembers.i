/* The agent's members as scripts see them: get/set pairs over the callback
 * holders, the two debug figures, the buffer lock and the map of waiting
 * engine buffers. A set given None as the agent changes nothing.
 *
 * - A callback holder's get gives the agent's holder (not owned), or None;
 *   the holder object is cleared when the agent is destroyed
 *   (swig/HandedOut.i), so it never reaches the holder the agent freed.
 *   Its set checks its arguments and keeps the agent's holder: the only
 *   holders a script can hold are agents' own, so taking one over would
 *   give it two owners, and the engine's threads may be calling the holder
 *   a set would replace.
 * - The lock's get gives a new lock of the script's own; its set checks its
 *   arguments and leaves the lock the agent and the engine's threads use.
 * - The map's get gives a copy (photo path to the engine buffer that waits
 *   for its pixels, the latest request where several wait); its set keeps
 *   those waiting requests whose path and buffer the given map holds and
 *   drops the others (a buffer no request waits for is not the engine's to
 *   fill). Both copy under the agent's buffer lock. The copies have no
 *   script class: one dropped is reported as a leak and stays. */
typedef unsigned char BYTE;

%{
#include <cstring>
#include <map>
#include <mutex>
#include <string>

typedef unsigned char BYTE;

/* A lock of the script's own: one recursive mutex, unlocked when made. A
 * copy is a new lock, never the one copied. */
struct CRITICAL_SECTION {
  CRITICAL_SECTION() = default;
  CRITICAL_SECTION(const CRITICAL_SECTION&) {}
  CRITICAL_SECTION& operator=(const CRITICAL_SECTION&) { return *this; }
  std::recursive_mutex lock;
};

typedef std::map<std::wstring, BYTE*> VxOrlinBufferMap;

/* Owned copies of a type without a script class (texts' pointers, locks)
 * are freed through a destroy function set on the type, unless a module
 * gave the type a class or a destroy function first. */
template <class T>
static PyObject* VxOrlinFreeCopy(PyObject*, PyObject* pObj) {
  SwigPyObject* pThis = SWIG_Python_GetSwigThis(pObj);
  if (pThis && pThis->ptr) {
    delete static_cast<T*>(pThis->ptr);
    pThis->ptr = nullptr;
  }
  Py_RETURN_NONE;
}

template <class T>
static bool VxOrlinFreeCopiesOf(swig_type_info* pType, const char* szName) {
  static PyMethodDef s_def = {szName, &VxOrlinFreeCopy<T>, METH_O, nullptr};
  static SwigPyClientData s_data = {};
  if (pType->clientdata) return true;
  s_data.destroy = PyCFunction_NewEx(&s_def, nullptr, nullptr);
  if (!s_data.destroy) return false;
  SWIG_TypeClientData(pType, &s_data);
  return true;
}

#define VX_ORLIN_HOLDER(NAME)                                                                  \
  static PyCallback* OrlinAgent_##NAME##_get(OrlinAgent* self) { return self->NAME; }          \
  static void OrlinAgent_##NAME##_set(OrlinAgent*, PyCallback*) {}
VX_ORLIN_HOLDER(m_pProgressCallback)
VX_ORLIN_HOLDER(m_pGetImgBufCallback)
VX_ORLIN_HOLDER(m_pGetImgSizeCallback)
VX_ORLIN_HOLDER(m_pGetFaceInfoCallback)
#undef VX_ORLIN_HOLDER

static long OrlinAgent_m_debugCallbackCount_get(OrlinAgent* self) { return static_cast<long>(self->m_debugCallbackCount); }
static void OrlinAgent_m_debugCallbackCount_set(OrlinAgent* self, long value) {
  if (self) self->m_debugCallbackCount = value;
}
static double OrlinAgent_m_debugTotalBlockingTime_get(OrlinAgent* self) { return self->m_debugTotalBlockingTime; }
static void OrlinAgent_m_debugTotalBlockingTime_set(OrlinAgent* self, double value) {
  if (self) self->m_debugTotalBlockingTime = value;
}

static CRITICAL_SECTION OrlinAgent_m_csBufferHandle_get(OrlinAgent*) { return CRITICAL_SECTION(); }
static void OrlinAgent_m_csBufferHandle_set(OrlinAgent*, const CRITICAL_SECTION&) {}

static VxOrlinBufferMap OrlinAgent_m_pMapSelvanBuffer_get(OrlinAgent* self) {
  VxOrlinBufferMap copy;
  std::map<std::wstring, uint64_t> serials;
  std::lock_guard<std::recursive_mutex> guard(self->m_csBufferHandle);
  for (const auto& entry : self->m_pMapSelvanBuffer) {
    const std::wstring& path = entry.first.first;
    auto seen = serials.find(path);
    if (seen == serials.end() || entry.second.serial > seen->second) {
      serials[path] = entry.second.serial;
      copy[path] = entry.second.buffer;
    }
  }
  return copy;
}
static void OrlinAgent_m_pMapSelvanBuffer_set(OrlinAgent* self, const VxOrlinBufferMap& given) {
  if (!self) return;
  std::lock_guard<std::recursive_mutex> guard(self->m_csBufferHandle);
  for (auto it = self->m_pMapSelvanBuffer.begin(); it != self->m_pMapSelvanBuffer.end();) {
    auto kept = given.find(it->first.first);
    if (kept != given.end() && kept->second == it->second.buffer) {
      ++it;
    } else {
      it = self->m_pMapSelvanBuffer.erase(it);
    }
  }
}
%}

%vx_handed_out(PyCallback* m_pProgressCallback, PyCallback* m_pGetImgBufCallback,
               PyCallback* m_pGetImgSizeCallback, PyCallback* m_pGetFaceInfoCallback)

/* The map's type text as scripts read it; the lock's and the map's values
 * are copied, so None is refused. */
%typemap(in, noblock=1) std::map<std::wstring,BYTE * > m_pMapSelvanBuffer (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $&descriptor, 0);
  if (!SWIG_IsOK(res)) SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "std::map<std::wstring,BYTE * >" "'");
  if (!argp) SWIG_exception_fail(SWIG_ValueError, "invalid null reference " "in method '" "$symname" "', argument " "$argnum" " of type '" "std::map<std::wstring,BYTE * >" "'");
  $1 = *reinterpret_cast<$&ltype>(argp);
}
/* A lock handed out has no script class. */
%typemap(out, noblock=1) CRITICAL_SECTION {
  $result = SWIG_NewPointerObj(new CRITICAL_SECTION($1), $&descriptor, SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW);
}
/* The registry shows the map type under its script spellings; the leak
 * line names the last one. A lock handed out is freed with its object. */
%init %{
  if (!VxOrlinFreeCopiesOf<CRITICAL_SECTION>(SWIGTYPE_p_CRITICAL_SECTION, "delete_CRITICAL_SECTION")) return NULL;
  SWIGTYPE_p_std__mapT_std__wstring_unsigned_char_p_t->str =
      "std::map<std::wstring,unsigned char * > *|std::map<std::wstring,BYTE * > *";
%}
