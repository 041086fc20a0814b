// The schemas of the three catalogue database kinds, as they are created and
// stored: tables with their columns and declared types, and the index
// statements. Also the check that a table or column named at run time belongs
// to them, since identifiers cannot be bound. The catalogue's carrier record
// (VxTinyDBCarrier.h) registers these with the SQLite layer when the library
// is loaded.
#pragma once

#include <cstdint>
#include <string>

#include "tinydb/VxTinyDBCarrier.h"

class IVxTinyDB;

extern const DB_TABLE_ITEM DBTableList[54];
extern const DB_TABLE_ITEM TBDBTableList[2];
extern const DB_TABLE_ITEM TBMDBTableList[2];

// The index statements, in creation order.
extern const char* const DBIndexList[148];
// Indexes added after the first schema ("CREATE INDEX IF NOT EXISTS").
extern const char* const DBAddedIndexList[24];
extern const char* const TBDBIndexList[2];
extern const char* const TBMDBIndexList[2];

// The schema version written into every new database.
extern const wchar_t* const wstrMiravelVersion;

// Whether `table` is a table of any of the three kinds (exact name), and
// whether `column` is one of its columns (letters compared without case, as
// SQLite compares column names).
bool vxIsSchemaTable(const wchar_t* table);
bool vxIsSchemaColumn(const wchar_t* table, const wchar_t* column);

// Gives a photo catalogue made before `DBAddedIndexList` the indexes it
// lacks, each created on its own outside any transaction; a failure leaves
// the file as it was and is not reported. Nothing is written to a file that
// has them all, or that is not a photo catalogue.
void vxAddCatalogueIndexes(IVxTinyDB* pDB);

// The folder a catalogue records as its own ("PREV_DB_PATH"): the path up to
// and with its last "/", so "/a/Lib.db" gives "/a/" and "/d/Lib.db.old/Lib.db"
// gives "/d/Lib.db.old/"; a path without "/" stays as it is. One rule for the
// place that writes it and the places that compare with it.
std::wstring vxCatalogueFolderOf(const std::wstring& dbPath);
