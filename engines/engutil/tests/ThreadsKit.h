// Thread checks for the objects with dedicated workers: the
// threads of this process, and a destruction that must end in time.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "TestHarness.h"

namespace threadskit {

// Whether the task `tid` of this process is on its way out: the kernel
// marks a thread exiting before it wakes the joiner, and keeps its entry in
// /proc/self/task for a moment after the join has returned.
inline bool TaskExiting(const char* tid) {
  const std::string path = std::string("/proc/self/task/") + tid + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return true;  // gone between the listing and the read
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return true;
  // After the name in parentheses: state ppid pgrp session tty tpgid flags.
  const char* rest = std::strrchr(line, ')');
  if (!rest) return false;
  char state = 0;
  unsigned long flags = 0;
  if (std::sscanf(rest + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  return state == 'Z' || state == 'X' || (flags & kExiting) != 0;
}

// The live threads of this process (the entries of /proc/self/task that
// are not exiting).
inline int ProcessThreads() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.' && !TaskExiting(entry->d_name)) ++count;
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
  if (done.wait_for(vxtest::Patience(std::chrono::seconds(10))) != std::future_status::ready) {
    destroyer.detach();
    return false;
  }
  destroyer.join();
  return true;
}

}  // namespace threadskit
