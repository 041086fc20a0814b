#include "RetouchHolders.h"

namespace vxretouch {

// Made in this order; the photo-engine, selection-engine and absent-engine
// loader holders come before the pool, the memory-pool holder between the
// two pools and the configuration holder last, each as its type is built.
ThreadPoolHolder g_ThreadPoolPtr;
AsyncThreadPoolHolder g_AsyncThreadPoolPtr;

}  // namespace vxretouch
