#include "RetouchHolders.h"

namespace vxretouch {

// Made in this order; the photo-engine, selection-engine and absent-engine
// loader holders come before the pool and the configuration holder last,
// each as its type is built.
ThreadPoolHolder g_ThreadPoolPtr;
MemoryPoolHolder g_MemoryPoolPtr;
AsyncThreadPoolHolder g_AsyncThreadPoolPtr;

}  // namespace vxretouch
