#include "face/base/CppSQLite3.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "face/base/EngineServices.h"
#include "platform/NoFollowPath.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

constexpr const char kNullVM[] = "Null Virtual Machine pointer";
constexpr const char kBadIndex[] = "Invalid field index requested";
constexpr const char kBadName[] = "Invalid field name requested";
constexpr const char kNoRecords[] = "No records to be retrieved in execScalar()";
constexpr const char kNoMemory[] = "Cannot allocate memory";
constexpr const char kBadEscape[] = "Cannot decode binary";

void ReportOwn(const char* text) { sqlite3_exception(CPPSQLITE_ERROR, text); }

// Finalises `vm`, reporting a nonzero result with the connection's message.
void FinalizeReported(sqlite3* db, sqlite3_stmt* vm) {
  const int rc = sqlite3_finalize(vm);
  if (rc != SQLITE_OK) sqlite3_exception(rc, sqlite3_errmsg(db));
}

// The room the text form of `n` bytes may take, NUL included.
int64_t EncodedCapacity(int64_t n) { return 257 * n / 254 + 3; }

}  // namespace

const char* errorCodeAsString(int code) {
  static const char* const kNames[] = {
      "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
      "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
      "SQLITE_IOERR",    "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
      "SQLITE_PROTOCOL", "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
      "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
      "SQLITE_RANGE"};
  if (code >= 0 && code < static_cast<int>(sizeof kNames / sizeof kNames[0])) return kNames[code];
  switch (code) {
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
  }
}

void sqlite3_exception(int code, const char* text) {
  char report[1024];
  snprintf(report, sizeof report, "%s (%d): %s", errorCodeAsString(code), code, text ? text : "");
  tq_dprintf("%s", report);
  tq_dprintf("SQLite3! %s", report);
}

int sqlite3_encode_binary(const unsigned char* in, int n, unsigned char* out) {
  if (n <= 0) {
    out[0] = 'x';
    out[1] = 0;
    return 1;
  }
  int count[256] = {};
  for (int i = 0; i < n; ++i) ++count[in[i]];
  // The offset that leaves the fewest bytes to escape: those that become 0,
  // 1 and 39 (the quote) after it is taken off.
  int best = n;
  int offset = 0;
  for (int e = 1; e < 256; ++e) {
    if (e == '\'') continue;
    const int escaped = count[e] + count[(e + 1) & 0xff] + count[(e + '\'') & 0xff];
    if (escaped < best) {
      best = escaped;
      offset = e;
      if (escaped == 0) break;
    }
  }
  out[0] = static_cast<unsigned char>(offset);
  int j = 1;
  for (int i = 0; i < n; ++i) {
    const int x = (in[i] - offset) & 0xff;
    if (x == 0 || x == 1 || x == '\'') {
      out[j++] = 1;
      out[j++] = static_cast<unsigned char>(x == '\'' ? 3 : x + 1);
    } else {
      out[j++] = static_cast<unsigned char>(x);
    }
  }
  out[j] = 0;
  return j;
}

int sqlite3_decode_binary(const unsigned char* in, unsigned char* out) {
  // The output never runs ahead of the input, so `out` may be `in`.
  const int offset = in[0];
  // An empty text has no byte after its terminator to read.
  if (offset == 0) return 0;
  int i = 1;
  int j = 0;
  for (int c; (c = in[i++]) != 0;) {
    if (c == 1) {
      switch (in[i++]) {
        case 1: c = 0; break;
        case 2: c = 1; break;
        case 3: c = '\''; break;
        default: return -1;
      }
    }
    out[j++] = static_cast<unsigned char>(c + offset);
  }
  return j;
}

// ---- CppSQLite3Query ----

CppSQLite3Query::CppSQLite3Query() : m_pDB(nullptr), m_pVM(nullptr), m_bEof(true), m_nCols(0), m_bOwnVM(false) {}

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* vm, bool eof, bool ownVM)
    : m_pDB(db), m_pVM(vm), m_bEof(eof), m_nCols(vm ? sqlite3_column_count(vm) : 0), m_bOwnVM(ownVM) {}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query& other) : CppSQLite3Query() { take(other); }
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) : CppSQLite3Query() { take(other); }

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query& other) {
  if (this != &other) {
    finalize();
    take(other);
  }
  return *this;
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) { return *this = other; }

