// What the engine objects of every version share at construction and in
// their interface lookup.
#pragma once

#include <pthread.h>

#include <initializer_list>
#include <new>

#include "photo/base/AmbrelThreads.h"
#include "platform/VxInterfaceId.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The facade's locks may be taken again by the thread that holds them,
// whatever the engine's PCritSec default is.
inline void MakeRecursive(PCritSec& lock) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_destroy(&lock.m_mutex);
  const int result = pthread_mutex_init(&lock.m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (result != 0) throw std::bad_alloc();
}

// Starts the facade's pool once (the engine's suggested worker count) and
// hands it to each manager in the order given; nothing when it runs.
template <typename... Managers>
void StartFacadePool(PThreadPool& pool, Managers&... managers) {
  if (pool.m_pThreads) return;
  pool.CreateThread(0, 0);
  (managers.SetThreadPool(&pool), ...);
}

// Whether iid is one of the known identifiers.
inline bool IsAnyOf(const VxInterfaceId& iid, std::initializer_list<const VxInterfaceId*> known) {
  for (const VxInterfaceId* id : known)
    if (IsEqualInterfaceId(iid, *id)) return true;
  return false;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
