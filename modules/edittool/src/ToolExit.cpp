// The tools' workers stopped as the interpreter exits (edittool/ToolGate.h).
#include <Python.h>

#include <condition_variable>
#include <map>
#include <vector>

#include "edittool/ToolGate.h"

namespace edittool {
namespace {

struct Workers {
  std::mutex lock;
  std::condition_variable done;  // the stop of pStopping ended
  std::map<const void*, std::function<void()>> stops;
  const void* pStopping = nullptr;
  std::atomic<bool> bStopped{false};
};

// Never destroyed: tools may outlive the static destructors.
Workers& List() {
  static Workers* workers = new Workers();
  return *workers;
}

}  // namespace

void ListWorker(const void* pTool, std::function<void()> stop) {
  Workers& w = List();
  std::lock_guard<std::mutex> hold(w.lock);
  w.stops[pTool] = std::move(stop);
}

void UnlistWorker(const void* pTool) {
  Workers& w = List();
  PyAutoUnlock unlock;
  std::unique_lock<std::mutex> hold(w.lock);
  w.done.wait(hold, [&] { return w.pStopping != pTool; });
  w.stops.erase(pTool);
}

bool WorkersStopped() { return List().bStopped.load(); }

void StopWorkersAtExit() {
  Workers& w = List();
  w.bStopped.store(true);
  std::vector<const void*> tools;
  {
    std::lock_guard<std::mutex> hold(w.lock);
    for (const auto& entry : w.stops) tools.push_back(entry.first);
  }
  // One tool at a time, the list's lock not held while it stops (the stop
  // gives the interpreter lock up; a thread that makes a tool meanwhile
  // takes the list's lock with it held). A tool being destroyed meanwhile
  // waits in UnlistWorker until its stop is over.
  for (const void* pTool : tools) {
    std::function<void()> stop;
    {
      std::lock_guard<std::mutex> hold(w.lock);
      auto found = w.stops.find(pTool);
      if (found == w.stops.end()) continue;
      stop = found->second;
      w.pStopping = pTool;
    }
    stop();
    {
      std::lock_guard<std::mutex> hold(w.lock);
      w.pStopping = nullptr;
    }
    w.done.notify_all();
  }
}

}  // namespace edittool