CppSQLite3Query::~CppSQLite3Query() { finalize(); }

void CppSQLite3Query::take(CppSQLite3Query& other) {
  m_pDB = other.m_pDB;
  m_pVM = other.m_pVM;
  m_bEof = other.m_bEof;
  m_nCols = other.m_nCols;
  m_bOwnVM = other.m_bOwnVM;
  other.m_pVM = nullptr;
  other.m_bOwnVM = false;
}

bool CppSQLite3Query::checkVM() {
  if (m_pVM) return true;
  ReportOwn(kNullVM);
  return false;
}

bool CppSQLite3Query::checkField(int field) {
  if (!checkVM()) return false;
  if (field >= 0 && field < m_nCols) return true;
  ReportOwn(kBadIndex);
  return false;
}

int CppSQLite3Query::fieldForRead(const char* name) {
  if (!m_pVM) return -1;
  return fieldIndex(name);
}

bool CppSQLite3Query::eof() {
  checkVM();
  return m_bEof;
}

void CppSQLite3Query::nextRow() {
  if (!checkVM()) {
    m_bEof = true;
    return;
  }
  const int rc = sqlite3_step(m_pVM);
  if (rc == SQLITE_DONE) {
    m_bEof = true;
  } else if (rc != SQLITE_ROW) {
    // A borrowed statement stays its owner's to finalise: finalising it here
    // would leave the owner a freed statement to run or finalise again.
    const int ended = m_bOwnVM ? sqlite3_finalize(m_pVM) : sqlite3_reset(m_pVM);
    m_pVM = nullptr;
    m_bOwnVM = false;
    sqlite3_exception(ended, sqlite3_errmsg(m_pDB));
    m_bEof = true;
  }
}

void CppSQLite3Query::finalize() {
  if (m_pVM && m_bOwnVM) {
    sqlite3_stmt* vm = m_pVM;
    m_pVM = nullptr;
    FinalizeReported(m_pDB, vm);
  } else if (m_pVM) {
    // A borrowed statement is reset for its owner's next run, not freed.
    sqlite3_reset(m_pVM);
    m_pVM = nullptr;
  }
}

int CppSQLite3Query::numFields() {
  checkVM();
  return m_nCols;
}

int CppSQLite3Query::fieldIndex(const char* name) {
  if (checkVM() && name) {
    for (int i = 0; i < m_nCols; ++i) {
      const char* column = sqlite3_column_name(m_pVM, i);
      if (column && strcmp(column, name) == 0) return i;
    }
  }
  if (m_pVM) ReportOwn(kBadName);
  return -1;
}

const char* CppSQLite3Query::fieldName(int field) {
  return checkField(field) ? sqlite3_column_name(m_pVM, field) : nullptr;
}

const char* CppSQLite3Query::fieldDeclType(int field) {
  return checkField(field) ? sqlite3_column_decltype(m_pVM, field) : nullptr;
}

int CppSQLite3Query::fieldDataType(int field) {
  return checkField(field) ? sqlite3_column_type(m_pVM, field) : SQLITE_NULL;
}

const char* CppSQLite3Query::fieldValue(int field) {
  return checkField(field) ? reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, field)) : nullptr;
}

const char* CppSQLite3Query::fieldValue(const char* name) {
  const int field = fieldIndex(name);
  if (field < 0) return nullptr;
  return reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, field));
}

int CppSQLite3Query::getIntField(int field, int nullValue) {
  if (fieldDataType(field) == SQLITE_NULL) return nullValue;
  return sqlite3_column_int(m_pVM, field);
}

int CppSQLite3Query::getIntField(const char* name, int nullValue) {
  return getIntField(fieldForRead(name), nullValue);
}

int64_t CppSQLite3Query::getInt64Field(int field, int nullValue) {
  if (fieldDataType(field) == SQLITE_NULL) return nullValue;
  return sqlite3_column_int64(m_pVM, field);
}

