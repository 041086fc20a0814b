// A multi-frame HDR manager on a small pool of its own, for the manager's
// tests, with the brackets of BracketSource.h.
#pragma once

#include <algorithm>
#include <memory>

#include "BracketSource.h"
#include "photo/hdr/multiframe/MultiFrameHDRManager.h"
#include "photo/base/AmbrelThreads.h"

namespace merge_test {

// A manager on a pool of three workers (the pool outlives it).
struct Merge {
  photo::PThreadPool pool;
  std::unique_ptr<photo::MultiFrameHDRManager> manager;
  Merge() {
    pool.CreateThread(3, 0);
    manager = std::make_unique<photo::MultiFrameHDRManager>();
    manager->SetThreadPool(&pool);
  }
  ~Merge() {
    manager.reset();
    pool.FreeThread();
  }
  photo::MultiFrameHDRManager* operator->() { return manager.get(); }
};

}  // namespace merge_test
