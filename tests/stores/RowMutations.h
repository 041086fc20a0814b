// What the stores' row fuzz targets share: the input read as a list of
// mutations of a small SQLite file a store made, applied with a plain
// SQLite connection before the store reads it back. Each mutation picks a
// table, a row and a column of the file's own schema (the names are read
// from sqlite_master and PRAGMA table_info, never from the input, which
// names one by a byte of its name's hash, NameByte) and what
// to write there: NULL, an integer at an edge of its range or any integer,
// a real, a text of any bytes (invalid UTF-8 included), a short, empty or
// large blob or text, another row's id, the row's own id or one past every
// row (dangling, self and cyclic references), a copy of another cell, a
// duplicated row, many copies of one, or a deleted row. Every value is a
// bound parameter.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace storerows {

// The input, read front to back; past its end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Done() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint64_t U64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
    return v;
  }
  std::string Bytes(size_t n) {
    std::string out;
    while (n-- > 0 && !Done()) out.push_back(static_cast<char>(Byte()));
    return out;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// A file's bytes, to lay a fresh copy of a made store down for each input.
inline std::string ReadWhole(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// A new file each time (no journal of an earlier input left beside it).
inline void WriteWhole(const std::string& path, const std::string& bytes) {
  unlink(path.c_str());
  unlink((path + "-journal").c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A folder for one process's files, removed at its exit.
inline const std::string& Folder(const char* name) {
  static std::string folder;
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    folder = pattern;
    std::atexit([] {
      const std::string command = "rm -rf '" + folder + "'";
      if (std::system(command.c_str()) != 0) return;
    });
  }
  return folder;
}

namespace detail {

// The low byte of a name's FNV-1a hash: how an input names a table or a
// column whatever the schema's order.
inline uint8_t NameByte(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return static_cast<uint8_t>(h);
}

// The first of `names` whose name byte is `pick`, else the one at `pick`
// modulo their count.
template <class T, class Name>
const T& Pick(const std::vector<T>& items, uint8_t pick, Name name) {
  for (const T& item : items)
    if (NameByte(name(item)) == pick) return item;
  return items[pick % items.size()];
}

inline std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

struct Statement {
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* stmt = nullptr;
};

inline std::vector<std::string> Texts(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  Statement s(db, sql);
  while (s.stmt && sqlite3_step(s.stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s.stmt, 0);
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  return out;
}

inline std::vector<int64_t> Ids(sqlite3* db, const std::string& table) {
  std::vector<int64_t> out;
  Statement s(db, "SELECT rowid FROM " + Quoted(table) + " ORDER BY rowid LIMIT 4096");
  while (s.stmt && sqlite3_step(s.stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(s.stmt, 0));
  return out;
}

struct Column {
  std::string name;
  bool rowid = false;  // the INTEGER PRIMARY KEY
};

inline std::vector<Column> Columns(sqlite3* db, const std::string& table) {
  std::vector<Column> out;
  Statement s(db, "SELECT name, type, pk FROM pragma_table_info(?1)");
  if (!s.stmt) return out;
  sqlite3_bind_text(s.stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s.stmt) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s.stmt, 0);
    const unsigned char* type = sqlite3_column_text(s.stmt, 1);
    Column c;
    c.name = name ? reinterpret_cast<const char*>(name) : "";
    c.rowid = sqlite3_column_int(s.stmt, 2) == 1 && type && std::string(reinterpret_cast<const char*>(type)) == "INTEGER";
    out.push_back(c);
  }
  return out;
}

constexpr int64_t kEdges[] = {0,
                              1,
                              -1,
                              2,
                              255,
                              256,
                              65535,
                              65536,
                              std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::max() - 1,
                              std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::min() + 1,
                              int64_t{std::numeric_limits<uint32_t>::max()},
                              int64_t{1} << 31,
                              -(int64_t{1} << 31) - 1,
                              std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min()};
constexpr double kRealEdges[] = {0.0, -0.0, 0.5, -1.5, 1e-300, 1e300, -1e300,
                                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 2147483648.0, -2147483649.0, 9.3e18};

}  // namespace detail

// The largest blob or text a mutation writes, and the most copies of one
// row it adds.
constexpr size_t kLargeBytes = size_t{1} << 20;
constexpr int kMostCopies = 1000;

// Applies the mutations `in` names (at most `most`) to the SQLite file at
// `path`, in one transaction; a mutation the file refuses (a constraint, a
// type) is left out. One mutation: a kind byte, a table byte, a column byte
// (each a name byte), a row byte (among the first 4096 rows), then what the
// kind (modulo 12) reads: 0 NULL, nothing; 1 an integer edge, a byte picks
// it; 2 an integer, 8 bytes little-endian; 3 a real edge, a byte; 4 a
// text, a length byte and its bytes; 5 a blob, a length byte (modulo 64)
// and its bytes; 6 a large text or blob, a 16-bit size in 16-byte units and
// a fill byte (odd: a blob); 7 an id, a byte: modulo 3 the row's own,
// another row's (the byte / 3 picks it) or the byte / 3 past the last;
// 8 the row duplicated, nothing; 9 copies of the row, a 16-bit count;
// 10 the row deleted, nothing; 11 a cell of the same table, a column byte
// and a row byte.
inline void MutateRows(const std::string& path, Input& in, int most = 24) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  using detail::Quoted;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  const std::vector<std::string> tables =
      detail::Texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                        "ESCAPE '\\' ORDER BY name");
  for (int n = 0; n < most && !in.Done() && !tables.empty(); ++n) {
    const uint8_t kind = in.Byte();
    const std::string& table = detail::Pick(tables, in.Byte(), [](const std::string& t) { return t; });
    const std::vector<detail::Column> columns = detail::Columns(db, table);
    const std::vector<int64_t> ids = detail::Ids(db, table);
    if (columns.empty()) continue;
    const detail::Column& column =
        detail::Pick(columns, in.Byte(), [](const detail::Column& c) { return c.name; });
    const int64_t row = ids.empty() ? 1 : ids[in.Byte() % ids.size()];
    const std::string t = Quoted(table), c = Quoted(column.name);
    std::string names;  // the columns but the row id, for copies of a row
    for (const detail::Column& each : columns) {
      if (each.rowid) continue;
      names += (names.empty() ? "" : ", ") + Quoted(each.name);
    }
    const std::string update = "UPDATE " + t + " SET " + c + " = ?1 WHERE rowid = ?2";
    detail::Statement s(db, [&]() -> std::string {
      switch (kind % 12) {
        case 8:
          return "INSERT INTO " + t + " (" + names + ") SELECT " + names + " FROM " + t + " WHERE rowid = ?2";
        case 9:
          return "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?1) INSERT INTO " + t +
                 " (" + names + ") SELECT " + names + " FROM " + t + ", n WHERE " + t + ".rowid = ?2";
        case 10:
          return "DELETE FROM " + t + " WHERE rowid = ?2";
        case 11:
          return "UPDATE " + t + " SET " + c + " = (SELECT " +
                 Quoted(columns[in.Byte() % columns.size()].name) + " FROM " + t + " WHERE rowid = ?1) WHERE rowid = ?2";
        default:
          return update;
      }
    }());
    if (!s.stmt) continue;
    sqlite3_bind_int64(s.stmt, 2, row);
    switch (kind % 12) {
      case 0:
        sqlite3_bind_null(s.stmt, 1);
        break;
      case 1:
        sqlite3_bind_int64(s.stmt, 1, detail::kEdges[in.Byte() % (sizeof detail::kEdges / sizeof detail::kEdges[0])]);
        break;
      case 2:
        sqlite3_bind_int64(s.stmt, 1, static_cast<int64_t>(in.U64()));
        break;
      case 3:
        sqlite3_bind_double(s.stmt, 1,
                            detail::kRealEdges[in.Byte() % (sizeof detail::kRealEdges / sizeof detail::kRealEdges[0])]);
        break;
      case 4: {
        const std::string text = in.Bytes(in.Byte());
        sqlite3_bind_text(s.stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
      }
      case 5: {
        const std::string blob = in.Bytes(in.Byte() % 64);
        sqlite3_bind_blob(s.stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        break;
      }
      case 6: {
        // A large blob or text of one byte repeated.
        const size_t size = std::min(kLargeBytes, size_t{in.U16()} * 16);
        const uint8_t fill = in.Byte();
        const std::string bytes(size, static_cast<char>(fill));
        if (fill & 1)
          sqlite3_bind_blob(s.stmt, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        else
          sqlite3_bind_text(s.stmt, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
      }
      case 7: {
        // Another row's id, the row's own, or past every row.
        const uint8_t pick = in.Byte();
        const int64_t last = ids.empty() ? 0 : ids.back();
        const int64_t id = pick % 3 == 0 ? row : pick % 3 == 1 ? (ids.empty() ? 1 : ids[pick / 3 % ids.size()]) : last + 1 + pick / 3;
        sqlite3_bind_int64(s.stmt, 1, id);
        break;
      }
      case 9:
        sqlite3_bind_int64(s.stmt, 1, 1 + in.U16() % kMostCopies);
        break;
      case 11:
        sqlite3_bind_int64(s.stmt, 1, ids.empty() ? 1 : ids[in.Byte() % ids.size()]);
        break;
      default:
        break;
    }
    sqlite3_step(s.stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace storerows