int64_t CppSQLite3Query::getInt64Field(const char* name, int nullValue) {
  return getInt64Field(fieldForRead(name), nullValue);
}

double CppSQLite3Query::getFloatField(int field, double nullValue) {
  if (fieldDataType(field) == SQLITE_NULL) return nullValue;
  return sqlite3_column_double(m_pVM, field);
}

double CppSQLite3Query::getFloatField(const char* name, double nullValue) {
  return getFloatField(fieldForRead(name), nullValue);
}

const char* CppSQLite3Query::getStringField(int field, const char* nullValue) {
  if (fieldDataType(field) == SQLITE_NULL) return nullValue;
  return reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, field));
}

const char* CppSQLite3Query::getStringField(const char* name, const char* nullValue) {
  return getStringField(fieldForRead(name), nullValue);
}

const unsigned char* CppSQLite3Query::getBlobField(int field, int& length) {
  length = 0;
  if (fieldDataType(field) == SQLITE_NULL) return nullptr;
  const unsigned char* blob = static_cast<const unsigned char*>(sqlite3_column_blob(m_pVM, field));
  length = sqlite3_column_bytes(m_pVM, field);
  return blob;
}

const unsigned char* CppSQLite3Query::getBlobField(const char* name, int& length) {
  return getBlobField(fieldForRead(name), length);
}

bool CppSQLite3Query::fieldIsNull(int field) { return fieldDataType(field) == SQLITE_NULL; }

bool CppSQLite3Query::fieldIsNull(const char* name) { return fieldIsNull(fieldForRead(name)); }

// ---- CppSQLite3DB ----

CppSQLite3DB::CppSQLite3DB() : m_pDB(nullptr), m_nBusyTimeoutMs(60000), m_nOpenStatus(1) {}

CppSQLite3DB::~CppSQLite3DB() { close(); }

int CppSQLite3DB::open(const char* file, bool followLink) {
  close();
  if (followLink) {
    m_nOpenStatus = sqlite3_open(file, &m_pDB);
  } else if (!file || vxfiles::NamesALink(file, true)) {
    // (A null name has no link to look at, and no path to resolve.)
    m_nOpenStatus = SQLITE_CANTOPEN;
    return m_nOpenStatus;
  } else {
    m_nOpenStatus = sqlite3_open_v2(vxfiles::ResolvedFolderPath(file).c_str(), &m_pDB,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  }
  if (m_nOpenStatus == SQLITE_OK) {
    sqlite3_busy_timeout(m_pDB, m_nBusyTimeoutMs);
  } else {
    // A failed open still hands back a connection to release.
    sqlite3_close(m_pDB);
    m_pDB = nullptr;
  }
  return m_nOpenStatus;
}

void CppSQLite3DB::close() {
  if (m_nOpenStatus == SQLITE_OK && m_pDB) {
    // A statement still open does not keep the connection: it goes once
    // the last one is finalized, rather than being kept busy and lost.
    m_nOpenStatus = sqlite3_close_v2(m_pDB);
    m_pDB = nullptr;
  }
}

int CppSQLite3DB::usable() {
  if (m_nOpenStatus != SQLITE_OK) return m_nOpenStatus;
  // After a close SQLite answers a statement with 21 and no detail text
  // (neither its prepare nor its exec hands one back); the same report is
  // made here without handing SQLite a null connection.
  if (!m_pDB) {
    sqlite3_exception(SQLITE_MISUSE, "");
    return SQLITE_MISUSE;
  }
  return SQLITE_OK;
}

int CppSQLite3DB::execDML(const char* sql, int* changes) {
  if (const int rc = usable()) return rc;
  char* error = nullptr;
  const int rc = sqlite3_exec(m_pDB, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    sqlite3_exception(rc, error);
    sqlite3_free(error);
    return rc;
  }
  if (changes) *changes = sqlite3_changes(m_pDB);
  return SQLITE_OK;
}

int CppSQLite3DB::firstStep(CppSQLite3Query& query, sqlite3_stmt* vm, bool own) {
  const int rc = sqlite3_step(vm);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    if (own)
      sqlite3_finalize(vm);
    else
      sqlite3_reset(vm);
    sqlite3_exception(rc, sqlite3_errmsg(m_pDB));
    return rc;
  }
  CppSQLite3Query fresh(m_pDB, vm, rc == SQLITE_DONE, own);
  query = fresh;
  return SQLITE_OK;
}

