// One kernel of a kernel file started with its arguments in order and
// waited for. The local sizes go with the call, but the runtime chooses its
// own; any OpenCL failure raises std::runtime_error.
#pragma once

#include <initializer_list>
#include <mutex>

#include "retouch/exec/OclKernel.h"

namespace ocl {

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
