// What a library that carries the SQLite layer says about itself: the schema
// steps `CreateDatabase` runs for each kind, which tables and columns a view
// may name at run time, the label of the lock written in the debug lines and
// where those lines go. Each library registers one record before it makes
// its first database object; the layer reads it from then on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/VxResult.h"

class CVxTinyDB;

// One column of a table as it is created: the name, one space and the
// declared type (empty for none).
struct DB_COLUMN_ITEM {
  const wchar_t* wzName;
  const wchar_t* wzType;
};

struct DB_TABLE_ITEM {
  const wchar_t* wzTable;  // as written into CREATE TABLE
  int32_t nColumns;
  const DB_COLUMN_ITEM* pColumns;
};

struct VxTinyDBCarrier {
  // The schema steps of `CreateDatabase` on the database just opened. Sets
  // `bKnown` to false for a kind that has none (the database stays as it
  // was opened); a failure makes `CreateDatabase` close it.
  HRESULT (*pfnPrepare)(CVxTinyDB& db, int32_t nKind, bool& bKnown);
  // Whether `column` is a column of the table `table` of the carrier's
  // schema: names cannot be bound, so a view runs only names that pass.
  bool (*pfnIsSchemaColumn)(const wchar_t* table, const wchar_t* column);
  // The lock's label in the debug lines ("%s" of "Enter ... - %s").
  const char* szLockLabel;
  // Whether debug lines are written at all; checked before any formatting.
  bool (*pfnLogOn)();
  // Writes one formatted debug line.
  void (*pfnLogLine)(const char* szLine);
  // Non-null: a database file belongs to one process at a time (see
  // VxProcessHold.h), and an open of a file another process holds fails
  // with this line ("%s" the path) on standard error. Null: any number of
  // processes open the same file.
  const char* szInUseLine;
  // True: `OpenDatabase` opens only a file that exists, and answers a
  // failure for a missing one without making it; `CreateDatabase` makes the
  // file. False: `OpenDatabase` makes a missing file too.
  bool bOpenExistingOnly;
  // True: every statement writes its "Enter", "(SQL)" and "Leave" debug
  // lines. False: only the blob commands write them, a blob read its
  // "(SQL)" line once it has left the reader side, and the other commands
  // write only the lines of a failure.
  bool bLinesPerStatement;
};

// Registers the library's record (kept, not copied). A later call replaces
// it; objects made before keep working with the new one.
void VxRegisterTinyDBCarrier(const VxTinyDBCarrier* pCarrier);
// The registered record, or null.
const VxTinyDBCarrier* VxTinyDBCarrierOf();

// A debug line through the carrier's sink (nothing without a carrier or
// while its log is off). Lines are cut at 2,047 bytes.
void VxTinyLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool VxTinyLogOn();

// "CREATE TABLE " + name + " (" + the columns, each its name, one space and
// its declared type, joined by ", " + ")".
std::wstring VxCreateTableText(const DB_TABLE_ITEM& item);
// Column names compared as SQLite compares them: ASCII letters without case.
bool VxSameColumnName(const wchar_t* a, const wchar_t* b);