int CppSQLite3DB::execQuery(CppSQLite3Query& query, const char* sql) {
  sqlite3_stmt* vm = nullptr;
  if (const int rc = compile(&vm, sql)) return rc;
  return firstStep(query, vm, true);
}

int CppSQLite3DB::execQuery(CppSQLite3Query& query, sqlite3_stmt* statement) {
  if (const int rc = usable()) return rc;
  if (!statement) {
    ReportOwn(kNullVM);
    return CPPSQLITE_ERROR;
  }
  return firstStep(query, statement, false);
}

namespace {

// The first column of the first row of `query`, which the caller has just
// run; CPPSQLITE_ERROR when it gave none.
int ScalarOf(CppSQLite3Query& query, int& value) {
  if (query.eof() || query.numFields() < 1) {
    ReportOwn(kNoRecords);
    return CPPSQLITE_ERROR;
  }
  value = query.getIntField(0, 0);
  query.finalize();
  return SQLITE_OK;
}

}  // namespace

int CppSQLite3DB::execScalar(int& value, const char* sql) {
  CppSQLite3Query query;
  if (const int rc = execQuery(query, sql)) return rc;
  return ScalarOf(query, value);
}

int CppSQLite3DB::execScalar(int& value, sqlite3_stmt* statement) {
  CppSQLite3Query query;
  if (const int rc = execQuery(query, statement)) return rc;
  return ScalarOf(query, value);
}

int CppSQLite3DB::execDML(sqlite3_stmt* statement, int* changes) {
  if (const int rc = usable()) return rc;
  if (!statement) {
    ReportOwn(kNullVM);
    return CPPSQLITE_ERROR;
  }
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
  // The reset gives the failed step's own code.
  const int reset = sqlite3_reset(statement);
  if (rc != SQLITE_DONE) {
    const int code = reset != SQLITE_OK ? reset : rc;
    sqlite3_exception(code, sqlite3_errmsg(m_pDB));
    return code;
  }
  if (changes) *changes = sqlite3_changes(m_pDB);
  return SQLITE_OK;
}

int CppSQLite3DB::tableExists(bool& exists, const char* table) {
  if (const int rc = usable()) return rc;
  sqlite3_stmt* statement = nullptr;
  if (const int rc = compile(&statement, "select count(*) from sqlite_master where type='table' and name=?1"))
    return rc;
  // A null name matches no table.
  int rc = sqlite3_bind_text(statement, 1, table, -1, SQLITE_TRANSIENT);
  int count = 0;
  if (rc != SQLITE_OK)
    sqlite3_exception(rc, sqlite3_errmsg(m_pDB));
  else
    rc = execScalar(count, statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_OK) return rc;
  exists = count > 0;
  return SQLITE_OK;
}

int CppSQLite3DB::compile(sqlite3_stmt** statement, const char* sql) {
  if (const int rc = usable()) return rc;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare(m_pDB, sql, -1, statement, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_exception(rc, "");
    return rc;
  }
  return SQLITE_OK;
}

// SQLite reads through the connection it is given: none (never opened, or
// closed) answers 0 rather than a null read.
int64_t CppSQLite3DB::lastRowId() { return m_pDB ? sqlite3_last_insert_rowid(m_pDB) : 0; }
bool CppSQLite3DB::inTransaction() const { return m_pDB && sqlite3_get_autocommit(m_pDB) == 0; }

void CppSQLite3DB::setBusyTimeout(int milliseconds) {
  m_nBusyTimeoutMs = milliseconds;
  // Without a connection the value waits for the next open, which sets it;
  // SQLite would read through a null connection.
  if (m_pDB) sqlite3_busy_timeout(m_pDB, milliseconds);
}

// ---- CppSQLite3Buffer ----

CppSQLite3Buffer::CppSQLite3Buffer() : m_pBuf(nullptr) {}

CppSQLite3Buffer::~CppSQLite3Buffer() { clear(); }

