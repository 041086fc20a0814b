// The frame of a multi-statement database step: "BEGIN TRANSACTION" (its
// failure fails the step, with nothing else run), the step's statements
// until the first failure, "END TRANSACTION", and "ROLLBACK" after a failed
// statement or end. The connection is given back before the caller does
// anything else (such as touching the tag-writing queue).
#pragma once

#include "face/base/SQ3BaseDB.h"

namespace face {
inline namespace VX_FACE_NS {

// `steps(db)` answers whether every statement succeeded. False when the
// database is closed.
template <typename Steps>
bool RunInTransaction(CSQ3BaseDB& handle, Steps steps) {
  HeldDB db(handle);
  if (!db) return false;
  bool done = db->execDML("BEGIN TRANSACTION") == 0;
  if (done) {
    done = steps(*db) && db->execDML("END TRANSACTION") == 0;
    // A failed write may have rolled the transaction back already.
    if (!done && db->inTransaction()) db->execDML("ROLLBACK");
  }
  return done;
}

}  // namespace VX_FACE_NS
}  // namespace face
