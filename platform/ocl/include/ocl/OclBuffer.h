// Device buffers of the retouch core's OpenCL layer, always in the context
// and on the queue of the manager's current device.
#pragma once

#include "ocl/OclDevice.h"

namespace ocl {

struct oclBuf {
  // A buffer of count elements with those flags over that host memory; none
  // when the current device has no context or creation fails (logged).
  // Element types: uint8_t, uint16_t, int32_t, float.
  template <typename T>
  static cl_mem create(T* host, cl_uint count, cl_mem_flags flags);
  // A read-only buffer holding a copy of count host elements.
  // Element types: uint16_t, int32_t, float.
  template <typename T>
  static cl_mem R(const T* host, cl_uint count);
  // Blocking read of len elements from element off; raises on failure.
  // Element type: float.
  template <typename T>
  static void read(cl_mem src, T* dst, cl_uint len, cl_uint off);
  // Blocking map; pOut gets the host address. A failure is logged, not
  // raised (pOut is then null); with no queue nothing is done and pOut is
  // left as it was.
  static void map(cl_mem src, void*& pOut, cl_map_flags flags, size_t offset, size_t size);
};

struct oclMem {
  // Enqueues the unmapping without waiting; raises on failure.
  static void unmap(cl_mem src, void* dst);
};

}  // namespace ocl