void CppSQLite3Buffer::clear() {
  sqlite3_free(m_pBuf);
  m_pBuf = nullptr;
}

const char* CppSQLite3Buffer::format(const char* format, ...) {
  clear();
  va_list args;
  va_start(args, format);
  m_pBuf = sqlite3_vmprintf(format, args);
  va_end(args);
  return m_pBuf;
}

// ---- CppSQLite3Binary ----

CppSQLite3Binary::CppSQLite3Binary()
    : m_pBuf(nullptr), m_nBinaryLen(0), m_nBufferLen(0), m_nEncodedLen(0), m_bEncoded(false) {}

CppSQLite3Binary::~CppSQLite3Binary() { clear(); }

void CppSQLite3Binary::clear() {
  free(m_pBuf);
  m_pBuf = nullptr;
  m_nBinaryLen = 0;
  m_nBufferLen = 0;
  m_nEncodedLen = 0;
  m_bEncoded = false;
}

bool CppSQLite3Binary::reserve(int64_t capacity) {
  clear();
  // The capacity is a 32-bit field: a blob whose text form would need more
  // is refused rather than given a wrapped size.
  if (capacity <= std::numeric_limits<int>::max()) m_pBuf = static_cast<unsigned char*>(malloc(capacity));
  if (!m_pBuf) {
    ReportOwn(kNoMemory);
    return false;
  }
  m_nBufferLen = static_cast<int>(capacity);
  return true;
}

unsigned char* CppSQLite3Binary::allocBuffer(int n) {
  if (n <= 0) return nullptr;
  if (!reserve(EncodedCapacity(n))) return nullptr;
  m_nBinaryLen = n;
  return m_pBuf;
}

void CppSQLite3Binary::setBinary(const unsigned char* data, int n) {
  if (!data || n <= 0) return;
  if (unsigned char* buffer = allocBuffer(n)) memcpy(buffer, data, n);
}

void CppSQLite3Binary::setEncoded(const unsigned char* text) {
  if (!text) return;
  const size_t length = strlen(reinterpret_cast<const char*>(text));
  if (!reserve(static_cast<int64_t>(length) + 1)) return;
  memcpy(m_pBuf, text, length + 1);
  m_nEncodedLen = static_cast<int>(length);
  m_bEncoded = true;
}

const unsigned char* CppSQLite3Binary::getEncoded() {
  if (m_bEncoded || !m_pBuf) return m_pBuf;
  // After a bad escape the count of the bytes held is not known; a length
  // of -1 would be copied and encoded as a huge count, past the buffer.
  const int n = m_nBinaryLen;
  if (n < 0) return nullptr;
  unsigned char* raw = static_cast<unsigned char*>(malloc(n > 0 ? n : 1));
  if (!raw) return nullptr;
  memcpy(raw, m_pBuf, n);
  // Bytes decoded from text that another coder wrote may take more room in
  // this coder's form than the text they came from.
  const int64_t needed = EncodedCapacity(n);
  if (needed > m_nBufferLen) {
    unsigned char* bigger = needed <= std::numeric_limits<int>::max()
                                ? static_cast<unsigned char*>(realloc(m_pBuf, needed))
                                : nullptr;
    if (!bigger) {
      free(raw);
      return nullptr;
    }
    m_pBuf = bigger;
    m_nBufferLen = static_cast<int>(needed);
  }
  m_nEncodedLen = sqlite3_encode_binary(raw, n, m_pBuf);
  free(raw);
  m_bEncoded = true;
  return m_pBuf;
}

void CppSQLite3Binary::decode() {
  m_nBinaryLen = sqlite3_decode_binary(m_pBuf, m_pBuf);
  if (m_nBinaryLen < 0) ReportOwn(kBadEscape);
  m_bEncoded = false;
}

const unsigned char* CppSQLite3Binary::getBinary() {
  if (m_bEncoded) decode();
  return m_pBuf;
}

int CppSQLite3Binary::getBinaryLength() {
  if (m_bEncoded) decode();
  return m_nBinaryLen;
}

}  // namespace VX_FACE_NS
}  // namespace face
