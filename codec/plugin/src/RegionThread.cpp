#include "RegionThread.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "pixels/RowBands.h"

namespace vxcodec {
namespace {

struct RegionJob {
  const std::function<void()>* pFn = nullptr;
  std::exception_ptr failed;
  bool bDone = false;
};

// Made once and never freed, and its thread never joined: it serves to the
// process's end.
struct Region {
  std::mutex lock;
  std::condition_variable asked;
  std::condition_variable done;
  std::deque<RegionJob*> jobs;
  bool bStarted = false;
  std::thread::id server;
};

Region& TheRegion();

// A fork keeps only the thread that called it: the child has no region
// thread and none of the parent's callers, and the lock starts free.
void RegionAfterForkInChild() {
  Region& r = TheRegion();
  new (&r.lock) std::mutex();
  new (&r.asked) std::condition_variable();
  new (&r.done) std::condition_variable();
  new (&r.jobs) std::deque<RegionJob*>();
  r.bStarted = false;
  r.server = std::thread::id();
}

Region& TheRegion() {
  static Region* const s_pRegion = [] {
    auto* pRegion = new Region();
    pthread_atfork(nullptr, nullptr, &RegionAfterForkInChild);
    return pRegion;
  }();
  return *s_pRegion;
}

void ServeRegion(Region* pRegion) {
  std::unique_lock<std::mutex> hold(pRegion->lock);
  pRegion->server = std::this_thread::get_id();
  for (;;) {
    pRegion->asked.wait(hold, [pRegion] { return !pRegion->jobs.empty(); });
    RegionJob* pJob = pRegion->jobs.front();
    pRegion->jobs.pop_front();
    hold.unlock();
    try {
      (*pJob->pFn)();
    } catch (...) {
      pJob->failed = std::current_exception();
    }
    hold.lock();
    pJob->bDone = true;
    pRegion->done.notify_all();
  }
}

}  // namespace

void RunOnRegionThread(const std::function<void()>& fn) {
  if (vxpx::InParallelWork()) {
    fn();
    return;
  }
  Region& r = TheRegion();
  RegionJob job;
  job.pFn = &fn;
  {
    std::unique_lock<std::mutex> hold(r.lock);
    // A job that asks for another (none does now) runs it itself rather
    // than wait for its own thread.
    if (r.server == std::this_thread::get_id()) {
      hold.unlock();
      fn();
      return;
    }
    if (!r.bStarted) {
      try {
        std::thread(&ServeRegion, &r).detach();
        r.bStarted = true;
      } catch (const std::system_error&) {
        hold.unlock();
        fn();
        return;
      }
    }
    r.jobs.push_back(&job);
    r.asked.notify_one();
    r.done.wait(hold, [&job] { return job.bDone; });
  }
  if (job.failed) std::rethrow_exception(job.failed);
}

}  // namespace vxcodec
