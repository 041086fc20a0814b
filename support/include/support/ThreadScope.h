// Marks, for its scope, the calling thread as being in something done for
// an object (`Kind` tells what); scopes nest. An object's end asks it
// whether the calling thread is inside work the end must not wait for.
#pragma once

namespace vxsupport {

template <class Kind>
class ThreadScope {
 public:
  explicit ThreadScope(const void* pObject) : m_pObject(pObject), m_pOuter(s_pInner) { s_pInner = this; }
  ~ThreadScope() { s_pInner = m_pOuter; }
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  // Whether the calling thread is in such a scope for `pObject`.
  static bool Inside(const void* pObject) {
    for (const ThreadScope* pScope = s_pInner; pScope; pScope = pScope->m_pOuter)
      if (pScope->m_pObject == pObject) return true;
    return false;
  }

 private:
  const void* m_pObject;
  const ThreadScope* m_pOuter;
  static inline thread_local const ThreadScope* s_pInner = nullptr;
};

}  // namespace vxsupport
