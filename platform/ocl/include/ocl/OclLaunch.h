// One kernel of a kernel file started with its arguments in order and
// waited for. The local sizes go with the call, but the runtime chooses its
// own; any OpenCL failure raises std::runtime_error. Beside it, the rounding
// of work sizes and a holder that releases a memory object.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <mutex>

#include "ocl/OclKernel.h"

namespace ocl {

// A work size of n items rounded up to a multiple of m (0 for none).
inline size_t RoundUp(int n, int m) { return n <= 0 || m <= 0 ? 0 : static_cast<size_t>((n + m - 1) / m) * m; }

// A memory object released when the holder goes.
struct ScopedMem {
  ScopedMem() = default;
  explicit ScopedMem(cl_mem m) : mem(m) {}
  ScopedMem(const ScopedMem&) = delete;
  ScopedMem& operator=(const ScopedMem&) = delete;
  ~ScopedMem() {
    if (mem) clReleaseMemObject(mem);
  }
  cl_mem mem = nullptr;
};

template <class... TArgs>
void RunKernel(const char* szFile, const char* szKernel, std::initializer_list<size_t> global,
               std::initializer_list<size_t> local, TArgs... args) {
  oclKernel* kernel = oclGetKernel(szFile, szKernel);
  std::lock_guard<std::recursive_mutex> lock(kernel->Mutex());
  cl_uint nIndex = 0;
  (kernel->SetArg(nIndex++, &args), ...);
  kernel->SetDimensionAndSize(static_cast<cl_uint>(global.size()), global.begin(), local.begin());
  kernel->Run(true, true);
}

}  // namespace ocl
