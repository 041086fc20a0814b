// Thread checks for the version-4 objects with dedicated workers: the
// threads of this process, and a destruction that must end in time.
#pragma once

#include <dirent.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace v4threads {

// The threads of this process (the entries of /proc/self/task).
inline int ProcessThreads() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

// The threads of this process before a check: one thread is started and
// joined first, so that threads a runtime starts with the first one (the
// thread sanitizer's) are counted already.
inline int BaselineThreads() {
  std::thread([] {}).join();
  return ProcessThreads();
}

// Destroys `object` on another thread; false when that took more than ten
// seconds (the destroying thread is then left behind).
template <typename T>
bool DestroyedInTime(std::unique_ptr<T>& object) {
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  std::thread destroyer([&object, &ended] {
    object.reset();
    ended.set_value();
  });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    destroyer.detach();
    return false;
  }
  destroyer.join();
  return true;
}

}  // namespace v4threads
