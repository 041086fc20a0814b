// A thin layer over SQLite for the face engine's two database files: a
// connection that runs statements and answers result codes, a result cursor,
// a printf-style SQL text builder with SQLite's quoting, and a coder that
// turns a binary blob into text holding no NUL and no single quote, so that
// a blob can be written into SQL text as a string literal and read back.
//
// Nothing here throws. Every operation answers an SQLite result code (0 for
// success; CPPSQLITE_ERROR, 1000, for the layer's own errors), and every
// failure is written to the engine's log as "<name> (<code>): <text>" and
// again as "SQLite3! <name> (<code>): <text>".
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace face {
inline namespace VX_FACE_NS {

constexpr int CPPSQLITE_ERROR = 1000;

// The name of a result code ("SQLITE_BUSY"; "UNKNOWN_ERROR" for codes it
// does not know).
const char* errorCodeAsString(int code);
// Writes the report of `code` with the detail `text` (null: empty), cut at
// 1023 characters.
void sqlite3_exception(int code, const char* text);

// Writes the text form of the `n` bytes at `in` (not null when n >= 1) into
// `out`, which holds at least floor(257 * n / 254) + 3 bytes, NUL included,
// and returns its length without the NUL: an offset byte, then one or two
// bytes for each input byte. An empty blob is "x".
int sqlite3_encode_binary(const unsigned char* in, int n, unsigned char* out);
// Decodes the NUL-terminated text `in` into `out` (which may be `in`
// itself) and returns the byte count, or -1 at a bad escape.
int sqlite3_decode_binary(const unsigned char* in, unsigned char* out);

// One result cursor. Copying moves: the target takes the statement, and the
// source is left without one.
class CppSQLite3Query {
 public:
  CppSQLite3Query();
  CppSQLite3Query(sqlite3* db, sqlite3_stmt* vm, bool eof, bool ownVM = true);
  CppSQLite3Query(CppSQLite3Query& other);
  CppSQLite3Query(CppSQLite3Query&& other);
  CppSQLite3Query& operator=(CppSQLite3Query& other);
  CppSQLite3Query& operator=(CppSQLite3Query&& other);
  virtual ~CppSQLite3Query();

  bool eof();
  // Steps to the next row; a failed step drops the statement and ends the
  // rows.
  void nextRow();
  // Finalises the statement the cursor owns; one it borrowed is reset.
  void finalize();

  int numFields();
  // The first column named exactly `name`; -1 when there is none.
  int fieldIndex(const char* name);
  const char* fieldName(int field);
  const char* fieldDeclType(int field);
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int fieldDataType(int field);

  // The reads below take a column by index or by name. An unknown column
  // (reported) or a cursor without statement (reported) reads as NULL. Texts
  // and blobs belong to SQLite until the cursor steps or is finalised.
  const char* fieldValue(int field);
  const char* fieldValue(const char* name);
  int getIntField(int field, int nullValue = 0);
  int getIntField(const char* name, int nullValue = 0);
  int64_t getInt64Field(int field, int nullValue = 0);
  int64_t getInt64Field(const char* name, int nullValue = 0);
  double getFloatField(int field, double nullValue = 0.0);
  double getFloatField(const char* name, double nullValue = 0.0);
  const char* getStringField(int field, const char* nullValue = "");
  const char* getStringField(const char* name, const char* nullValue = "");
  const unsigned char* getBlobField(int field, int& length);
  const unsigned char* getBlobField(const char* name, int& length);
  bool fieldIsNull(int field);
  bool fieldIsNull(const char* name);

 private:
  void take(CppSQLite3Query& other);
  // Reports and answers false when there is no statement.
  bool checkVM();
  // checkVM, then the index check (reported): true when `field` can be read.
  bool checkField(int field);
  // The index of `name` for a read (the name, then the index, reported).
  int fieldForRead(const char* name);

  sqlite3* m_pDB;
  sqlite3_stmt* m_pVM;
  bool m_bEof;
  int m_nCols;
  bool m_bOwnVM;
};

// One connection.
class CppSQLite3DB {
 public:
  CppSQLite3DB();
  virtual ~CppSQLite3DB();
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;

  // Opens `file` (a connection already open is closed first) and sets the
  // busy timeout on it; answers the open status, 0 when open. Without
  // `followLink` a symbolic link at the name, or an empty file with a second
  // name, is not opened (SQLITE_CANTOPEN): the database made there would be
  // written into whatever the link reaches (platform/NoFollowPath.h).
  int open(const char* file, bool followLink = true);
  // Closes an open connection; the status becomes the result of closing.
  void close();
  // The result of the last open or close; 1 before the first open.
  int openStatus() const { return m_nOpenStatus; }

  // The statement operations answer the open status unchanged, and touch
  // nothing, while it is nonzero.
  // Runs statements that return no rows; `changes` receives the count of
  // rows changed.
  int execDML(const char* sql, int* changes = nullptr);
  // Prepares `sql` and takes its first step into `query`.
  int execQuery(CppSQLite3Query& query, const char* sql);
  // The first column of the first row (NULL as 0); `value` untouched on
  // failure, 1000 when there is no row.
  int execScalar(int& value, const char* sql);
  int tableExists(bool& exists, const char* table);
  // Prepares `sql` into `*statement`, which the caller finalises.
  int compile(sqlite3_stmt** statement, const char* sql);

  // The same three for a statement prepared by compile, with its values
  // bound; it stays the caller's. The cursor steps it but never finalises
  // it (its end, or finalize, resets it), and execScalar and execDML leave
  // it reset, its values still bound, for the next run.
  int execQuery(CppSQLite3Query& query, sqlite3_stmt* statement);
  int execScalar(int& value, sqlite3_stmt* statement);
  int execDML(sqlite3_stmt* statement, int* changes = nullptr);

  // Whether a transaction begun on the connection is still open.
  bool inTransaction() const;
  int64_t lastRowId();
  void setBusyTimeout(int milliseconds);

 private:
  // The open status when nonzero; else SQLITE_MISUSE (reported) when no
  // connection is held; else 0.
  int usable();
  // The first step of `vm` into `query`; a failed step finalises `vm` when
  // `own`, else resets it.
  int firstStep(CppSQLite3Query& query, sqlite3_stmt* vm, bool own);

  sqlite3* m_pDB;
  int m_nBusyTimeoutMs;
  int m_nOpenStatus;
};

// SQL text made with SQLite's printf (%q doubles single quotes, %Q also
// quotes, writing NULL for a null pointer).
class CppSQLite3Buffer {
 public:
  CppSQLite3Buffer();
  ~CppSQLite3Buffer();
  CppSQLite3Buffer(const CppSQLite3Buffer&) = delete;
  CppSQLite3Buffer& operator=(const CppSQLite3Buffer&) = delete;

  // The new text, or null when it cannot be allocated.
  const char* format(const char* format, ...);
  void clear();
  operator const char*() const { return m_pBuf; }

 private:
  char* m_pBuf;
};

// A blob held either raw or in its text form, converted in place on demand.
class CppSQLite3Binary {
 public:
  CppSQLite3Binary();
  ~CppSQLite3Binary();
  CppSQLite3Binary(const CppSQLite3Binary&) = delete;
  CppSQLite3Binary& operator=(const CppSQLite3Binary&) = delete;

  // Holds a copy of the `n` raw bytes; nothing changes for n <= 0 or null
  // data.
  void setBinary(const unsigned char* data, int n);
  // Holds room for `n` raw bytes and returns it for the caller to fill
  // (null, the coder emptied, when it cannot be had; null and unchanged for
  // n <= 0).
  unsigned char* allocBuffer(int n);
  // Holds a copy of the text form `text`; nothing changes for null.
  void setEncoded(const unsigned char* text);
  // The text form (converted from raw bytes when needed); null when there is
  // nothing held or the conversion cannot get memory.
  const unsigned char* getEncoded();
  // The raw bytes (decoded when needed). After a bad escape the length is -1
  // and the buffer holds the bytes decoded before it.
  const unsigned char* getBinary();
  int getBinaryLength();
  void clear();

 private:
  // Releases the buffer and takes a new one of `capacity` bytes; false (the
  // coder empty, reported) when it cannot be had.
  bool reserve(int64_t capacity);
  void decode();

  unsigned char* m_pBuf;
  int m_nBinaryLen;
  int m_nBufferLen;
  int m_nEncodedLen;
  bool m_bEncoded;
};

}  // namespace VX_FACE_NS
}  // namespace face
