// The host's lists are read in two calls, a count and a fill into an array
// the host sized from that count. An analysis may add rows in between, so
// each count is remembered with its key (the photo path, the group, the
// person, the folder, the list kind) and the matching fill writes no more
// records than it; a fill whose key was not the list's last count writes
// its rows as they come. Also the helpers the query operations share.
#pragma once

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "face/base/SQ3BaseDB.h"
#include "face/base/BoundStatement.h"
#include "platform/VxResult.h"

namespace face {
inline namespace VX_FACE_NS {

enum class FillList {
  Faces,
  GroupedFaces,
  Persons,
  Folders,
  Photos,
  FolderPhotos,
  Groups,
  GroupFaces,
  PersonFaces,
  EmbeddedFaces,
};

class FillLimits {
 public:
  void Remember(FillList list, const std::string& key, int count) {
    std::lock_guard<std::mutex> hold(m_lock);
    Slot& slot = m_slots[static_cast<int>(list)];
    slot.set = true;
    slot.key = key;
    slot.count = count;
  }
  // The records the fill may write: the remembered count (never below 0),
  // or INT_MAX when the list's last count was for another key.
  int Limit(FillList list, const std::string& key) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const Slot& slot = m_slots[static_cast<int>(list)];
    if (!slot.set || slot.key != key) return INT_MAX;
    return slot.count < 0 ? 0 : slot.count;
  }

 private:
  struct Slot {
    bool set = false;
    std::string key;
    int count = 0;
  };
  mutable std::mutex m_lock;
  Slot m_slots[static_cast<int>(FillList::EmbeddedFaces) + 1];
};

namespace queries {

// `text` into a 512-byte text field: at most 511 bytes and the terminator.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t bytes = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), bytes);
  field[bytes] = 0;
}

// A text field that may lack its terminator, read within its bytes.
template <size_t N>
std::string TextOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Runs `sql` with the values `bind` sets under one hold of the lock and
// hands each row to `row` (which answers false to stop early); false when
// the database is closed or a step fails.
template <typename Bind, typename Row>
bool ForEachRow(CSQ3BaseDB& handle, const char* sql, Bind bind, Row row) {
  HeldDB db(handle);
  if (!db) return false;
  bool done = true;
  {
    BoundStatement query(*db, sql);
    bind(query);
    for (;;) {
      bool more = false;
      done = query.Step(more);
      if (!done || !more || !row(query)) break;
    }
  }
  return done;
}

// The first column of the first row of a count statement.
template <typename Bind>
bool CountOf(CSQ3BaseDB& handle, const char* sql, Bind bind, int& count) {
  bool found = false;
  int value = 0;
  const bool done = ForEachRow(handle, sql, bind, [&](BoundStatement& query) {
    found = true;
    value = query.Column(0);
    return false;
  });
  if (!done || !found) return false;
  count = value;
  return true;
}

inline void NoValues(BoundStatement&) {}

// A list's count, remembered for its fill under `key`; `count` untouched
// on failure.
template <typename Bind>
HRESULT CountForFill(CSQ3BaseDB& handle, FillLimits& limits, FillList list, const std::string& key, const char* sql,
                     Bind bind, int& count) {
  int value = 0;
  if (!CountOf(handle, sql, bind, value)) return E_FAIL;
  limits.Remember(list, key, value);
  count = value;
  return S_OK;
}

}  // namespace queries

}  // namespace VX_FACE_NS
}  // namespace face
