// One failed allocation inside a search worker's work: the test arms it,
// and the first worker thread (not the arming one) that starts a statement
// beginning with the given text fails an allocation soon after, through the
// failing operator new (FailingNew.cpp) armed on that thread.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "FailingNew.h"
#include "face/base/SQ3BaseDB.h"

namespace workerfailure {

// Watches the handle's connection from construction to destruction; Arm
// chooses the allocation: the one after `calls` more on that worker.
class WorkerAllocationFailure {
 public:
  WorkerAllocationFailure(face::CSQ3BaseDB& handle, const char* prefix) : prefix_(prefix) {
    face::HeldDB db(handle);
    sqlite3_stmt* statement = nullptr;
    if (db && db->compile(&statement, "SELECT 1") == 0) {
      connection_ = sqlite3_db_handle(statement);
      sqlite3_finalize(statement);
    }
    if (connection_) sqlite3_trace_v2(connection_, SQLITE_TRACE_STMT, &Trace, this);
  }
  ~WorkerAllocationFailure() {
    if (connection_) sqlite3_trace_v2(connection_, 0, nullptr, nullptr);
  }
  WorkerAllocationFailure(const WorkerAllocationFailure&) = delete;
  WorkerAllocationFailure& operator=(const WorkerAllocationFailure&) = delete;

  bool Hooked() const { return connection_ != nullptr; }
  void Arm(int calls) {
    calls_ = calls;
    armed_ = true;
  }
  // Disarms; whether a worker reached the statement since Arm.
  bool Reached() { return !armed_.exchange(false); }

 private:
  static int Trace(unsigned, void* context, void* statement, void*) {
    auto* self = static_cast<WorkerAllocationFailure*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (std::this_thread::get_id() != self->caller_ && sql &&
        std::strncmp(sql, self->prefix_, std::strlen(self->prefix_)) == 0 && self->armed_.exchange(false))
      failnew::FailAfter(self->calls_);
    return 0;
  }

  const char* prefix_;
  const std::thread::id caller_ = std::this_thread::get_id();
  sqlite3* connection_ = nullptr;
  std::atomic<bool> armed_{false};
  std::atomic<int> calls_{0};
};

}  // namespace workerfailure
