// Queueing of tasks whose answer goes to the script callback (or, for the
// updates queued without waiting, nowhere).
#pragma once

#include <cstdint>

#include "catalogue/DBTask.h"

class PyCatalogStore;

// Queues `pInput` (freed by `pfnFree` once the task has run) for `pfnTask`
// with `nFlags`; 1 once queued, 0 with everything freed otherwise.
int QueueAsync(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, int32_t nPriority, int32_t nFlags,
               int nContext1, int nContext2, void* pInput, void (*pfnFree)(void*));
