// Objects made while a WithWorkers lives take `count` workers: it sets
// ThreadNumber and probes again, and puts both back when it ends.
#pragma once

#include <cstdlib>
#include <string>

#include "engutil/host/CpuCount.h"

class WithWorkers {
 public:
  explicit WithWorkers(int count) {
    const char* old = std::getenv("ThreadNumber");
    if (old) m_old = old, m_had = true;
    setenv("ThreadNumber", std::to_string(count).c_str(), 1);
    engutil::g_cpu_count.detect();
  }
  ~WithWorkers() {
    if (m_had)
      setenv("ThreadNumber", m_old.c_str(), 1);
    else
      unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }
  WithWorkers(const WithWorkers&) = delete;
  WithWorkers& operator=(const WithWorkers&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};
