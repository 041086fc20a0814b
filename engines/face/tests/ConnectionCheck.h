// Whether a database handle's connection is free: another thread takes and
// gives it back within half a minute (a connection left locked keeps it
// waiting; the thread is then left behind, detached).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "face/base/SQ3BaseDB.h"

namespace connectioncheck {

inline bool ConnectionFree(face::CSQ3BaseDB& handle) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([&handle, done] {
    face::HeldDB db(handle);
    *done = true;
  }).detach();
  for (int k = 0; k < 3000 && !*done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return *done;
}

}  // namespace connectioncheck
