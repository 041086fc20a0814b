// Sets the suggested thread number for one test and restores it.
#pragma once

#include <cstdlib>
#include <string>

#include "engutil/host/CpuCount.h"

namespace multiscale_test {

class ThreadNumber {
 public:
  explicit ThreadNumber(int n) {
    const char* old = getenv("ThreadNumber");
    m_hadOld = old != nullptr;
    if (old) m_old = old;
    setenv("ThreadNumber", std::to_string(n).c_str(), 1);
    engutil::g_cpu_count.detect();
  }
  ~ThreadNumber() {
    if (m_hadOld)
      setenv("ThreadNumber", m_old.c_str(), 1);
    else
      unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }

 private:
  bool m_hadOld = false;
  std::string m_old;
};

}  // namespace multiscale_test
