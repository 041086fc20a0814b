// The suggested thread count of the photo engines' forms (GraphCutTestKit.h),
// apart from the node arrays so that other forms link the kit.
#include <cstdlib>
#include <string>

#include "GraphCutTestKit.h"
#include "engutil/host/CpuCount.h"

namespace graphcut_test {

ThreadNumberScope::ThreadNumberScope(int threads) {
  if (const char* old = getenv("ThreadNumber")) {
    m_bHadValue = true;
    m_oldValue = old;
  }
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
}

ThreadNumberScope::~ThreadNumberScope() {
  if (m_bHadValue)
    setenv("ThreadNumber", m_oldValue.c_str(), 1);
  else
    unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
}

}  // namespace graphcut_test
