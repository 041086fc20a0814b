// The lens-profile database's schema and the plug-in's carrier record of the
// SQLite layer: what `CreateDatabase`(path, 0) makes, the names a view may
// run, and the debug lines through the plug-in's DebugMsg with the lock label
// "VxPCreateMutex".
#pragma once

#include <cstdint>

#include "platform/VxResult.h"
#include "tinydb/VxTinyDBCarrier.h"

class CVxTinyDB;

namespace lens {

extern const DB_TABLE_ITEM kLensTables[2];
// The 39 columns of LensProfile in schema order.
extern const DB_COLUMN_ITEM kLensProfileColumns[39];

// The schema steps: transaction, page and cache size, both tables, both
// indexes, the version row (tried twice; the transaction ends only after a
// first success).
HRESULT PrepareDatabase(CVxTinyDB& db);
// The two index statements on their own; the first failure is returned.
HRESULT CreateDatabaseIndex(CVxTinyDB& db);

// Registers the plug-in's carrier with the SQLite layer (again is harmless).
void RegisterLensCarrier();

}  // namespace lens
